/*
 * Runs the command-line analyze tool on synthetic recordings and checks its output against the
 * same analysis done in-process. Each test creates a temporary directory, writes a recording with
 * the synth tool and runs analyze on it. It then loads the same file through TcvECGObject with
 * isoline correction off and filtering on, runs the beat detector and compares the results field
 * by field. Member pulls one member's text out of the tool's JSON output, which is all these
 * comparisons need.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "analysis/BeatDetection.h"
#include "client/cvcClient.h"
#include "ecg/cvECGObject.h"
#include "tests/support/TestFiles.h"

using namespace corvena;

namespace {

// The text of a JSON member's value: {...}, [...] or a plain value.
std::string Member(const std::string& aJson, const std::string& aName) {
    // The key includes the colon with no space after it, so the output must be compact JSON. The
    // first occurrence anywhere in the text is taken, however deeply nested.
    const std::string key = "\"" + aName + "\":";
    const std::size_t at = aJson.find(key);
    if (at == std::string::npos) return {};
    std::size_t i = at + key.size();
    const char open = aJson[i];
    // A plain value runs up to the next comma, brace or bracket: in {"a":12,"b":3} the member a
    // gives "12". A quoted value keeps its quotes.
    if (open != '{' && open != '[') return aJson.substr(i, aJson.find_first_of(",}]", i) - i);
    const char close = open == '{' ? '}' : ']';
    int depth = 0;
    for (std::size_t j = i; j < aJson.size(); ++j) {
        if (aJson[j] == open) ++depth;
        // The close that brings the depth back to zero ends the value, which is returned with both
        // delimiters. If the text ends first, an empty string is returned, the same as a missing
        // name.
        if (aJson[j] == close && --depth == 0) return aJson.substr(i, j - i + 1);
    }
    return {};
}

} // namespace

// analyze --json gives the parameters and the record summary values, and the
// summary equals what a record stores after download and analysis.
TEST(AnalyzeTool, ParamsAndSummaryForOneThreeAndNineChannels) {
    // The process id in the name keeps simultaneous runs from sharing one directory.
    const auto dir = std::filesystem::temp_directory_path() / ("analyze-params-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (int channels : {1, 3, 9}) {
        SCOPED_TRACE(channels);
        const std::string cvd = (dir / ("s" + std::to_string(channels) + ".cvd")).string();
        ASSERT_EQ(test::RunTool("synth --out " + cvd + " --seconds 40 --channels " + std::to_string(channels)).Status, 0);
        const test::ShellResult run = test::RunTool("analyze " + cvd + " --json");
        ASSERT_EQ(run.Status, 0) << run.Output;

        const std::string params = Member(run.Output, "params");
        ASSERT_FALSE(params.empty()) << run.Output;
        for (const char* f : {"rRRa", "rRRn", "rRRx", "rQRSa", "rPQa", "rQTa", "rLSTa", "rDSTx", "rAlfa"})
            EXPECT_FALSE(Member(params, f).empty()) << f;
        EXPECT_NE(Member(params, "rRRa"), "65535"); // a normal rhythm has its RR
        // 65535 marks an absent value here: rAlfa must be absent with one or three channels and
        // present with nine.
        EXPECT_EQ(Member(params, "rAlfa") == "65535", channels <= 3);

        const std::string leads = Member(run.Output, "params12");
        if (channels > 3) {
            // With nine channels, params12 must list leads up to channel number 12 and none
            // numbered 13.
            EXPECT_NE(leads.find("\"rChannelNo\":12"), std::string::npos);
            EXPECT_EQ(leads.find("\"rChannelNo\":13"), std::string::npos);
        } else {
            EXPECT_TRUE(leads.empty());
        }

        // What the download stores: loaded with smoothing, analysed, summarised.
        TcvECGObject ecg;
        // The summary is compared for equality, so these steps repeat the tool's path in the same
        // order: isoline setting, load, filter, then detection.
        ecg.SetCorrectIsoline(false);
        ecg.LoadFromFile(cvd);
        ecg.SetFilter(true);
        CreateBeatDetector(ecg)->Execute(true);
        TRecObject rec("00000001", nullptr);
        rec.LoadECGParams(ecg);
        // The expected text fixes the key order, the integer format and the absence of spaces, so
        // any change to the tool's JSON layout fails this comparison.
        const std::string expect = "{\"RR\":" + std::to_string(rec.RR()) + ",\"QR\":" + std::to_string(rec.QR()) +
                                   ",\"PQ\":" + std::to_string(rec.PQ()) + ",\"QT\":" + std::to_string(rec.QT()) +
                                   ",\"LST\":" + std::to_string(rec.LST()) + ",\"DST\":" + std::to_string(rec.DST()) + "}";
        EXPECT_EQ(Member(run.Output, "summary"), expect);
        EXPECT_NE(rec.RR(), 65535);
        EXPECT_NE(rec.QR(), 65535);
    }
    std::filesystem::remove_all(dir);
}

// --beats is read by other programs: exactly one line of twelve integers per
// beat of the table, in table order, and nothing else.
TEST(AnalyzeTool, BeatsFileHasOneLinePerTableBeat) {
    const auto dir = std::filesystem::temp_directory_path() / ("analyze-beats-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string cvd = (dir / "s.cvd").string();
    const std::string csv = (dir / "s.csv").string();
    // Thirty seconds with a PVC every fifth beat must give a table of more than twenty beats.
    ASSERT_EQ(test::RunTool("synth --out " + cvd + " --seconds 30 --channels 3 --pvc-every 5").Status, 0);
    const test::ShellResult run = test::RunTool("analyze " + cvd + " --beats " + csv);
    ASSERT_EQ(run.Status, 0) << run.Output;

    TcvECGObject ecg;
    ecg.SetCorrectIsoline(false);
    ecg.LoadFromFile(cvd);
    ecg.SetFilter(true);
    CreateBeatDetector(ecg)->Execute(true);
    const std::vector<DetectedBeat> beats = ListDetectedBeats(ecg);
    ASSERT_GT(beats.size(), 20u);

    std::FILE* f = std::fopen(csv.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::vector<std::string> lines;
    // Each fgets call reads at most 255 characters, which is ample for twelve integers. A longer
    // line would arrive in pieces and fail the line count.
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) lines.emplace_back(buf);
    std::fclose(f);
    ASSERT_EQ(lines.size(), beats.size());
    for (std::size_t i = 0; i < beats.size(); ++i) {
        const DetectedBeat& b = beats[i];
        // Each line holds the twelve fields in this order, separated by commas with no spaces and
        // ended by a newline, so the last line needs its newline too.
        const std::string expect = std::to_string(b.TimeCount) + ',' + std::to_string(b.Code) + ',' +
                                   std::to_string(b.LeadChannel) + ',' + std::to_string(b.ChannelMap) + ',' +
                                   std::to_string(b.q1R) + ',' + std::to_string(b.qR) + ',' + std::to_string(b.Rj) +
                                   ',' + std::to_string(b.RT) + ',' + std::to_string(b.RT2) + ',' +
                                   std::to_string(b.PQ) + ',' + std::to_string(b.P1) + ',' + std::to_string(b.P2) + '\n';
        ASSERT_EQ(lines[i], expect) << "beat " << i;
    }
    std::filesystem::remove_all(dir);
}
