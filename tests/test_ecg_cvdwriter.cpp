/*
 * Tests the writer. EncodeCvd turns a header description and frame-major samples into file bytes.
 * The tests check the header bytes, the rate and entry nibble, offset-binary packing with a last
 * group padded with the zero line, 10-bit packing, refusal of inputs the format cannot hold, and
 * millivolt conversion. EncodeCvdChannels must equal EncodeCvd on the interleaved input, and
 * WriteCvdFile must write exactly EncodeCvd's bytes. The round-trip tests load the writer's output
 * with TcvECGObject and expect the same rate, entry, channels, start time, recorder number and
 * samples, scaled by the cable gain.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ecg/CvdWriter.h"
#include "ecg/EcgSynth.h"
#include "ecg/cvECGObject.h"
#include "util/cvError.h"
#include "util/DateTime.h"
#include "util/FileIO.h"
#include "tests/support/TestFiles.h"

using namespace corvena;

namespace {

// Sets every field to a non-default value, so the byte comparison catches a field written at the
// wrong place.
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
    // The 32-byte header plus two 8-byte groups: six codes in packing 0 round up to eight.
    ASSERT_EQ(bytes.size(), 48u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 32), expected);
}

TEST(CvdWriter, RateAndEntryNibbles) {
    struct Case { int rate; bool cable; uint8_t byte; };
    // Byte 15 carries the rate code in the low nibble and the cable flag in the high nibble; an
    // empty sample vector still yields a full header.
    for (Case c : {Case{128, false, 0x01}, {256, true, 0x12}, {1024, false, 0x04}, {2048, true, 0x15}}) {
        CvdFileHeader h;
        h.MeasFreq = c.rate;
        h.CableEntry = c.cable;
        EXPECT_EQ(EncodeCvd(h, std::vector<int16_t>{})[15], c.byte) << c.rate;
    }
}

// Each sample is written as sample + 2048, little-endian: -2048 becomes 0x0000, 2047 becomes
// 0x0FFF, and -1 becomes 2047 (0xFF,0x07). Five samples leave three codes of the second group, and
// they are filled with 2048.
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
    // Subtracting the 512 zero line makes codes 0x301, 0x202, 0x103, 0x004, the group from the
    // reader test, so the output is four low bytes and the high-bit byte 0xE4.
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
    // encode applies one change to a default header and encodes the samples, so each call tests a
    // single refusal.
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
    // Channels of different lengths cannot interleave into whole frames.
    const std::vector<std::vector<int16_t>> uneven = {{1, 2}, {1}};
    CvdFileHeader h;
    h.ChannelCount = 2;
    EXPECT_THROW(EncodeCvdChannels(h, uneven), EcvError);
}

TEST(CvdWriter, MillivoltsBecomeCodesTheReaderTurnsBackIntoMillivolts) {
    struct Case { double mv; bool cable; int16_t sample; };
    // Finger entry uses 819.2 codes per mV and cable entry half that, rounding to nearest with
    // ties to even, so 0.5 units give 0 and 1.5 give 2. Results saturate at -2048 and 2047, so -10
    // mV at finger entry, -8192 units, becomes -2048.
    for (Case c : {Case{1.0, false, 819}, {1.0, true, 410}, {-1.0, true, -410}, {0.5 / 819.2, false, 0}, // tie to even
                   {1.5 / 819.2, false, 2}, {10.0, true, 2047}, {-10.0, false, -2048}}) {
        EXPECT_EQ(MillivoltsToCvdSample(c.mv, c.cable), c.sample) << c.mv << " " << c.cable;
        // Saturated results are skipped, since they cannot convert back to the input value.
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
    // WriteCvdFile must produce exactly the bytes EncodeCvd returns.
    WriteCvdFile(dir.File("a.cvd"), h, frames);
    EXPECT_EQ(ReadFileBytes(dir.File("a.cvd")), EncodeCvd(h, frames));
}

// Read back by the recording object, as the client reads a downloaded file.
namespace {

struct RoundTripCase {
    int rate;
    bool cable;
    int channels;
    uint8_t packing;
};

} // namespace

TEST(CvdWriterRoundTrip, TheRecordingObjectReadsWhatWasWritten) {
    const RoundTripCase cases[] = {{128, false, 1, 0}, {256, true, 3, 0}, {512, true, 9, 0},
                                   {2048, false, 2, 0}, {256, true, 3, 1}, {1024, false, 1, 1}};
    for (const RoundTripCase& c : cases) {
        CvdFileHeader h;
        h.MeasFreq = c.rate;
        h.CableEntry = c.cable;
        h.ChannelCount = c.channels;
        h.Packing = c.packing;
        // Packing 1 refuses codes needing more than 10 bits, so the converter bits follow the
        // packing.
        h.PrecADC = c.packing == 1 ? 10 : 12;
        h.Start = {2031, 12, 24, 18, 5, 0, 0};
        h.RegNum = 4321;
        const int zero = CvdMaxDataValue(h);
        // 36 frames times 1, 2, 3 or 9 channels is always a multiple of four codes, so no padding
        // frames appear.
        const int frames = 36; // whole groups of four codes
        std::vector<int16_t> samples;
        for (int t = 0; t < frames; ++t)
            for (int k = 0; k < c.channels; ++k)
                samples.push_back(static_cast<int16_t>((t * 37 + k * 101) % (2 * zero) - zero));
        const std::vector<uint8_t> bytes = EncodeCvd(h, samples);

        TcvECGObject ecg;
        ecg.LoadFromBytes(bytes, "x.cvd");
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels, packing " << int{c.packing});
        EXPECT_EQ(ecg.REG_MeasFreq(), c.rate);
        EXPECT_EQ(ecg.REG_Entry(), c.cable ? TEntry::Cable : TEntry::FingerElectrode);
        EXPECT_EQ(ecg.REG_ChannelCount(), c.channels);
        EXPECT_EQ(ecg.RangeTimeCount(), frames);
        EXPECT_EQ(ecg.MaxDataValue(), zero);
        EXPECT_EQ(ecg.RegNum(), 4321);
        EXPECT_EQ(FormatDateTimeIso(ecg.StartDateTime()), "2031-12-24T18:05:00");
        const int gain = c.cable ? 2 : 1;
        for (int k = 0; k < c.channels; ++k) {
            const TcvSmallIntArray buf = ecg.GetChannelBuf(k, 0, frames + 1);
            ASSERT_EQ(buf.size(), static_cast<std::size_t>(frames + 1));
            for (int t = 0; t < frames; ++t)
                ASSERT_EQ(buf[static_cast<std::size_t>(t)], samples[static_cast<std::size_t>(t * c.channels + k)] * gain)
                    << "channel " << k << " time " << t;
            // One frame past the end, the reader returns 0x5FFF instead of a sample.
            EXPECT_EQ(buf[static_cast<std::size_t>(frames)], 0x5FFF); // past the end
        }
    }
}

TEST(CvdWriterRoundTrip, PaddingOfTheLastGroupReadsAsZeroLineFrames) {
    CvdFileHeader h;
    h.ChannelCount = 1;
    // CvdWholeGroupFrames gives the largest frame count not above the first argument whose codes
    // fill whole groups of four: 37 frames of 9 channels is 333 codes, while 36 frames is 324
    // codes, 81 groups. 38 frames of 6 channels is 228 codes, already whole.
    EXPECT_EQ(CvdWholeGroupFrames(37, 1), 36);
    EXPECT_EQ(CvdWholeGroupFrames(37, 2), 36);
    EXPECT_EQ(CvdWholeGroupFrames(37, 9), 36);
    EXPECT_EQ(CvdWholeGroupFrames(38, 6), 38);
    const std::vector<int16_t> samples(37, 5);
    TcvECGObject ecg;
    // 37 samples make ten groups with three padding codes of the zero line, so the reader counts
    // 40 frames. Frames 35 and 36 read 10 (5 times the gain), and the padding frames read 0.
    ecg.LoadFromBytes(EncodeCvd(h, samples));
    EXPECT_EQ(ecg.RangeTimeCount(), 40);
    EXPECT_EQ(ecg.GetChannelBuf(0, 35, 5), (TcvSmallIntArray{10, 10, 0, 0, 0}));
}

TEST(CvdWriterRoundTrip, SynthesisedLeadsReadBackInMillivolts) {
    test::TempDir dir;
    SynthOptions o;
    o.Channels = 9;
    o.Seconds = 8;
    o.Rate = 512;
    const SynthRecording rec = test::WriteSynthRecording(dir.File("s.cvd"), o);
    TcvECGObject ecg;
    ecg.LoadFromFile(dir.File("s.cvd").string());
    ASSERT_EQ(ecg.RangeTimeCount(), rec.FrameCount());
    const int n = static_cast<int>(rec.FrameCount());
    const double perMv = CvdCodesPerMillivolt(true);
    // Each channel's value in millivolts is its written code divided by the cable codes per
    // millivolt.
    auto mv = [&](int ch, int t) { return rec.Frames[static_cast<std::size_t>(t * 9 + ch)] / perMv; };
    const TcvSmallIntArray leadII = ecg.GetChannelBuf_1(0, n);
    const TcvSmallIntArray v3 = ecg.GetChannelBuf_8(0, n);
    for (int t = 0; t < n; ++t) {
        // GetChannelBuf_1 must equal channel 2 minus channel 0 and GetChannelBuf_8 must equal
        // channel 5, both after ConvertCodeTo_mV, within 1e-6 mV.
        ASSERT_NEAR(ecg.ConvertCodeTo_mV(1, leadII[static_cast<std::size_t>(t)]), mv(2, t) - mv(0, t), 1e-6) << t;
        ASSERT_NEAR(ecg.ConvertCodeTo_mV(8, v3[static_cast<std::size_t>(t)]), mv(5, t), 1e-6) << t;
    }
}
