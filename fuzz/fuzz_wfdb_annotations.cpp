// MIT-format annotation files.
#include <cstddef>
#include <cstdint>
#include <span>

#include "ecg/WfdbAnnotations.h"
#include "util/cvError.h"

// Decodes the bytes as MIT-format annotations and checks each code's beat classification; an
// EcvError refusal ends the run quietly.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
    try {
        for (const auto& a : corvena::DecodeWfdbAnnotations(std::span<const uint8_t>(aData, aSize)))
            (void)corvena::IsBeatCode(a.Code);
    } catch (const corvena::EcvError&) {
    }
    return 0;
}
