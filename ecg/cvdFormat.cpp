/*
 * Converts between the 32-byte little-endian recording header and its record, packs and unpacks
 * four-code sample groups as words or 10-bit codes, and decodes the BCD start time and the rate
 * code. Header decoding and encoding visit the fields in the same order, so the two mirror each
 * other field for field.
 */
#include "ecg/cvdFormat.h"

#include <algorithm>

#include "util/ByteStream.h"

namespace corvena {

TcvECGHeaderRec DecodeECGHeader(std::span<const uint8_t, cvECGHeaderSize> aBytes) {
    LeReader r(aBytes);
    TcvECGHeaderRec hd;
    hd.rSign = r.U16();
    hd.rVersion = r.U16();
    hd.rRecTime.rMin = r.U8();
    hd.rRecTime.rHour = r.U8();
    hd.rRecDate.rDay = r.U8();
    hd.rRecDate.rMonth = r.U8();
    hd.rRecDate.rYear = r.U8();
    // rFilesize starts at byte 9 of the file, unaligned, so each field is read in turn rather than
    // the bytes being laid over the struct.
    hd.rFilesize = r.U32();
    hd.rDataOffset = r.U16();
    hd.rParamVD = r.U8();
    hd.rOpID = r.U16();
    hd.rParamRP = r.U8();
    hd.rPrecADC = r.U8();
    hd.rCompesion = r.U8();
    hd.rDigSignMode = r.U8();
    hd.rRegNum = r.U16();
    for (auto& b : hd.rDigSignData) b = r.U8();
    return hd;
}

std::array<uint8_t, cvECGHeaderSize> EncodeECGHeader(const TcvECGHeaderRec& aHd) {
    LeWriter w;
    w.U16(aHd.rSign);
    w.U16(aHd.rVersion);
    w.U8(aHd.rRecTime.rMin);
    w.U8(aHd.rRecTime.rHour);
    w.U8(aHd.rRecDate.rDay);
    w.U8(aHd.rRecDate.rMonth);
    w.U8(aHd.rRecDate.rYear);
    w.U32(aHd.rFilesize);
    w.U16(aHd.rDataOffset);
    w.U8(aHd.rParamVD);
    w.U16(aHd.rOpID);
    w.U8(aHd.rParamRP);
    w.U8(aHd.rPrecADC);
    w.U8(aHd.rCompesion);
    w.U8(aHd.rDigSignMode);
    w.U16(aHd.rRegNum);
    for (auto b : aHd.rDigSignData) w.U8(b);
    std::array<uint8_t, cvECGHeaderSize> out{};
    std::copy(w.Buffer().begin(), w.Buffer().end(), out.begin());
    return out;
}

int GroupSizeOfPacking(uint8_t aCompesion) {
    switch (aCompesion) {
    // Packing 0 takes 8 bytes per group, packing 1 takes 5. A result of 0 marks an unknown
    // packing, which a caller must check before stepping through groups.
    case 0: return 8;
    case 1: return 5;
    default: return 0;
    }
}

void DecodeGroup(uint8_t aCompesion, const uint8_t* g, uint16_t aCodes[cvCodesPerGroup]) {
    // Any packing other than 0 is decoded in the 10-bit form.
    if (aCompesion == 0) {
        for (int k = 0; k < cvCodesPerGroup; ++k)
            aCodes[k] = static_cast<uint16_t>(g[2 * k] | (g[2 * k + 1] << 8));
    } else {
        // Byte 4 carries bits 8-9 of every code, code 0 in its top two bits. For example, g =
        // {0x10, 0, 0, 0, 0xC0} gives aCodes[0] = 0x310.
        const unsigned hi = g[4];
        aCodes[0] = static_cast<uint16_t>(g[0] | (((hi >> 6) & 3u) << 8));
        aCodes[1] = static_cast<uint16_t>(g[1] | (((hi >> 4) & 3u) << 8));
        aCodes[2] = static_cast<uint16_t>(g[2] | (((hi >> 2) & 3u) << 8));
        aCodes[3] = static_cast<uint16_t>(g[3] | ((hi & 3u) << 8));
    }
}

void EncodeGroup(uint8_t aCompesion, const uint16_t aCodes[cvCodesPerGroup], uint8_t* g) {
    if (aCompesion == 0) {
        for (int k = 0; k < cvCodesPerGroup; ++k) {
            g[2 * k] = static_cast<uint8_t>(aCodes[k]);
            g[2 * k + 1] = static_cast<uint8_t>(aCodes[k] >> 8);
        }
    } else {
        unsigned hi = 0;
        for (int k = 0; k < cvCodesPerGroup; ++k) {
            g[k] = static_cast<uint8_t>(aCodes[k]);
            // Bits above 9 are dropped. The high pair of code k lands in bits 7-6, 5-4, 3-2 or 1-0
            // of byte 4, mirroring DecodeGroup.
            hi |= ((aCodes[k] >> 8) & 3u) << (6 - 2 * k);
        }
        g[4] = static_cast<uint8_t>(hi);
    }
}

// Nibbles are not checked: 0x59 gives 59, but 0x1A gives 20.
int DecodeBCD(uint8_t aValue) { return (aValue / 16) * 10 + aValue % 16; }

int32_t MeasFreqOfCode(int aCode) {
    switch (aCode) {
    // Each code doubles the rate, from 128 at code 1 to 2048 at code 5.
    case 1: return 128;
    case 2: return 256;
    case 3: return 512;
    case 4: return 1024;
    case 5: return 2048;
    default: return 0;
    }
}

TDateTime DecodeStartDateTime(const TcvRecDateRec& aDate, const TcvRecTimeRec& aTime) {
    DateTimeParts p;
    p.Year = 2000 + DecodeBCD(aDate.rYear);
    // The month is clamped first because DaysInMonth needs a valid month to bound the day.
    p.Month = std::clamp(DecodeBCD(aDate.rMonth), 1, 12);
    // A damaged header may name 31 February; the last day of the month
    // keeps the recording readable.
    p.Day = std::clamp(DecodeBCD(aDate.rDay), 1, DaysInMonth(p.Year, p.Month));
    // An out-of-range hour or minute is clamped too, so hour 0x25 becomes 23. Seconds are set to
    // zero, so the start falls on a whole minute.
    p.Hour = std::clamp(DecodeBCD(aTime.rHour), 0, 23);
    p.Minute = std::clamp(DecodeBCD(aTime.rMin), 0, 59);
    p.Second = 0;
    return EncodeDateTime(p);
}

} // namespace corvena
