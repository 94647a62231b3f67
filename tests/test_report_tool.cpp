// corvena-tool report, run as a user runs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "config/DataRoot.h"
#include "config/cvcConfig.h"
#include "ecg/HX2Objs.h"
#include "ecg/cvECGObject.h"
#include "tests/support/ReportFixtures.h"
#include "tests/support/TestFiles.h"

using namespace corvena;
using corvena::test::ReportClinic;
using corvena::test::RunShell;
using corvena::test::RunTool;
using corvena::test::TempDir;

namespace {

std::string PdfText(const std::filesystem::path& aPdf) {
    // The path is single-quoted for the shell, and stderr is discarded; a missing PDF gives empty
    // text, so every Has check on it fails.
    return RunShell("pdftotext -enc UTF-8 '" + aPdf.string() + "' - 2>/dev/null").Output;
}

bool Has(const std::string& aText, const std::string& aPart) { return aText.find(aPart) != std::string::npos; }

// A 30-second one-channel recording in aDir, "rec.cvd".
std::filesystem::path Synth(const TempDir& aDir, int aChannels = 1) {
    // Writes rec.cvd in aDir, 30 s long with aChannels channels; a second call in the same folder
    // overwrites it.
    const auto cvd = aDir.File("rec.cvd");
    const auto r = RunTool("synth --out '" + cvd.string() + "' --channels " + std::to_string(aChannels) +
                           " --seconds 30");
    // EXPECT, so a failed synth still returns the path, and the caller's later checks fail
    // instead.
    EXPECT_EQ(r.Status, 0) << r.Output;
    return cvd;
}

} // namespace

TEST(ReportTool, RecordingFromDiskWithoutADisplay) {
    TempDir dir;
    const auto cvd = Synth(dir);
    const auto pdf = dir.File("rec.pdf");
    // No display and no platform chosen: the tool picks the offscreen one itself.
    const auto r = RunShell("env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY " + std::string(CORVENA_TOOL_PATH) +
                            " report '" + cvd.string() + "' --out '" + pdf.string() + "'");
    ASSERT_EQ(r.Status, 0) << r.Output;
    const std::string text = PdfText(pdf);
    EXPECT_TRUE(Has(text, "ECG calculated params"));
    EXPECT_TRUE(Has(text, "Интервал 5"));
    EXPECT_FALSE(Has(text, "Интервал 6"));
    // Without --record there is no patient, so the blank lines are printed.
    EXPECT_TRUE(Has(text, "___________________")); // no patient
    // No beat file lies beside rec.cvd, so the tool analyses the recording and prints a heart rate
    // rather than the blank "_____ bpm".
    EXPECT_TRUE(Has(text, "bpm (")) << "analysed when there is no beat file";
    EXPECT_FALSE(Has(text, "_____ bpm"));
}

TEST(ReportTool, ScaleRateAndTheBeatFileBesideTheRecording) {
    TempDir dir;
    const auto cvd = Synth(dir);
    // An empty beat file beside the recording is read, not replaced by an analysis.
    {
        TcvECGObject empty;
        SaveBeatFile(BeatFileNameFor(cvd.string()), empty.Beats());
    }
    const auto pdf = dir.File("fast.pdf");
    // --scale 0.5 prints 5 mm/mV, and --rate 50 gives 3.5 s strips, nine of them for 30 s.
    const auto r = RunTool("report '" + cvd.string() + "' --out '" + pdf.string() + "' --scale 0.5 --rate 50");
    ASSERT_EQ(r.Status, 0) << r.Output;
    const std::string text = PdfText(pdf);
    // A blank heart rate shows that the empty beat file was read rather than replaced by an
    // analysis.
    EXPECT_TRUE(Has(text, "_____ bpm"));
    EXPECT_TRUE(Has(text, "5 мм/мВ"));
    EXPECT_TRUE(Has(text, "50 мм/с"));
    EXPECT_TRUE(Has(text, "Интервал 9"));
}

TEST(ReportTool, RecordFromTheLocalDatabase) {
    TempDir dir;
    const auto cvd = Synth(dir, 9);
    const TDataPaths paths(dir.File("root"));
    {
        ReportClinic clinic;
        TcvcConfig cfg(paths);
        cfg.SaveClient(clinic.Client);
        cfg.SetWebAddress("https://ecg.example.org");
        cfg.SaveToFile();
    }
    // Both the record's ID and its zero-padded record number must reach the same record.
    for (const char* id : {"100", "00000064"}) { // the record's ID or its number
        const auto pdf = dir.File(std::string("rec") + id + ".pdf");
        const auto r = RunTool("report '" + cvd.string() + "' --out '" + pdf.string() + "' --data-dir '" +
                               paths.Root().string() + "' --record " + id);
        ASSERT_EQ(r.Status, 0) << r.Output;
        const std::string text = PdfText(pdf);
        for (const char* part : {"Кардиологический центр «Тест»", "Смирнова Анна Викторовна", "CV-09-12 S/N000054321",
                                 "Синусовый ритм", "/Волкова И.С./", "https://ecg.example.org",
                                 "ТАБЛИЦА ВРАЧЕБНЫХ ПАРАМЕТРОВ ЭКГ", "V6"})
            EXPECT_TRUE(Has(text, part)) << id << ": " << part;
    }
}

TEST(ReportTool, WrongUseIsReported) {
    TempDir dir;
    const auto cvd = Synth(dir);
    const std::string in = "'" + cvd.string() + "'";
    const std::string out = " --out '" + dir.File("x.pdf").string() + "'";
    TDataPaths paths(dir.File("root"));
    {
        TcvcConfig cfg(paths);
        ReportClinic clinic;
        cfg.SaveClient(clinic.Client);
        cfg.SaveToFile();
    }
    struct Case {
        std::string Args;
        std::string Message;
    };
    // Each case gives the arguments and a piece of text the output must contain; cases that give
    // only the "corvena-tool: " prefix check that an error was reported, whatever its wording.
    const Case cases[] = {
        {"report " + in + out + " --scale 3", "corvena-tool: --scale must be one of 0.5, 1, 2, not 3\nusage: corvena-tool report"},
        {"report " + in + out + " --rate 30", "corvena-tool: --rate must be one of 12.5, 25, 50, not 30"},
        {"report " + in + out + " --record 100", "corvena-tool: --record and --data-dir go together"},
        {"report " + in, "corvena-tool: "},
        {"report '" + dir.File("none.cvd").string() + "'" + out, "corvena-tool: "},
        {"report " + in + out + " --data-dir '" + paths.Root().string() + "' --record 999",
         "corvena-tool: record 999 is not in the local database"},
        {"report " + in + out + " --data-dir '" + dir.File("empty").string() + "' --record 100",
         "corvena-tool: no local database in "},
        {"report " + in + " --out /nonexistent-folder/x.pdf", "corvena-tool: Cannot write /nonexistent-folder/x.pdf"},
    };
    for (const auto& c : cases) {
        const auto r = RunTool(c.Args);
        // Any non-zero status counts as a refusal.
        EXPECT_EQ(r.Status != 0, true) << c.Args;
        EXPECT_TRUE(Has(r.Output, c.Message)) << c.Args << "\n" << r.Output;
    }
    // --help is the one call here that must succeed, with status 0.
    const auto help = RunTool("report --help");
    EXPECT_EQ(help.Status, 0);
    EXPECT_TRUE(Has(help.Output, "report FILE.cvd --out FILE.pdf [--data-dir DIR --record ID]"));
}
