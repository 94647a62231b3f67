#include <gtest/gtest.h>

#include <vector>

#include "ecg/CvdWriter.h"
#include "util/cvError.h"
#include "util/FileIO.h"
#include "tests/support/TestFiles.h"

using namespace corvena;

namespace {

CvdFileHeader SampleHeader() {
    CvdFileHeader h;
    h.MeasFreq = 512;
    h.CableEntry = true;
    h.ChannelCount = 3;
    h.Start = {2011, 6, 15, 23, 59, 0, 0};
    h.RegNum = 0x1234;
    h.Version = 0x0102;
    h.OpID = 0xBEEF;
    return h;
}

} // namespace

TEST(CvdWriter, HeaderBytes) {
    const std::vector<int16_t> frames(6, 0); // two frames of three channels
    const std::vector<uint8_t> bytes = EncodeCvd(SampleHeader(), frames);
    const std::vector<uint8_t> expected = {
        0x43, 0x56,             // "CV"
        0x02, 0x01,             // version
        0x59, 0x23,             // minute, hour (BCD)
        0x15, 0x06, 0x11,       // day, month, year - 2000 (BCD)
        0x30, 0x00, 0x00, 0x00, // file size 32 + 2 groups of 8
        0x20, 0x00,             // data offset
        0x13,                   // 512 Hz, cable
        0xEF, 0xBE,             // operator id
        0x03,                   // channels
        0x0C,                   // 12-bit converter
        0x00,                   // packing
        0x00,                   // no signature
        0x34, 0x12,             // recorder number
        0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 32), expected);
}

TEST(CvdWriter, RateAndEntryNibbles) {
    struct Case { int rate; bool cable; uint8_t byte; };
    for (Case c : {Case{128, false, 0x01}, {256, true, 0x12}, {1024, false, 0x04}, {2048, true, 0x15}}) {
        CvdFileHeader h;
        h.MeasFreq = c.rate;
        h.CableEntry = c.cable;
        EXPECT_EQ(EncodeCvd(h, std::vector<int16_t>{})[15], c.byte) << c.rate;
    }
}

TEST(CvdWriter, PackedWordsAreOffsetBinaryAndTheLastGroupIsFilledWithTheZeroLine) {
    CvdFileHeader h;
    h.ChannelCount = 1;
    const std::vector<int16_t> samples = {0, -2048, 2047, 1, -1};
    const std::vector<uint8_t> bytes = EncodeCvd(h, samples);
    const std::vector<uint8_t> data(bytes.begin() + 32, bytes.end());
    EXPECT_EQ(data, (std::vector<uint8_t>{0x00, 0x08, 0x00, 0x00, 0xFF, 0x0F, 0x01, 0x08, // 2048, 0, 4095, 2049
                                          0xFF, 0x07, 0x00, 0x08, 0x00, 0x08, 0x00, 0x08})); // 2047, 2048 x 3
}

TEST(CvdWriter, TenBitPacking) {
    CvdFileHeader h;
    h.ChannelCount = 4;
    h.PrecADC = 10; // zero line 512
    h.Packing = 1;
    const std::vector<int16_t> samples = {0x301 - 512, 0x202 - 512, 0x103 - 512, 0x004 - 512};
    const std::vector<uint8_t> bytes = EncodeCvd(h, samples);
    EXPECT_EQ(bytes[19], 10);
    EXPECT_EQ(bytes[20], 1);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 32, bytes.end()), (std::vector<uint8_t>{1, 2, 3, 4, 0xE4}));
}

TEST(CvdWriter, ChannelMajorInputGivesTheSameFile) {
    const CvdFileHeader h = SampleHeader();
    const std::vector<std::vector<int16_t>> channels = {{1, 2, 3}, {-1, -2, -3}, {100, 200, 300}};
    const std::vector<int16_t> frames = {1, -1, 100, 2, -2, 200, 3, -3, 300};
    EXPECT_EQ(EncodeCvdChannels(h, channels), EncodeCvd(h, frames));
}

TEST(CvdWriter, RefusesWhatTheFormatCannotHold) {
    auto encode = [](auto change, std::vector<int16_t> samples) {
        CvdFileHeader h;
        change(h);
        return EncodeCvd(h, samples);
    };
    const std::vector<int16_t> one = {0};
    EXPECT_THROW(encode([](CvdFileHeader& h) { h.MeasFreq = 250; }, one), EcvError);
    EXPECT_THROW(encode([](CvdFileHeader& h) { h.ChannelCount = 16; }, {}), EcvError);
    EXPECT_THROW(encode([](CvdFileHeader& h) { h.ChannelCount = 0; }, {}), EcvError);
    EXPECT_THROW(encode([](CvdFileHeader& h) { h.Start.Year = 1999; }, one), EcvError);
    EXPECT_THROW(encode([](CvdFileHeader& h) { h.Packing = 2; }, one), EcvError);
    EXPECT_THROW(encode([](CvdFileHeader& h) { h.ChannelCount = 2; }, one), EcvError);      // half a frame
    EXPECT_THROW(encode([](CvdFileHeader&) {}, std::vector<int16_t>{-2049}), EcvError);     // below code 0
    EXPECT_THROW(encode([](CvdFileHeader& h) { h.Packing = 1; h.PrecADC = 10; }, std::vector<int16_t>{512}),
                 EcvError); // code 1024 needs 11 bits
    const std::vector<std::vector<int16_t>> uneven = {{1, 2}, {1}};
    CvdFileHeader h;
    h.ChannelCount = 2;
    EXPECT_THROW(EncodeCvdChannels(h, uneven), EcvError);
}

TEST(CvdWriter, MillivoltsBecomeCodesTheReaderTurnsBackIntoMillivolts) {
    struct Case { double mv; bool cable; int16_t sample; };
    for (Case c : {Case{1.0, false, 819}, {1.0, true, 410}, {-1.0, true, -410}, {0.5 / 819.2, false, 0}, // tie to even
                   {1.5 / 819.2, false, 2}, {10.0, true, 2047}, {-10.0, false, -2048}}) {
        EXPECT_EQ(MillivoltsToCvdSample(c.mv, c.cable), c.sample) << c.mv << " " << c.cable;
        if (c.sample > -2048 && c.sample < 2047) {
            // The reader doubles cable samples and reads 2.5 / 2048 mV a unit.
            double back = c.sample * (c.cable ? 2 : 1) * 2.5 / 2048;
            EXPECT_NEAR(back, c.mv, 2.5 / 2048) << c.mv;
        }
    }
}

TEST(CvdWriter, WritesTheFile) {
    test::TempDir dir;
    const std::vector<int16_t> frames = {5, 6, 7};
    const CvdFileHeader h = SampleHeader();
    WriteCvdFile(dir.File("a.cvd"), h, frames);
    EXPECT_EQ(ReadFileBytes(dir.File("a.cvd")), EncodeCvd(h, frames));
}
