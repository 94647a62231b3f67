/*
 * Turns a recording into the bytes of a ".cvd" file. CheckHeader rejects anything the 32-byte
 * header cannot hold, and WriteHeader lays that header out. The template Encode then turns every
 * sample into an offset-binary code and packs the codes in groups of four. EncodeCvd (frame-major
 * input) and EncodeCvdChannels (channel-major input) differ only in the lambda that tells Encode
 * where sample i lives. WriteCvdFile encodes first and writes only a finished buffer.
 */
#include "ecg/CvdWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "util/ByteStream.h"
#include "util/DelphiMath.h"
#include "util/FileIO.h"
#include "util/cvError.h"

namespace corvena {

namespace {

// Packs two decimal digits into one byte, e.g. 47 becomes 4*16+7 = 0x47; CheckHeader keeps every
// value passed here within 0 to 99.
uint8_t Bcd(int aValue) { return static_cast<uint8_t>((aValue / 10) * 16 + aValue % 10); }

// Runs before any byte is written, so a bad header throws with nothing encoded; the day is only
// checked against 31, whatever the month.
void CheckHeader(const CvdFileHeader& h) {
    CvdRateCode(h.MeasFreq);
    if (h.ChannelCount < 1 || h.ChannelCount > 15)
        throw EcvError("A recording has 1 to 15 channels, not " + std::to_string(h.ChannelCount));
    if (h.PrecADC < 1 || h.PrecADC > 16)
        throw EcvError("Converter resolution of " + std::to_string(h.PrecADC) + " bits cannot be stored");
    if (h.Packing > 1) throw EcvError("Unknown sample packing " + std::to_string(h.Packing));
    const auto& s = h.Start;
    if (s.Year < 2000 || s.Year > 2099 || s.Month < 1 || s.Month > 12 || s.Day < 1 || s.Day > 31 || s.Hour < 0 ||
        s.Hour > 23 || s.Minute < 0 || s.Minute > 59)
        throw EcvError("The recording start " + std::to_string(s.Year) + "-" + std::to_string(s.Month) + "-" +
                       std::to_string(s.Day) + " " + std::to_string(s.Hour) + ":" + std::to_string(s.Minute) +
                       " cannot be stored (years 2000 to 2099)");
}

// Fields add up to exactly kCvdHeaderSize: 2+2+5 date bytes+4+2+1+2+1+1+1+1+2+8 = 32.
void WriteHeader(LeWriter& w, const CvdFileHeader& h, uint32_t aFileSize) {
    w.U16(kCvdSignature);
    w.U16(h.Version);
    w.U8(Bcd(h.Start.Minute));
    w.U8(Bcd(h.Start.Hour));
    w.U8(Bcd(h.Start.Day));
    w.U8(Bcd(h.Start.Month));
    w.U8(Bcd(h.Start.Year - 2000));
    w.U32(aFileSize);
    w.U16(static_cast<uint16_t>(kCvdHeaderSize)); // data right after the header
    // Entry nibble: 1 is the cable, 0 the finger electrode.
    w.U8(static_cast<uint8_t>(CvdRateCode(h.MeasFreq) | ((h.CableEntry ? 1 : 0) << 4)));
    w.U16(h.OpID);
    w.U8(static_cast<uint8_t>(h.ChannelCount));
    w.U8(h.PrecADC);
    w.U8(h.Packing);
    w.U8(0); // no digital signature
    w.U16(h.RegNum);
    for (int i = 0; i < 8; ++i) w.U8(0);
}

// Frame-major access to either input layout without copying it first.
template <class SampleAt>
std::vector<uint8_t> Encode(const CvdFileHeader& h, std::size_t aCodeCount, SampleAt aSampleAt) {
    CheckHeader(h);
    // Signed samples are shifted up by the zero line, e.g. PrecADC 12 gives 2048, so -2048 becomes
    // code 0 and 2047 becomes 4095.
    const int zero = CvdMaxDataValue(h);
    const int maxCode = h.Packing == 1 ? 1023 : 65535;
    // Rounds up to whole groups: 5 codes need 2 groups, the last one padded with three zero-line
    // codes.
    const std::size_t groups = (aCodeCount + 3) / 4;
    const std::size_t groupBytes = h.Packing == 1 ? 5 : 8;
    const std::size_t total = kCvdHeaderSize + groups * groupBytes;
    // The total is stored in the header's 32-bit file size field, so it must fit there.
    if (total > 0xFFFFFFFFu) throw EcvError("The recording is too long for one file");

    LeWriter w;
    w.Buffer().reserve(total);
    WriteHeader(w, h, static_cast<uint32_t>(total));
    std::array<uint16_t, 4> codes{};
    for (std::size_t g = 0; g < groups; ++g) {
        for (std::size_t k = 0; k < 4; ++k) {
            std::size_t i = g * 4 + k;
            int code = i < aCodeCount ? aSampleAt(i) + zero : zero;
            // Padding codes are checked here as well, not only real samples.
            if (code < 0 || code > maxCode)
                throw EcvError("Sample " + std::to_string(code - zero) + " does not fit the recording's codes");
            codes[k] = static_cast<uint16_t>(code);
        }
        if (h.Packing == 0) {
            for (uint16_t c : codes) w.U16(c);
        } else {
            for (uint16_t c : codes) w.U8(static_cast<uint8_t>(c & 0xFF));
            // Each code's two high bits go into the fifth byte, code 0 highest: codes 0x3FF, 0, 0,
            // 0x100 give 0xC0 | 0x01 = 0xC1.
            w.U8(static_cast<uint8_t>(((codes[0] >> 8) << 6) | ((codes[1] >> 8) << 4) | ((codes[2] >> 8) << 2) |
                                      (codes[3] >> 8)));
        }
    }
    return std::move(w.Buffer());
}

} // namespace

// With 3 channels the step is 4, so 10 frames become 8 (24 codes, 6 groups); with 2 channels, 7
// frames become 6 (12 codes).
int64_t CvdWholeGroupFrames(int64_t aFrames, int aChannelCount) {
    // Frames come in steps of 4 / gcd(channels, 4).
    const int step = aChannelCount % 4 == 0 ? 1 : aChannelCount % 2 == 0 ? 2 : 4;
    return aFrames / step * step;
}

// Valid only for PrecADC of at least 1; Encode calls it after CheckHeader, e.g. 16 bits gives
// 32768 with codes up to 65535.
int CvdMaxDataValue(const CvdFileHeader& aHeader) { return 1 << (aHeader.PrecADC - 1); }

double CvdCodesPerMillivolt(bool aCableEntry) { return 2048.0 / 2.5 / (aCableEntry ? 2 : 1); }

uint8_t CvdRateCode(int aMeasFreq) {
    switch (aMeasFreq) {
    case 128: return 1;
    case 256: return 2;
    case 512: return 3;
    case 1024: return 4;
    case 2048: return 5;
    default: throw EcvError("A recorder samples at 128, 256, 512, 1024 or 2048 Hz, not " + std::to_string(aMeasFreq));
    }
}

std::vector<uint8_t> EncodeCvd(const CvdFileHeader& aHeader, std::span<const int16_t> aFrames) {
    // The ChannelCount > 0 guard avoids a modulo by zero; a count below 1 is then rejected by
    // CheckHeader.
    if (aHeader.ChannelCount > 0 && aFrames.size() % static_cast<std::size_t>(aHeader.ChannelCount) != 0)
        throw EcvError("The samples do not make whole frames of " + std::to_string(aHeader.ChannelCount) + " channels");
    return Encode(aHeader, aFrames.size(), [&](std::size_t i) { return int{aFrames[i]}; });
}

std::vector<uint8_t> EncodeCvdChannels(const CvdFileHeader& aHeader, std::span<const std::vector<int16_t>> aChannels) {
    if (aChannels.size() != static_cast<std::size_t>(aHeader.ChannelCount))
        throw EcvError("Expected " + std::to_string(aHeader.ChannelCount) + " channels, got " +
                       std::to_string(aChannels.size()));
    const std::size_t frames = aChannels.empty() ? 0 : aChannels[0].size();
    for (const auto& ch : aChannels)
        if (ch.size() != frames) throw EcvError("The channels differ in length");
    const std::size_t c = aChannels.size();
    // Code i is channel i % c of frame i / c: with 3 channels, i = 7 reads channel 1 of frame 2.
    return Encode(aHeader, frames * c, [&](std::size_t i) { return int{aChannels[i % c][i / c]}; });
}

void WriteCvdFile(const std::filesystem::path& aPath, const CvdFileHeader& aHeader, std::span<const int16_t> aFrames) {
    WriteFileAtomic(aPath, EncodeCvd(aHeader, aFrames));
}

// A cable at 1 mV gives 409.6, rounded to 410; a finger electrode at 10 mV gives 8192, clamped to
// 2047; NaN becomes 0.
int16_t MillivoltsToCvdSample(double aMillivolts, bool aCableEntry, int aMaxDataValue) {
    double v = aMillivolts * CvdCodesPerMillivolt(aCableEntry);
    if (std::isnan(v)) return 0;
    if (v < -aMaxDataValue) return static_cast<int16_t>(-aMaxDataValue);
    if (v > aMaxDataValue - 1) return static_cast<int16_t>(aMaxDataValue - 1);
    return static_cast<int16_t>(DelphiRound(v));
}

} // namespace corvena
