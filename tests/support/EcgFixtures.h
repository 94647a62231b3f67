#pragma once
#include <cstdint>
#include <vector>

#include "ecg/cvTypes.h"
#include "ecg/cvdFormat.h"

namespace corvena::test {

// A header as the recorders write it: "CV", 12-bit codes, data right after
// the 32 header bytes, 15 June 2011 23:59.
inline TcvECGHeaderRec MakeHeader(uint8_t aParamVD, int aChannels, uint8_t aPacking = 0) {
    TcvECGHeaderRec hd;
    hd.rSign = cvECGFileSign;
    hd.rVersion = 1;
    hd.rRecTime = {0x59, 0x23};
    hd.rRecDate = {0x15, 0x06, 0x11};
    hd.rDataOffset = cvECGHeaderSize;
    hd.rParamVD = aParamVD;
    hd.rParamRP = static_cast<uint8_t>(aChannels);
    hd.rPrecADC = 12;
    hd.rCompesion = aPacking;
    hd.rRegNum = 0x1234;
    return hd;
}

// Header followed by the codes in groups of four; a last short group is
// completed with zero-line codes.
inline std::vector<uint8_t> MakeCvd(const TcvECGHeaderRec& aHd, const std::vector<uint16_t>& aCodes) {
    auto head = EncodeECGHeader(aHd);
    std::vector<uint8_t> out(head.begin(), head.end());
    out.resize(aHd.rDataOffset, 0);
    const int gs = GroupSizeOfPacking(aHd.rCompesion);
    const uint16_t zero = aHd.rPrecADC >= 1 && aHd.rPrecADC <= 16 ? static_cast<uint16_t>(1u << (aHd.rPrecADC - 1)) : 0;
    for (std::size_t i = 0; i < aCodes.size(); i += 4) {
        uint16_t g[4];
        for (std::size_t k = 0; k < 4; ++k) g[k] = i + k < aCodes.size() ? aCodes[i + k] : zero;
        uint8_t bytes[8];
        EncodeGroup(aHd.rCompesion, g, bytes);
        out.insert(out.end(), bytes, bytes + gs);
    }
    return out;
}

// Frame-major codes from per-channel signed samples around the zero line.
inline std::vector<uint16_t> Interleave(const std::vector<std::vector<int>>& aChannels, int aZero = 2048) {
    std::vector<uint16_t> codes;
    const std::size_t n = aChannels.empty() ? 0 : aChannels[0].size();
    for (std::size_t t = 0; t < n; ++t)
        for (const auto& ch : aChannels) codes.push_back(static_cast<uint16_t>(ch[t] + aZero));
    return codes;
}

} // namespace corvena::test
