// Recording loader and channel reading over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "ecg/cvECGObject.h"
#include "util/cvError.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, std::size_t aSize) {
    using namespace corvena;
    // The last byte chooses the settings, so both loading paths are covered.
    const uint8_t mode = aSize > 0 ? aData[aSize - 1] : 0;
    TcvECGObject ecg;
    ecg.SetCorrectIsoline(mode & 1);
    try {
        ecg.LoadFromBytes(std::span<const uint8_t>(aData, aSize));
    } catch (const EcvError&) {
        return 0;
    }
    ecg.SetFilter(mode & 2);
    if (mode & 4) ecg.SetCorrectIsoline(!ecg.CorrectIsoline());
    const int32_t start = ecg.RangeTimeCount() > 8 ? ecg.RangeTimeCount() - 8 : 0;
    for (int ch = 0; ch < ecg.REG_ChannelCount(); ++ch) (void)ecg.GetChannelBuf(ch, start, 16);
    for (int k = 0; k < 12; ++k) (void)ecg.GetLeadBuf(k, 0, 24);
    (void)ecg.TimeStrByTimeCount(start, 2);
    return 0;
}
