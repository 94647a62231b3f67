#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "util/DateTime.h"

namespace corvena {

// What a recorder puts into the 32-byte header of a ".cvd" recording. The
// fields it does not interpret (version, operator id, signature data) are
// written as given or zero.
struct CvdFileHeader {
    int MeasFreq = 256;        // 128, 256, 512, 1024 or 2048
    bool CableEntry = true;    // false: finger electrode
    int ChannelCount = 1;      // 1 ... 15
    DateTimeParts Start{2000, 1, 1, 0, 0, 0, 0}; // years 2000 ... 2099, minute resolution
    uint16_t RegNum = 0;
    uint8_t PrecADC = 12;      // zero line MaxDataValue = 2^(PrecADC - 1)
    uint8_t Packing = 0;       // 0: 16-bit words, 1: 10-bit codes in 5-byte groups
    uint16_t Version = 1;
    uint16_t OpID = 0;
};

constexpr std::size_t kCvdHeaderSize = 32;
constexpr uint16_t kCvdSignature = 0x5643; // "CV"

// The zero line of the offset-binary codes: 2^(PrecADC - 1).
int CvdMaxDataValue(const CvdFileHeader& aHeader);
// The reader doubles cable samples and reads 2.5 / 2048 mV per unit, so a
// millivolt is 819.2 codes from a finger electrode and 409.6 from a cable.
double CvdCodesPerMillivolt(bool aCableEntry);
// Low nibble of the rate/entry byte; throws EcvError for a rate the
// recorders do not have.
uint8_t CvdRateCode(int aMeasFreq);

// The largest frame count up to aFrames whose codes fill whole groups of four.
int64_t CvdWholeGroupFrames(int64_t aFrames, int aChannelCount);

// Encodes a whole recording. aFrames is frame-major (frame t = ChannelCount
// consecutive signed samples, channel 0 first), each sample relative to the
// zero line; its size must be a multiple of ChannelCount. A final group of
// four codes is completed with zero-line codes, which a reader sees as up to
// three extra zero-line frames of a 1- to 3-channel recording: give a frame
// count of whole groups (CvdWholeGroupFrames) to keep the length exact.
// Throws EcvError on a header the format cannot hold or a sample whose code
// does not fit the packing.
std::vector<uint8_t> EncodeCvd(const CvdFileHeader& aHeader, std::span<const int16_t> aFrames);
// The same from channel-major input: one vector per channel, all of equal length.
std::vector<uint8_t> EncodeCvdChannels(const CvdFileHeader& aHeader, std::span<const std::vector<int16_t>> aChannels);

// Writes the file atomically (temporary file and rename).
void WriteCvdFile(const std::filesystem::path& aPath, const CvdFileHeader& aHeader, std::span<const int16_t> aFrames);

// Millivolts to a signed sample of a 12-bit converter for this entry,
// rounded half to even and clamped to the converter's range [-2048, 2047].
int16_t MillivoltsToCvdSample(double aMillivolts, bool aCableEntry, int aMaxDataValue = 2048);

} // namespace corvena
