#pragma once
#include <stdexcept>
#include <string>

namespace corvena {

// The one error class of the data and analysis layers. The message is the
// text the user sees, so callers throw it with the exact wording the format
// or the analysis defines.
class EcvError : public std::runtime_error {
public:
    explicit EcvError(const std::string& aMessage) : std::runtime_error(aMessage) {}
};

} // namespace corvena
