// Request targets as they reach the service: decoding and the handlers'
// own parsers must never crash, and decoded values keep their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "devserver/CommandService.h"
#include "devserver/QueryDecoder.h"

using namespace corvena::devserver;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    std::string_view target(reinterpret_cast<const char*>(aData), aSize);
    QueryLimits limits;
    QueryDecodeResult r = DecodeQuery(target, limits);
    if (r.Error.empty()) {
        if (r.Params.Items().size() > limits.MaxParams) std::abort();
        for (const auto& [name, value] : r.Params.Items()) {
            // Windows-1251 fallback may triple a value's bytes, never more.
            if (name.empty() || value.size() > 3 * limits.MaxValueBytes) std::abort();
            if (!IsValidUtf8(name) || !IsValidUtf8(value)) std::abort();
            for (char c : value)
                if (static_cast<unsigned char>(c) < 0x20) std::abort();
            (void)ParseRequestTime(value);
            (void)ReverseCharacters(value);
        }
    }
    return 0;
}
