/*
 * Tests the reader of the recording file format: decoding and re-encoding the 32-byte header at
 * fixed offsets, unpacking sample groups in both packings, reading each channel after loading, the
 * error messages and the order of the checks, clamping of the start date, reads past the end, gain
 * by entry, and loading from a file versus from bytes. Most tests follow one path. MakeHeader
 * builds a header, Interleave turns per-channel values into interleaved codes around a zero line,
 * and MakeCvd wraps the header and codes into file bytes. The bytes are then loaded through
 * TcvECGObject and queried. LoadError turns a thrown EcvError into its message, so cases in a
 * table can compare plain strings.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ecg/cvECGObject.h"
#include "ecg/cvdFormat.h"
#include "tests/support/EcgFixtures.h"
#include "util/DateTime.h"
#include "util/cvError.h"

using namespace corvena;
using corvena::test::Interleave;
using corvena::test::MakeCvd;
using corvena::test::MakeHeader;

namespace {

// Returns the message of the EcvError that LoadFromBytes throws for aBytes, or an empty string
// when loading succeeds; any other exception type is not caught and fails the test.
std::string LoadError(const std::vector<uint8_t>& aBytes) {
    TcvECGObject ecg;
    try {
        ecg.LoadFromBytes(aBytes);
    } catch (const EcvError& e) {
        return e.what();
    }
    return "";
}

} // namespace

// Each field gets a distinct value, so a wrong offset shows up as a wrong value. Multi-byte fields
// are little-endian: 0x10,0x20,0x30,0x40 decode to file size 0x40302010 and 0xCD,0xAB to 0xABCD.
// Re-encoding must reproduce all 32 bytes, the eight signature bytes included.
TEST(EcgCvd, HeaderFieldsDecodeAtTheirOffsets) {
    // A hand-made header with every field set to a distinct value.
    const uint8_t bytes[32] = {0x43, 0x56, 0x02, 0x01, 0x59, 0x23, 0x15, 0x06, 0x11, 0x10, 0x20, 0x30, 0x40, 0x20, 0x00, 0x15,
                               0x34, 0x12, 0x09, 0x0C, 0x01, 0x07, 0xCD, 0xAB, 1,    2,    3,    4,    5,    6,    7,    8};
    TcvECGHeaderRec hd = DecodeECGHeader(std::span<const uint8_t, 32>(bytes));
    EXPECT_EQ(hd.rSign, 0x5643);
    EXPECT_EQ(hd.rVersion, 0x0102);
    EXPECT_EQ(hd.rRecTime.rMin, 0x59);
    EXPECT_EQ(hd.rRecTime.rHour, 0x23);
    EXPECT_EQ(hd.rRecDate.rDay, 0x15);
    EXPECT_EQ(hd.rRecDate.rMonth, 0x06);
    EXPECT_EQ(hd.rRecDate.rYear, 0x11);
    EXPECT_EQ(hd.rFilesize, 0x40302010u);
    EXPECT_EQ(hd.rDataOffset, 0x20);
    EXPECT_EQ(hd.rParamVD, 0x15);
    EXPECT_EQ(hd.rOpID, 0x1234);
    EXPECT_EQ(hd.rParamRP, 9);
    EXPECT_EQ(hd.rPrecADC, 12);
    EXPECT_EQ(hd.rCompesion, 1);
    EXPECT_EQ(hd.rDigSignMode, 7);
    EXPECT_EQ(hd.rRegNum, 0xABCD);
    EXPECT_EQ(hd.rDigSignData[7], 8);
    auto again = EncodeECGHeader(hd);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), bytes));
}

// Packing 1 stores four codes as four low bytes plus one byte of high bits, two bits per code from
// the top: 0b11100100 splits into 11,10,01,00, so the first code is 0x300|0x01 = 0x301. Packing 0
// stores four little-endian 16-bit words, so 0x01,0x08 decode to 0x0801.
TEST(EcgCvd, PackedGroupFromFixedBytes) {
    // Low bytes 01 02 03 04, high bits 11 10 01 00.
    const uint8_t g[5] = {0x01, 0x02, 0x03, 0x04, 0b11100100};
    uint16_t codes[4];
    DecodeGroup(1, g, codes);
    EXPECT_EQ(codes[0], 0x301);
    EXPECT_EQ(codes[1], 0x202);
    EXPECT_EQ(codes[2], 0x103);
    EXPECT_EQ(codes[3], 0x004);
    uint8_t back[5];
    EncodeGroup(1, codes, back);
    EXPECT_TRUE(std::equal(back, back + 5, g));
    const uint8_t w[8] = {0x01, 0x08, 0xFF, 0x0F, 0x00, 0x00, 0x34, 0x12};
    DecodeGroup(0, w, codes);
    EXPECT_EQ(codes[0], 0x0801);
    EXPECT_EQ(codes[1], 0x0FFF);
    EXPECT_EQ(codes[2], 0);
    EXPECT_EQ(codes[3], 0x1234);
}

// One parameterised case: the header's rate/entry byte, the channel count and the packing, plus
// the rate, entry and gain the reader must report for them.
struct DecodeCase {
    uint8_t ParamVD;
    int Channels;
    uint8_t Packing;
    int32_t Freq;
    TEntry Entry;
    int Gain;
};

class EcgCvdDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(EcgCvdDecode, EveryChannelReadsItsOwnSamples) {
    const DecodeCase c = GetParam();
    TcvECGHeaderRec hd = MakeHeader(c.ParamVD, c.Channels, c.Packing);
    if (c.Packing == 1) hd.rPrecADC = 10; // 10-bit codes: zero line 512
    // The zero line is half the converter range: 1 << 11 = 2048 for 12 bits, 1 << 9 = 512 for 10
    // bits. Interleave adds it to each value, and MaxDataValue must report it.
    const int zero = 1 << (hd.rPrecADC - 1);
    const int frames = 7;
    std::vector<std::vector<int>> ch(static_cast<std::size_t>(c.Channels));
    // Channel k at time t holds (k+1)*10 - 3t, so every channel and time differ; for example,
    // channel 1 at time 2 holds 20 - 6 = 14.
    for (int k = 0; k < c.Channels; ++k)
        for (int t = 0; t < frames; ++t) ch[static_cast<std::size_t>(k)].push_back((k + 1) * 10 - t * 3);
    TcvECGObject ecg;
    ecg.LoadFromBytes(MakeCvd(hd, Interleave(ch, zero)));
    EXPECT_EQ(ecg.REG_MeasFreq(), c.Freq);
    EXPECT_EQ(ecg.REG_Entry(), c.Entry);
    EXPECT_EQ(ecg.REG_ChannelCount(), c.Channels);
    EXPECT_EQ(ecg.MaxDataValue(), zero);
    // The padding codes of the last group do not make a whole frame for 3
    // and 9 channels; for 1 channel they are a frame of zero line.
    const int expectFrames = static_cast<int>(((frames * c.Channels + 3) / 4 * 4) / c.Channels);
    EXPECT_EQ(ecg.RangeTimeCount(), expectFrames);
    for (int k = 0; k < c.Channels; ++k) {
        // Each channel is read from time 2 and must equal its original values times the entry
        // gain, so the reader subtracts the zero line and doubles cable recordings.
        auto buf = ecg.GetChannelBuf(k, 2, 4);
        ASSERT_EQ(buf.size(), 4u);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(buf[static_cast<std::size_t>(i)], ch[static_cast<std::size_t>(k)][static_cast<std::size_t>(2 + i)] * c.Gain) << "channel " << k << " t " << 2 + i;
    }
}

// The low nibble of the rate/entry byte selects the rate (1 is 128 Hz up to 5 at 2048 Hz) and the
// high nibble the entry (0 finger electrode, 1 cable). The cases cover 1, 3 and 9 channels in both
// packings.
INSTANTIATE_TEST_SUITE_P(
    PackingsChannelsEntries, EcgCvdDecode,
    ::testing::Values(DecodeCase{0x01, 1, 0, 128, TEntry::FingerElectrode, 1}, DecodeCase{0x12, 1, 1, 256, TEntry::Cable, 2},
                      DecodeCase{0x02, 3, 0, 256, TEntry::FingerElectrode, 1}, DecodeCase{0x13, 3, 1, 512, TEntry::Cable, 2},
                      DecodeCase{0x14, 9, 0, 1024, TEntry::Cable, 2}, DecodeCase{0x03, 9, 1, 512, TEntry::FingerElectrode, 1},
                      DecodeCase{0x15, 3, 0, 2048, TEntry::Cable, 2}));

TEST(EcgCvd, ErrorsCarryTheFormatMessages) {
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        std::string Message;
    };
    // with builds a valid one-channel cable header, lets aEdit spoil one field, and wraps four
    // zero-line codes, so each case differs from a loadable file in one place.
    auto with = [](auto aEdit) {
        TcvECGHeaderRec hd = MakeHeader(0x12, 1);
        aEdit(hd);
        return MakeCvd(hd, {2048, 2048, 2048, 2048});
    };
    std::vector<uint8_t> shortFile(20, 0);
    std::vector<uint8_t> packing2 = with([](TcvECGHeaderRec& h) { h.rCompesion = 2; });
    packing2.insert(packing2.end(), 8, 0x00);
    std::vector<uint8_t> offsetBeyond = with([](TcvECGHeaderRec& h) { h.rDataOffset = 32; });
    // Bytes 13 and 14 hold the little-endian data offset; patching them after encoding puts 256
    // into the finished file.
    offsetBeyond[13] = 0x00;
    offsetBeyond[14] = 0x01; // 256, the file has 40 bytes
    // The messages quote a single nibble of the raw byte: 0x23 is reported as 02 under the
    // MeasFreq message, and 0xF0 as channel count code 00.
    const std::vector<Case> cases = {
        {"sign", with([](TcvECGHeaderRec& h) { h.rSign = 0x4456; }), "Illegal file sign: 4456"},
        {"rate code", with([](TcvECGHeaderRec& h) { h.rParamVD = 0x06; }), "Illegal MeasFreq code: 06"},
        {"entry code", with([](TcvECGHeaderRec& h) { h.rParamVD = 0x23; }), "Illegal MeasFreq code: 02"},
        {"channel count", with([](TcvECGHeaderRec& h) { h.rParamRP = 0xF0; }), "Illegal ChannelCount code: 00"},
        {"packing", packing2, "No support file compesion: 0002"},
        {"short file", shortFile, "File too short for an ECG header: 20 bytes"},
        {"data offset", offsetBeyond, "Data offset beyond end of file: 256"},
        {"converter bits", with([](TcvECGHeaderRec& h) { h.rPrecADC = 0; }), "Illegal PrecADC code: 00"},
    };
    // The case name is streamed into the failure, so a mismatch shows which input failed.
    for (const auto& c : cases) EXPECT_EQ(LoadError(c.Bytes), c.Message) << c.Name;
}

TEST(EcgCvd, HeaderChecksRunInTheirOrder) {
    // Bad sign and bad rate: the sign is reported.
    TcvECGHeaderRec hd = MakeHeader(0x06, 0);
    hd.rSign = 0;
    EXPECT_EQ(LoadError(MakeCvd(hd, {})), "Illegal file sign: 0000");
    // Bad entry and no channels: the entry is reported.
    hd = MakeHeader(0x31, 0);
    EXPECT_EQ(LoadError(MakeCvd(hd, {})), "Illegal MeasFreq code: 03");
}

TEST(EcgCvd, IncompleteFramesAndGroupsAreNotRead) {
    // Nine channels, two packed groups: eight codes, no whole frame.
    TcvECGObject ecg;
    // Packing 1 with nine channels: eight codes of 512 fill two groups but fall short of the nine
    // codes one frame needs, so no frame is read.
    ecg.LoadFromBytes(MakeCvd(MakeHeader(0x03, 9, 1), std::vector<uint16_t>(8, 512)));
    EXPECT_EQ(ecg.RangeTimeCount(), 0);
    // A final group cut short by the end of the file is dropped.
    auto bytes = MakeCvd(MakeHeader(0x02, 1, 0), {2049, 2050, 2051, 2052, 2053, 2054, 2055, 2056});
    // Cutting three bytes leaves the second 8-byte group with five bytes, so it is dropped. Only
    // codes 2049 to 2052 remain: time 3 reads 2052 - 2048 = 4, and time 4 is past the end.
    bytes.resize(bytes.size() - 3);
    ecg.LoadFromBytes(bytes);
    EXPECT_EQ(ecg.RangeTimeCount(), 4);
    EXPECT_EQ(ecg.GetChannelBuf(0, 3, 2), (TcvSmallIntArray{4, cvMissingSample}));
}

// BCD fields decode to their digits, and out-of-range values are clamped. Day 31 in February
// becomes the month's last day, 29 in 2012. Day 0 and month 0 become 1, and month 13 becomes 12.
// Year 00 is 2000. Hours above 23 become 23, and minutes above 59 become 59. Seconds are always 0.
TEST(EcgCvd, StartDateTimeFromBCDWithClamps) {
    struct Case {
        uint8_t Day, Month, Year, Hour, Min;
        DateTimeParts Expect;
    };
    const Case cases[] = {
        {0x15, 0x06, 0x11, 0x23, 0x59, {2011, 6, 15, 23, 59, 0, 0}},
        {0x31, 0x02, 0x12, 0x00, 0x00, {2012, 2, 29, 0, 0, 0, 0}}, // day the month lacks: last day
        {0x31, 0x02, 0x11, 0x00, 0x00, {2011, 2, 28, 0, 0, 0, 0}},
        {0x00, 0x00, 0x00, 0x99, 0x99, {2000, 1, 1, 23, 59, 0, 0}},
        {0x45, 0x13, 0x99, 0x24, 0x60, {2099, 12, 31, 23, 59, 0, 0}},
    };
    for (const auto& c : cases) {
        TcvECGHeaderRec hd = MakeHeader(0x02, 1);
        hd.rRecDate = {c.Day, c.Month, c.Year};
        // rRecTime takes the minute first, in the header's byte order.
        hd.rRecTime = {c.Min, c.Hour};
        TcvECGObject ecg;
        ecg.LoadFromBytes(MakeCvd(hd, {}));
        const DateTimeParts p = DecodeDateTime(ecg.StartDateTime());
        EXPECT_EQ(p.Year, c.Expect.Year);
        EXPECT_EQ(p.Month, c.Expect.Month);
        EXPECT_EQ(p.Day, c.Expect.Day);
        EXPECT_EQ(p.Hour, c.Expect.Hour);
        EXPECT_EQ(p.Minute, c.Expect.Minute);
        EXPECT_EQ(p.Second, 0);
    }
}

// 40 samples hold their own index at finger entry, so gain is 1. Reading 100 from time 30 gives 30
// to 39 and then 90 missing samples. A count of zero gives an empty buffer. An absent channel
// gives only missing samples, and time -1 gives missing and then sample 0.
TEST(EcgCvd, ReadingPastTheEndGivesMissingSamples) {
    std::vector<int> s(40);
    for (int i = 0; i < 40; ++i) s[static_cast<std::size_t>(i)] = i;
    TcvECGObject ecg;
    ecg.LoadFromBytes(MakeCvd(MakeHeader(0x02, 1), Interleave({s})));
    auto buf = ecg.GetChannelBuf(0, 30, 100);
    ASSERT_EQ(buf.size(), 100u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(buf[static_cast<std::size_t>(i)], 30 + i);
    for (int i = 10; i < 100; ++i) EXPECT_EQ(buf[static_cast<std::size_t>(i)], cvMissingSample);
    EXPECT_TRUE(ecg.GetChannelBuf(0, 0, 0).empty());
    // A channel the recording does not have, or a time before the start.
    EXPECT_EQ(ecg.GetChannelBuf(1, 0, 2), (TcvSmallIntArray{cvMissingSample, cvMissingSample}));
    EXPECT_EQ(ecg.GetChannelBuf(0, -1, 2), (TcvSmallIntArray{cvMissingSample, 0}));
}

TEST(EcgCvd, GainByEntry) {
    for (auto [vd, expect] : {std::pair<uint8_t, int>{0x12, 200}, {0x02, 100}}) {
        TcvECGObject ecg;
        ecg.LoadFromBytes(MakeCvd(MakeHeader(vd, 1), {2048 + 100, 2048 - 100, 2048, 2048}));
        auto buf = ecg.GetChannelBuf(0, 0, 2);
        EXPECT_EQ(buf[0], expect);
        EXPECT_EQ(buf[1], -expect);
    }
}

// Three 3000-frame channels in 10-bit packing are written to a temporary file, then loaded both
// from that file and from the same bytes, and must yield identical sample stores.
TEST(EcgCvd, FileAndBytesLoadAlike) {
    std::vector<int> a, b, c;
    for (int i = 0; i < 3000; ++i) {
        a.push_back(i % 200 - 100);
        b.push_back((i * 7) % 300 - 150);
        c.push_back(-(i % 50));
    }
    auto bytes = MakeCvd(MakeHeader(0x13, 3, 1), Interleave({a, b, c}, 512));
    bytes[19] = 10; // 10-bit codes
    // The process id in the name keeps test runs in parallel processes from sharing a file.
    const auto path = std::filesystem::temp_directory_path() / ("ecg_cvd_" + std::to_string(::getpid()) + ".cvd");
    {
        std::ofstream f(path, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    TcvECGObject fromFile, fromBytes;
    fromFile.LoadFromFile(path.string());
    fromBytes.LoadFromBytes(bytes);
    // The file is removed right after loading, so the final LoadFromFile on the same path must
    // throw.
    std::filesystem::remove(path);
    EXPECT_EQ(fromFile.FileName(), path.string());
    EXPECT_EQ(fromFile.RangeTimeCount(), 3000);
    EXPECT_EQ(fromFile.RegNum(), 0x1234);
    EXPECT_TRUE(std::equal(fromFile.SampleStore().begin(), fromFile.SampleStore().end(), fromBytes.SampleStore().begin(),
                           fromBytes.SampleStore().end()));
    // Channel c at time i holds -(i % 50), so 2990 to 2992 give -40, -41, -42, doubled by cable
    // entry to -80, -82, -84.
    EXPECT_EQ(fromFile.GetChannelBuf(2, 2990, 3), (TcvSmallIntArray{-80, -82, -84}));
    EXPECT_THROW(fromFile.LoadFromFile(path.string()), EcvError);
}
