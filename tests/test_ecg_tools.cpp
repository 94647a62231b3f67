/*
 * Runs the command-line tool's ECG subcommands against small files written into a temporary
 * directory. The EcgTools fixture creates a per-process directory before each test and removes it
 * afterwards, and Write stores a byte vector there and returns its path. cvd-info prints a header
 * as JSON, cvd-dump prints samples of a channel or a derived lead with optional smoothing and
 * isoline correction, and hdp-dump and hdp-copy read and rewrite a beat-list file. The failure
 * cases expect a status of 1 and a message prefixed with the tool name.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ecg/HX2Objs.h"
#include "tests/support/EcgFixtures.h"
#include "tests/support/TestFiles.h"
#include "util/FileIO.h"

using namespace corvena;
using corvena::test::Interleave;
using corvena::test::MakeCvd;
using corvena::test::MakeHeader;

namespace {

class EcgTools : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes that run at the same time out of each
        // other's files.
        dir = std::filesystem::temp_directory_path() / ("ecg_tools_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Write(const std::string& aName, const std::vector<uint8_t>& aBytes) {
        const auto path = (dir / aName).string();
        WriteFileAtomic(path, std::span<const uint8_t>(aBytes));
        return path;
    }
    std::filesystem::path dir;
};

} // namespace

TEST_F(EcgTools, CvdInfo) {
    auto hd = MakeHeader(0x12, 3);
    // 3 channels × 256 Hz × 130 s of code 2048 gives 33280 frames, reported as 2 whole minutes.
    const auto path = Write("a.cvd", MakeCvd(hd, std::vector<uint16_t>(3 * 256 * 130, 2048)));
    const auto r = test::RunTool("cvd-info " + path);
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Output, "{\"MeasFreq\":256,\"Entry\":\"Cable\",\"ChannelCount\":3,\"RangeTimeCount\":33280,"
                     "\"MaxDataValue\":2048,\"StartDateTime\":\"2011-06-15T23:59:00\",\"RegNum\":4660,"
                     "\"RangeInMinutes\":2}\n");
    // Three bytes are too few for a header.
    const auto bad = test::RunTool("cvd-info " + Write("b.cvd", {'C', 'W', 0}));
    EXPECT_EQ(bad.Status, 1);
    EXPECT_EQ(bad.Output, "corvena-tool: File too short for an ECG header: 3 bytes\n");
}

TEST_F(EcgTools, CvdDumpChannelsLeadsAndSettings) {
    // Channel e holds e × 10 + t at frame t, so every printed value shows which channel and frame
    // it came from.
    std::vector<std::vector<int>> ch(9);
    for (int t = 0; t < 8; ++t)
        for (int e = 0; e < 9; ++e) ch[static_cast<std::size_t>(e)].push_back(e * 10 + t);
    const auto path = Write("n.cvd", MakeCvd(MakeHeader(0x02, 9), Interleave(ch)));
    // Frames 6 and 7 of channel 2 are 26 and 27; frame 8 lies past the 8 frames and prints 24575.
    EXPECT_EQ(test::RunTool("cvd-dump " + path + " --channel 2 --start 6 --count 3").Output, "26\n27\n24575\n");
    // Lead I = L - R = 10.
    EXPECT_EQ(test::RunTool("cvd-dump " + path + " --lead 0 --start 0 --count 2").Output, "10\n10\n");
    // Lead 11 is channel 8 unchanged, so frame 1 gives 8 × 10 + 1 = 81.
    EXPECT_EQ(test::RunTool("cvd-dump " + path + " --lead 11 --start 1 --count 1").Output, "81\n");
    // Smoothing works on the requested range: the first window is shifted
    // right and the last sample (7) repeats beyond the end.
    EXPECT_EQ(test::RunTool("cvd-dump " + path + " --channel 0 --start 0 --count 8 --filter").Output.substr(0, 2), "6\n");
    // Isoline correction: on request the first 1024 look-ahead positions
    // are missing here (only 8 frames); on load nothing remains.
    EXPECT_EQ(test::RunTool("cvd-dump " + path + " --channel 0 --start 0 --count 2 --isoline").Output, "24575\n24575\n");
    EXPECT_EQ(test::RunTool("cvd-dump " + path + " --channel 0 --start 0 --count 1 --isoline-on-load").Output, "24575\n");
    // Giving both --channel and --lead is a usage error.
    const auto usage = test::RunTool("cvd-dump " + path + " --channel 0 --lead 1 --start 0 --count 1");
    EXPECT_EQ(usage.Status, 1);
    EXPECT_NE(usage.Output.find("give either --channel or --lead"), std::string::npos);
}

TEST_F(EcgTools, HdpDumpAndCopy) {
    // An oldest-format file: one block of one beat, one channel record.
    const std::vector<uint8_t> old = {'B', 1, 0, 0, 0, 0x10, 0, 0, 0, 0xDE, 1, 0, 0, 0, 44, 1, 0, 0, 0, 0, 1, 0, 2, 0,
                                      0xDE, 1, 0, 0, 0, 0xDE, 1, 0, 0, 0, 5, 0, 0xFB, 0xFF, 0, 0, 1};
    const auto in = Write("old.HDP", old);
    // The same JSON is expected again after hdp-copy, so the copy must keep every field of the
    // beat and its channel record.
    const std::string expectJson =
        "{\"blocks\":[{\"start\":16,\"beats\":[{\"rr\":300,\"code\":2,\"map\":1,\"lead\":1,\"channels\":[{\"r_P1\":0,"
        "\"r_PQ\":-1,\"r_P2\":0,\"r_dR\":0,\"r_q1R\":0,\"r_qR\":0,\"r_RS\":0,\"r_Rj\":0,\"r_Ta\":0,\"r_RT\":0,\"r_RT2\":0,"
        "\"r_Ipq\":0,\"r_Ij\":0,\"r_STDetected\":1,\"r_Aamp\":5,\"r_Bamp\":-5,\"r_ABavg\":0,\"r_NoLead_BaseCode\":0,"
        "\"r_Pa\":0,\"r_Ra\":0,\"r_qa\":0,\"r_Sa\":0,\"r_ja\":0}]}]}]}\n";
    EXPECT_EQ(test::RunTool("hdp-dump " + in).Output, expectJson);
    const auto out = (dir / "new.HDP").string();
    EXPECT_EQ(test::RunTool("hdp-copy " + in + " " + out).Status, 0);
    const auto bytes = ReadFileBytes(out);
    // The copy starts with lowercase 'b' where the input starts with 'B', and hdp-dump must read
    // both.
    EXPECT_EQ(bytes[0], 'b');
    EXPECT_EQ(bytes.size(), 5u + 4 + 1 + 2 + 6 + 1 + 1 + 1 + 54);
    EXPECT_EQ(test::RunTool("hdp-dump " + out).Output, expectJson);
    // A file starting with 'x' is rejected with a corruption message.
    const auto bad = test::RunTool("hdp-dump " + Write("bad.HDP", {'x', 0, 0, 0, 0}));
    EXPECT_EQ(bad.Output, "corvena-tool: BeatList: stream data corrupted\n");
}
