// Beat-file reader over arbitrary bytes; what it reads must write back and
// read again alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "ecg/HX2Objs.h"
#include "util/cvError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, std::size_t aSize) {
    using namespace corvena;
    ThxBeatBlockTable table;
    try {
        table.LoadFromBytes(std::span<const uint8_t>(aData, aSize));
    } catch (const EcvError&) {
        return 0;
    }
    const auto bytes = table.SaveToBytes();
    ThxBeatBlockTable again;
    again.LoadFromBytes(bytes);
    if (again.SaveToBytes() != bytes) std::abort();
    return 0;
}
