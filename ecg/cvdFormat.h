#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "ecg/cvTypes.h"
#include "util/DateTime.h"

namespace corvena {

// Layout of the ".cvd" recording file: a 32-byte little-endian header, then
// groups of four offset-binary codes (8 bytes as words, or 5 bytes packed
// as 10-bit codes) running across frame boundaries.
inline constexpr std::size_t cvECGHeaderSize = 32;
inline constexpr uint16_t cvECGFileSign = 0x5643; // "CV"
inline constexpr int cvCodesPerGroup = 4;

TcvECGHeaderRec DecodeECGHeader(std::span<const uint8_t, cvECGHeaderSize> aBytes);
std::array<uint8_t, cvECGHeaderSize> EncodeECGHeader(const TcvECGHeaderRec& aHd);

// Bytes per group of the packing, 0 for a packing the recorders do not use.
int GroupSizeOfPacking(uint8_t aCompesion);
// Unpacks one group of the packing (0 or 1).
void DecodeGroup(uint8_t aCompesion, const uint8_t* aGroup, uint16_t aCodes[cvCodesPerGroup]);
// Packs four codes; packing 1 keeps their low 10 bits.
void EncodeGroup(uint8_t aCompesion, const uint16_t aCodes[cvCodesPerGroup], uint8_t* aGroup);

// Two decimal digits per byte, tens in the high nibble.
int DecodeBCD(uint8_t aValue);
// Samples per second of a rate code (1-5), 0 for others.
int32_t MeasFreqOfCode(int aCode);
// The recording's start from the BCD header fields, each clamped to its
// range; a day the month does not have becomes the month's last day.
TDateTime DecodeStartDateTime(const TcvRecDateRec& aDate, const TcvRecTimeRec& aTime);

} // namespace corvena
