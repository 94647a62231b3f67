#pragma once
#include <string>

namespace corvena {

// Where the core's messages and questions go: the GUI shows message boxes,
// the command line prints and answers as a batch job would, tests record.
class TMessageSink {
public:
    virtual ~TMessageSink() = default;
    // An information box with OK.
    virtual void inform(const std::string& aText) = 0;
    // A question with Yes and Cancel; true for Yes.
    virtual bool confirm(const std::string& aText) = 0;
};

} // namespace corvena
