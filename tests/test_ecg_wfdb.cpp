/*
 * Tests reading WFDB records and annotations and importing them into the recorder format.
 * ParseWfdbHeader turns header text into record and signal fields, DecodeWfdbSamples unpacks
 * formats 212 and 16, and ReadWfdbRecord combines the two to load the signal files.
 * DecodeWfdbAnnotations and the code and symbol tables read annotation files. ImportWfdbRecord
 * resamples to the recorder rate, removes each channel's median and converts to codes, and
 * ConvertBeatAnnotations moves beat times to the new rate. Small hand-built inputs cover parsing,
 * exact error messages and edge cases; the tests on real records run only when the files exist
 * under CORVENA_SHARED_DATA and are skipped otherwise.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ecg/WfdbAnnotations.h"
#include "ecg/WfdbImport.h"
#include "ecg/WfdbRecord.h"
#include "ecg/cvECGObject.h"
#include "tests/support/TestFiles.h"
#include "util/cvError.h"

using namespace corvena;
namespace fs = std::filesystem;

namespace {

// Root of the shared record collection, given as a macro at compile time; tests whose records are
// absent there skip.
const fs::path kData = CORVENA_SHARED_DATA;

// Returns the EcvError message, or "(no error)" if the callable returns normally, so a test can
// compare exact messages and also notice a missing throw. Exceptions of other types propagate.
std::string ErrorOf(const std::function<void()>& aRun) {
    try {
        aRun();
    } catch (const EcvError& e) {
        return e.what();
    }
    return "(no error)";
}

// One annotation word: 6-bit type, 10-bit value, little-endian.
void Word(std::vector<uint8_t>& b, int aType, int aValue) {
    // Type in the top 6 bits and value in the low 10. For example type 1 with value 100 gives 1 ×
    // 1024 + 100 = 1124, stored as the bytes 0x64, 0x04.
    const int w = (aType << 10) | aValue;
    b.push_back(static_cast<uint8_t>(w & 0xFF));
    b.push_back(static_cast<uint8_t>(w >> 8));
}

// 16-bit sum of all samples of a signal, the checksum field of a signal line.
int16_t Checksum(const std::vector<int32_t>& aSamples) {
    uint16_t sum = 0;
    // Sums modulo 2^16, so overflow wraps and negative samples add their two's-complement bits.
    for (int32_t v : aSamples) sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(v));
    return static_cast<int16_t>(sum);
}

} // namespace

// Covers CRLF line ends, comments before and after the record line, a counter frequency after the
// slash, a fractional base time, a day/month/year base date, a description with spaces and a byte
// offset after the format.
TEST(WfdbHeader, RecordAndSignalLines) {
    const WfdbHeader h = ParseWfdbHeader("# leading comment\r\n"
                                         "sel104 3 250/360(0) 225000 10:20:30.5 17/03/2005\r\n"
                                         "sel104.dat 212 200(0)/uV 11 1024 979 -28860 0 V5 lead, modified\n"
                                         "sel104.dat 212 0 12 1024\n"
                                         "other.dat 16+24\n"
                                         "#Produced by xform\n");
    EXPECT_EQ(h.RecordName, "sel104");
    EXPECT_EQ(h.SignalCount, 3);
    EXPECT_EQ(h.SamplingFrequency, 250);
    EXPECT_EQ(h.CounterFrequency, 360);
    EXPECT_EQ(h.SampleCount, 225000);
    ASSERT_TRUE(h.BaseTime);
    EXPECT_TRUE(h.BaseDateGiven);
    EXPECT_EQ(h.BaseTime->Year, 2005);
    EXPECT_EQ(h.BaseTime->Month, 3);
    EXPECT_EQ(h.BaseTime->Day, 17);
    EXPECT_EQ(h.BaseTime->Hour, 10);
    EXPECT_EQ(h.BaseTime->Minute, 20);
    EXPECT_EQ(h.BaseTime->Second, 30);
    EXPECT_EQ(h.BaseTime->MilliSecond, 500);
    ASSERT_EQ(h.Signals.size(), 3u);
    const WfdbSignalInfo& a = h.Signals[0];
    EXPECT_EQ(a.FileName, "sel104.dat");
    EXPECT_EQ(a.Format, 212);
    EXPECT_EQ(a.Gain, 200);
    EXPECT_EQ(a.Baseline, 0); // given, although the ADC zero is 1024
    EXPECT_EQ(a.Units, "uV");
    EXPECT_EQ(a.MillivoltsPerUnit(), 0.001);
    EXPECT_EQ(a.AdcResolution, 11);
    EXPECT_EQ(a.AdcZero, 1024);
    EXPECT_EQ(a.InitialValue, 979);
    EXPECT_EQ(a.Description, "V5 lead, modified");
    const WfdbSignalInfo& b = h.Signals[1];
    EXPECT_EQ(b.Gain, 200); // 0 means the default
    EXPECT_EQ(b.Baseline, 1024); // the ADC zero when no baseline is given
    EXPECT_EQ(b.Units, "mV");
    EXPECT_EQ(h.Signals[2].Format, 16);
    EXPECT_EQ(h.Signals[2].ByteOffset, 24);
    EXPECT_EQ(h.Comments, (std::vector<std::string>{" leading comment", "Produced by xform"}));

    // A record line with only a name and a signal count falls back to 250 Hz, a sample count of −1
    // and no base time.
    const WfdbHeader minimal = ParseWfdbHeader("r 1\nr.dat 16\n");
    EXPECT_EQ(minimal.SamplingFrequency, 250);
    EXPECT_EQ(minimal.SampleCount, -1);
    EXPECT_FALSE(minimal.BaseTime);
}

// Each malformed header must fail with exactly this message. Signal file names that contain a
// path, or are "-", are refused, and the signal lines of one file must be adjacent and share one
// format.
TEST(WfdbHeader, Errors) {
    struct Case { const char* text; const char* message; };
    const Case cases[] = {
        {"", "WFDB header: no record line"},
        {"r/2 2 360\n", "WFDB header: multi-segment records are not supported"},
        {"r 2 360\nr.dat 212\n", "WFDB header: the record has 2 signals but 1 signal lines"},
        {"r 1 360\nr.dat 80\n", "WFDB header: signal format 80 is not supported (212 and 16 are)"},
        {"r 1 360\nr.dat 212x2\n", "WFDB header: signal format \"212x2\" (several samples per frame or skew) is not supported"},
        {"r 1 360\n../etc/r.dat 212\n", "WFDB header: signal file \"../etc/r.dat\" is not a plain file name"},
        {"r 1 360\n/etc/passwd 16\n", "WFDB header: signal file \"/etc/passwd\" is not a plain file name"},
        {"r 1 360\n- 16\n", "WFDB header: signal file \"-\" is not a plain file name"},
        {"r x 360\n", "WFDB header: bad signal count \"x\""},
        {"r 1 -5\n", "WFDB header: the sampling frequency must be positive"},
        {"r 1 360 12q\n", "WFDB header: bad sample count \"12q\""},
        {"r 1 360 10 25:00:00\n", "WFDB header: bad base time \"25:00:00\""},
        {"r 1 360 10 10:00:00 31/02/2000\n", "WFDB header: bad base date \"31/02/2000\""},
        {"r 1 360 10 10:00:00 32/01/2000\n", "WFDB header: bad base date \"32/01/2000\""},
        {"r 1 360\nr.dat 16 200(5\n", "WFDB header: bad gain \"200(5\""},
        {"r 3 360\na.dat 16\nb.dat 16\na.dat 16\n", "WFDB header: the signals of file \"a.dat\" are not stored together"},
        {"r 2 360\na.dat 16\na.dat 212\n", "WFDB header: the signals of file \"a.dat\" are not stored together"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf([&] { ParseWfdbHeader(c.text); }), c.message) << c.text;
}

TEST(WfdbSamples, Format212) {
    // Pairs (1, -1), (2047, -2048), (0x123, -0x123): low byte of the first,
    // high nibbles of both, low byte of the second.
    const std::vector<uint8_t> bytes = {0x01, 0xF0, 0xFF, 0xFF, 0x87, 0x00, 0x23, 0xE1, 0xDD};
    // The same bytes give the same six samples for two or three signals, because whole frames
    // divide them either way.
    EXPECT_EQ(DecodeWfdbSamples(212, bytes, 2), (std::vector<int32_t>{1, -1, 2047, -2048, 0x123, -0x123}));
    EXPECT_EQ(DecodeWfdbSamples(212, bytes, 3), (std::vector<int32_t>{1, -1, 2047, -2048, 0x123, -0x123}));
    EXPECT_EQ(DecodeWfdbSamples(212, bytes, 2, 2), (std::vector<int32_t>{1, -1, 2047, -2048}));
    // An odd sample count ends with two bytes: the last sample is whole.
    EXPECT_EQ(DecodeWfdbSamples(212, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 5), 1),
              (std::vector<int32_t>{1, -1, 2047}));
    // Cut inside a frame: only whole frames.
    EXPECT_EQ(DecodeWfdbSamples(212, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 7), 2),
              (std::vector<int32_t>{1, -1, 2047, -2048}));
}

TEST(WfdbSamples, Format16) {
    const std::vector<uint8_t> bytes = {0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F, 0x34};
    // Nine bytes hold four whole samples, and the odd last byte is ignored. With three signals
    // only one whole frame of three samples fits.
    EXPECT_EQ(DecodeWfdbSamples(16, bytes, 1), (std::vector<int32_t>{1, -1, -32768, 32767}));
    EXPECT_EQ(DecodeWfdbSamples(16, bytes, 2), (std::vector<int32_t>{1, -1, -32768, 32767}));
    EXPECT_EQ(DecodeWfdbSamples(16, bytes, 3), (std::vector<int32_t>{1, -1, -32768}));
    EXPECT_EQ(ErrorOf([&] { DecodeWfdbSamples(8, bytes, 1); }), "WFDB signal format 8 is not supported (212 and 16 are)");
}

// The header declares 3 frames. The third signal lives in a second file, starts after a 2-byte
// offset and has a gain of 1000 per uV.
TEST(WfdbRecordFile, ReadsSignalsFromSeveralFilesAndMarksMissingSamples) {
    test::TempDir dir;
    test::WriteTextFile(dir.File("rec.hea"), "rec 3 500 3\n"
                                             "rec.dat 212 100(10) 12 0 0 0 0 I\n"
                                             "rec.dat 212 100 12 0\n"
                                             "rec2.dat 16+2 1000/uV\n");
    // rec.dat: frames (110, 0), (-2048, 7), (10, -100)
    test::WriteBinaryFile(dir.File("rec.dat"), {0x6E, 0x00, 0x00, 0x00, 0x08, 0x07, 0x0A, 0xF0, 0x9C});
    // rec2.dat: two bytes to skip, then 4 samples (one more than the header's count)
    test::WriteBinaryFile(dir.File("rec2.dat"), {0xAA, 0xBB, 0xE8, 0x03, 0x00, 0x80, 0x18, 0xFC, 0x05, 0x00});
    const WfdbRecord r = ReadWfdbRecord(dir.File("rec"));
    ASSERT_EQ(r.FrameCount(), 3);
    EXPECT_EQ(r.Samples[0], (std::vector<int32_t>{110, -2048, 10}));
    EXPECT_EQ(r.Samples[1], (std::vector<int32_t>{0, 7, -100}));
    EXPECT_EQ(r.Samples[2], (std::vector<int32_t>{1000, -32768, -1000}));
    // Millivolts subtracts the baseline and divides by the gain: (110 − 10) / 100 = 1.0 mV, and
    // 1000 / 1000 = 1 uV = 0.001 mV. Samples of −2048 in format 212 and −32768 in format 16 come
    // back as nullopt.
    EXPECT_EQ(r.Millivolts(0, 0), 1.0);
    EXPECT_EQ(r.Millivolts(0, 1), std::nullopt);
    EXPECT_EQ(r.Millivolts(1, 2), -1.0);
    EXPECT_EQ(r.Millivolts(2, 0), 0.001);
    EXPECT_EQ(r.Millivolts(2, 1), std::nullopt);

    // A short signal file gives the frames it holds.
    test::WriteBinaryFile(dir.File("rec2.dat"), {0xAA, 0xBB, 0xE8, 0x03});
    // The shortest signal file limits the record: after its offset rec2.dat now holds one sample,
    // so only one frame is read.
    EXPECT_EQ(ReadWfdbRecord(dir.File("rec")).FrameCount(), 1);

    // Without a sample count (or with 0) the file's length decides.
    test::WriteTextFile(dir.File("one.hea"), "one 1 500 0\nrec2.dat 16\n");
    // With a count of 0 the whole file is read from offset 0, so the two bytes that were skipped
    // before now form a sample too.
    EXPECT_EQ(ReadWfdbRecord(dir.File("one")).Samples[0], (std::vector<int32_t>{-17494, 1000}));
}

TEST(WfdbAnnotationFile, DecodesPseudoAnnotations) {
    std::vector<uint8_t> b;
    Word(b, 1, 100);  // N at 100
    Word(b, 61, 3);   // its subtype
    Word(b, 62, 1);   // channel 1 from here on
    Word(b, 63, 5);   // aux text of 5 bytes, padded to 6
    for (char c : std::string("(AFIB")) b.push_back(static_cast<uint8_t>(c));
    b.push_back(0);
    Word(b, 59, 0);   // skip 100000 samples: high word 0x0001, low word 0x86A0
    b.insert(b.end(), {0x01, 0x00, 0xA0, 0x86});
    Word(b, 5, 5);    // V at 100105
    Word(b, 60, 7);   // number 7 from here on
    Word(b, 28, 0);   // + at the same time
    Word(b, 0, 0);    // end
    Word(b, 1, 1);    // after the end: ignored
    // Pseudo words modify the annotation just decoded. Subtype and aux text apply only to it,
    // while channel and number also carry over to the annotations that follow. Times accumulate:
    // 100, plus the skip of 100000, plus 5 gives 100105, and the + with a value of 0 shares that
    // time.
    const std::vector<WfdbAnnotation> a = DecodeWfdbAnnotations(b);
    ASSERT_EQ(a.size(), 3u);
    EXPECT_EQ(a[0].Sample, 100);
    EXPECT_EQ(a[0].Symbol, "N");
    EXPECT_EQ(a[0].SubType, 3);
    EXPECT_EQ(a[0].Chan, 1);
    EXPECT_EQ(a[0].Num, 0);
    EXPECT_EQ(a[0].Aux, "(AFIB");
    EXPECT_EQ(a[1].Sample, 100105);
    EXPECT_EQ(a[1].Code, 5);
    EXPECT_EQ(a[1].Symbol, "V");
    EXPECT_EQ(a[1].SubType, 0);
    EXPECT_EQ(a[1].Chan, 1);
    EXPECT_EQ(a[1].Num, 7);
    EXPECT_EQ(a[1].Aux, "");
    EXPECT_EQ(a[2].Sample, 100105);
    EXPECT_EQ(a[2].Symbol, "+");
    EXPECT_EQ(a[2].Num, 7);

    // Cut inside an aux text or a skip interval.
    for (std::size_t cut : {std::size_t{10}, std::size_t{16}})
        EXPECT_EQ(ErrorOf([&] { DecodeWfdbAnnotations(std::vector<uint8_t>(b.begin(), b.begin() + cut)); }),
                  "WFDB annotation file: unexpected end of data")
            << cut;
    // A file without the end word ends with its last whole word.
    EXPECT_EQ(DecodeWfdbAnnotations(std::vector<uint8_t>(b.begin(), b.begin() + 3)).size(), 1u);
}

// Checks the code and symbol table both ways for the listed codes. An unknown code prints as its
// number in brackets, an unknown symbol gives −1, and IsBeatCode accepts exactly the codes whose
// symbols spell the expected string.
TEST(WfdbAnnotationFile, CodesSymbolsAndBeats) {
    const std::string symbols = "NLRaVFJASEj/Q~|sT*D\"=pB^t+u?![]en@xf()r";
    const std::vector<int> codes = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 16, 18, 19, 20, 21, 22,
                                    23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41};
    ASSERT_EQ(symbols.size(), codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        EXPECT_EQ(WfdbCodeSymbol(codes[i]), std::string(1, symbols[i]));
        EXPECT_EQ(WfdbSymbolCode(std::string(1, symbols[i])), codes[i]);
    }
    EXPECT_EQ(WfdbCodeSymbol(15), "[15]");
    EXPECT_EQ(WfdbCodeSymbol(49), "[49]");
    EXPECT_EQ(WfdbSymbolCode("Z"), -1);
    std::string beats;
    for (int c = 0; c < 64; ++c)
        if (IsBeatCode(c)) beats += WfdbCodeSymbol(c);
    EXPECT_EQ(beats, "NLRaVFJASEj/QB?enfr");
}

// With baseline 100 and gain 200, the first signal is a 1 mV sine; 200 units at gain 400 make a
// constant 0.5 mV. Imported codes divided by 409.6 (cable) or 819.2 (finger) per mV must match
// within 0.01 mV.
TEST(WfdbImport, RemovesTheBaselineAndResamplesMillivolts) {
    // 2 s of a 5 Hz sine of 1 mV at 360 Hz on a baseline of 100 units, and a
    // constant 0.5 mV on the second signal (gain 400).
    test::TempDir dir;
    const int n = 720;
    std::vector<uint8_t> bytes;
    for (int i = 0; i < n; ++i) {
        const auto a = static_cast<int16_t>(std::lround(100 + 200 * std::sin(2 * M_PI * 5 * i / 360.0)));
        const int16_t b = 200;
        for (int16_t v : {a, b}) {
            bytes.push_back(static_cast<uint8_t>(v & 0xFF));
            bytes.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
        }
    }
    test::WriteBinaryFile(dir.File("s.dat"), bytes);
    test::WriteTextFile(dir.File("s.hea"), "s 2 360 720 08:30:59 02/01/2010\ns.dat 16 200(100) 16 0\ns.dat 16 400 16 0\n");
    const WfdbRecord rec = ReadWfdbRecord(dir.File("s"));
    for (bool cable : {true, false}) {
        const WfdbImportResult r = ImportWfdbRecord(rec, {256, cable, false});
        EXPECT_EQ(r.ClippedSamples, 0);
        EXPECT_EQ(r.Header.ChannelCount, 2);
        EXPECT_EQ(r.Header.MeasFreq, 256);
        EXPECT_EQ(r.Header.CableEntry, cable);
        EXPECT_EQ(r.Header.Start.Year, 2010);
        EXPECT_EQ(r.Header.Start.Month, 1);
        EXPECT_EQ(r.Header.Start.Day, 2);
        EXPECT_EQ(r.Header.Start.Hour, 8);
        EXPECT_EQ(r.Header.Start.Minute, 30);
        // 720 frames at 360 Hz resample to 720 × 256 / 360 = 512 frames.
        EXPECT_NEAR(static_cast<double>(r.FrameCount()), 512, 2);
        // Away from the ends (where the resampler sees silence beyond the
        // record) the recorder's millivolts match the record's.
        const double perMv = cable ? 409.6 : 819.2;
        double worst = 0;
        for (int64_t t = 40; t < r.FrameCount() - 40; ++t) {
            const double expected = std::sin(2 * M_PI * 5 * static_cast<double>(t) / 256.0);
            worst = std::max(worst, std::abs(r.Frames[static_cast<std::size_t>(2 * t)] / perMv - expected));
            worst = std::max(worst, std::abs(r.Frames[static_cast<std::size_t>(2 * t + 1)] / perMv - 0.5));
        }
        EXPECT_LT(worst, 0.01) << cable;
    }
}

// At the same rate on both sides samples are kept as they are. At 819.2 codes per mV, 0.5 mV
// becomes 409.6, rounded to 410, and the missing sample repeats it. −1 mV gives −819, and 20 mV is
// clipped to 2047 and counted.
TEST(WfdbImport, AtTheRecorderRateSamplesAreKeptAndGapsHoldTheLastValue) {
    test::TempDir dir;
    // 0.5 mV, missing, -1 mV, 20 mV (beyond the range), then 4 more samples of 0.
    test::WriteBinaryFile(dir.File("g.dat"), {0x64, 0x00, 0x00, 0x80, 0x38, 0xFF, 0xA0, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0});
    test::WriteTextFile(dir.File("g.hea"), "g 1 256\ng.dat 16 200 16 0\n");
    const WfdbImportResult r = ImportWfdbRecord(ReadWfdbRecord(dir.File("g")), {256, false, false});
    EXPECT_EQ(r.Frames, (std::vector<int16_t>{410, 410, -819, 2047, 0, 0, 0, 0}));
    EXPECT_EQ(r.ClippedSamples, 1);
    EXPECT_EQ(r.Header.Start.Year, 2000); // no base date in the header
    EXPECT_EQ(r.Header.Start.Hour, 0);
}

// Only beat codes survive, so the + and the code 14 are dropped and N, V, N remain. Times halve
// with ties to even: 1 → 0.5 → 0, 3 → 1.5 → 2, 5 → 2.5 → 2.
TEST(WfdbImport, BeatAnnotationTimesAtTheNewRate) {
    std::vector<WfdbAnnotation> a(5);
    const int codes[] = {1, 28, 5, 1, 14};
    const int64_t samples[] = {1, 2, 3, 5, 7};
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i].Code = codes[i];
        a[i].Symbol = WfdbCodeSymbol(codes[i]);
        a[i].Sample = samples[i];
    }
    // 256 Hz to 128 Hz: halves round to even.
    const auto beats = ConvertBeatAnnotations(a, 256, 128);
    EXPECT_EQ(FormatImportedBeatsCsv(beats), "0,N\n2,V\n2,N\n");
}

// For each record found, the sampling rate, frame count and per-signal checksums must match the
// listed values, and each signal's first sample must equal its header's initial value. Records
// missing locally are skipped one by one.
TEST(WfdbRealRecords, ChecksumsAndAnnotationCounts) {
    if (!fs::exists(kData / "mitdb" / "101.hea")) GTEST_SKIP() << "no PhysioNet records at " << kData;
    struct Case { const char* record; double fs; int64_t frames; std::vector<int16_t> checksums; };
    const Case cases[] = {
        {"mitdb/101", 360, 650000, {29832, 19589}},
        {"qtdb/sel104", 250, 225000, {-28860, -19543}},
        {"nstdb/118e00", 360, 650000, {29505, -16890}},
    };
    for (const Case& c : cases) {
        if (!fs::exists(kData / (std::string(c.record) + ".hea"))) continue;
        const WfdbRecord r = ReadWfdbRecord(kData / c.record);
        EXPECT_EQ(r.Header.SamplingFrequency, c.fs) << c.record;
        EXPECT_EQ(r.FrameCount(), c.frames) << c.record;
        for (std::size_t s = 0; s < c.checksums.size(); ++s) {
            EXPECT_EQ(Checksum(r.Samples[s]), c.checksums[s]) << c.record << " signal " << s;
            EXPECT_EQ(r.Samples[s][0], r.Header.Signals[s].InitialValue) << c.record;
        }
    }
    // Record 101's reference annotations: 1860 normal beats, 3 atrial
    // premature beats and 2 unclassifiable beats.
    std::map<std::string, int> counts;
    for (const auto& a : ReadWfdbAnnotations(kData / "mitdb" / "101.atr"))
        if (IsBeatCode(a.Code)) ++counts[a.Symbol];
    EXPECT_EQ(counts, (std::map<std::string, int>{{"A", 3}, {"N", 1860}, {"Q", 2}}));
}

// Runs import-wfdb at 512 Hz. The first CSV line is the beat at sample 83, at round(83 × 512 /
// 360) = 118, and the CSV holds one line per beat, 1860 + 3 + 2 = 1865. The file is a 32-byte
// header plus 2 channels × 2 bytes per resampled frame.
TEST(WfdbRealRecords, ImportThroughTheTool) {
    if (!fs::exists(kData / "mitdb" / "101.hea")) GTEST_SKIP() << "no PhysioNet records at " << kData;
    test::TempDir dir;
    const auto r = test::RunCommand({CORVENA_TOOL_PATH, "import-wfdb", (kData / "mitdb" / "101").string(), "--out",
                                     dir.File("101.cvd").string(), "--rate", "512", "--annotations",
                                     dir.File("101.csv").string()});
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    const std::string csv = test::ReadTextFile(dir.File("101.csv"));
    EXPECT_EQ(csv.substr(0, csv.find('\n') + 1), std::to_string(std::lround(83 * 512 / 360.0)) + ",N\n");
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1865);
    const auto bytes = test::ReadTextFile(dir.File("101.cvd"));
    EXPECT_EQ(bytes.substr(0, 2), "CV");
    EXPECT_EQ(static_cast<uint8_t>(bytes[15]), 0x13); // 512 Hz, cable
    EXPECT_NEAR(static_cast<double>(bytes.size() - 32), 650000 * 512 / 360.0 * 2 * 2, 16);

    const auto bad = test::RunCommand({CORVENA_TOOL_PATH, "import-wfdb", dir.File("missing").string(), "--out",
                                       dir.File("x.cvd").string()});
    EXPECT_EQ(bad.ExitCode, 1);
    EXPECT_EQ(bad.Stderr.rfind("corvena-tool: ", 0), 0u) << bad.Stderr;
}

// Compares the import with the record at instants where both time grids meet: 32 samples at 256 Hz
// equal 45 at 360 Hz (0.125 s), and 128 at 256 Hz equal 125 at 250 Hz (0.5 s). The expected
// lengths are 650000 × 256 / 360 ≈ 462222 and 225000 × 256 / 250 = 230400.
TEST(WfdbRealRecords, ImportedMillivoltsMatchTheRecord) {
    // Every outStep-th time count at 256 Hz falls on every inStep-th sample of the record.
    struct Case { const char* record; int32_t frames; int outStep, inStep; };
    const Case cases[] = {{"mitdb/101", 462222, 32, 45}, {"qtdb/sel104", 230400, 128, 125}};
    for (const Case& c : cases) {
        if (!fs::exists(kData / (std::string(c.record) + ".hea"))) {
            GTEST_SKIP() << "no " << c.record << " at " << kData;
        }
        const WfdbRecord rec = ReadWfdbRecord(kData / c.record);
        for (bool cable : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.record << (cable ? " cable" : " finger"));
            const WfdbImportResult imported = ImportWfdbRecord(rec, {256, cable});
            // The finger scale has twice as many codes per mV, so more samples clip and the bound
            // is looser.
            EXPECT_LT(imported.ClippedSamples, cable ? 10 : 1000);
            TcvECGObject ecg;
            ecg.LoadFromBytes(EncodeCvd(imported.Header, imported.Frames));
            // The length at the new rate, less a tail that does not fill a group.
            EXPECT_NEAR(ecg.RangeTimeCount(), c.frames, 2);
            EXPECT_EQ(ecg.RangeTimeCount() % 2, 0);
            const int32_t n = 60 * 256; // one minute from minute 5
            const int32_t start = 5 * 60 * 256;
            for (int ch = 0; ch < 2; ++ch) {
                const TcvSmallIntArray buf = ecg.GetChannelBuf(ch, start, n);
                double sum = 0, worst = 0;
                int count = 0;
                for (int32_t t = 0; t < n; t += c.outStep) {
                    const double got = ecg.ConvertCodeTo_mV(ch, buf[static_cast<std::size_t>(t)]);
                    // What the recorder should show is the record's millivolts minus the median
                    // removed on import. Integer division maps time t onto the record's grid:
                    // start 76800 / 32 = 2400 steps, × 45 = sample 108000.
                    const double want = *rec.Millivolts(ch, (start + t) / c.outStep * c.inStep) -
                                        imported.MedianMv[static_cast<std::size_t>(ch)];
                    sum += std::abs(got - want);
                    worst = std::max(worst, std::abs(got - want));
                    ++count;
                }
                EXPECT_LT(sum / count, 0.01) << "channel " << ch;
                EXPECT_LT(worst, 0.1) << "channel " << ch;
            }
        }
    }
}

TEST(WfdbRealRecords, WaveAnnotationsOfTheQtDatabase) {
    const fs::path q1c = kData / "qtdb" / "sel30.q1c";
    if (!fs::exists(q1c)) GTEST_SKIP() << "no " << q1c;
    const auto annotations = ReadWfdbAnnotations(q1c);
    // The cardiologist marked 30 beats with their P and T peaks and the
    // onsets and ends of P, QRS and T around them.
    std::map<std::string, int> counts;
    for (const auto& a : annotations) ++counts[a.Symbol];
    EXPECT_EQ(counts, (std::map<std::string, int>{{"(", 90}, {")", 90}, {"N", 30}, {"p", 30}, {"t", 30}}));
    // ConvertBeatAnnotations must keep exactly the 30 N beats, and the stream must be sorted by
    // sample.
    EXPECT_EQ(ConvertBeatAnnotations(annotations, 250, 256).size(), 30u);
    for (std::size_t i = 1; i < annotations.size(); ++i) EXPECT_LE(annotations[i - 1].Sample, annotations[i].Sample);
}
