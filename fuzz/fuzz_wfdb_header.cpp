// Header text of a WFDB record, then the signal decoders on the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "ecg/WfdbRecord.h"
#include "util/cvError.h"

// Parses the bytes as WFDB header text and converts sample zero of each signal, then decodes the
// same bytes as format 212 and 16 samples. The signal count is the first byte modulo 16 plus one
// (1 when empty), the last argument is the second byte (-1 if absent), and an EcvError at any
// stage is ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    const std::span<const uint8_t> bytes(aData, aSize);
    try {
        const corvena::WfdbHeader h =
            corvena::ParseWfdbHeader(std::string_view(reinterpret_cast<const char*>(aData), aSize));
        for (const auto& s : h.Signals) (void)s.ToPhysical(0);
    } catch (const corvena::EcvError&) {
    }
    const int signals = aSize > 0 ? aData[0] % 16 + 1 : 1;
    for (int format : {212, 16}) {
        try {
            (void)corvena::DecodeWfdbSamples(format, bytes, signals, aSize > 1 ? aData[1] : -1);
        } catch (const corvena::EcvError&) {
        }
    }
    return 0;
}
