/*
 * Renders ECG reports to PDF, both directly through WriteReportPdf and through the print-preview
 * dialog TDLGPrint, then reads them back with poppler's pdftotext and pdfinfo, run as child
 * processes, to check the printed text. Helpers in the anonymous namespace find the tools along
 * PATH, extract text for a page range, count pages and mask the footer's print time so that two
 * renders can be compared. The tests cover the one-channel and nine-channel layouts, blanks when
 * no record is given, a write error, strip deletion and rate changes in the preview, and the
 * spacing of a long label measured from word boxes.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QScrollArea>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>

#include "ecg/cvECGObject.h"
#include "locale/CVcConsts.h"
#include "report/PrintPreview.h"
#include "tests/support/ReportFixtures.h"
#include "tests/support/TestFiles.h"
#include "util/cvError.h"

using namespace corvena;
using corvena::test::AnalysedSynthEcg;
using corvena::test::ReportClinic;
using corvena::test::RunCommand;
using corvena::test::TempDir;

namespace {

// A program of poppler-utils found along PATH.
std::string Tool(const std::string& aName) {
    // With PATH unset, /usr/bin is the only directory searched.
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin";
    // The loop runs while at <= size so the segment after the last colon is visited. For "/a:/b"
    // it tries "/a", then "/b", then sets at to 6, which is past the size of 5, and stops.
    for (std::size_t at = 0; at <= dirs.size();) {
        // find returns npos when no colon is left; min clamps it to the string's end so the last
        // segment runs to the end.
        const std::size_t end = std::min(dirs.find(':', at), dirs.size());
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(at, end - at)) / aName;
        // Empty segments, from "::" or a trailing colon, are skipped; otherwise path("") / aName
        // would look for the tool in the working directory.
        if (!dirs.substr(at, end - at).empty() && std::filesystem::exists(candidate)) return candidate.string();
        at = end + 1;
    }
    // If the tool is found nowhere, the /usr/bin path is returned anyway, so a missing tool shows
    // up as a failing command rather than an empty path.
    return "/usr/bin/" + aName;
}

// The text of a PDF (pages aFirst ... aLast; 0: all), as poppler reads it.
std::string PdfText(const std::filesystem::path& aPdf, int aFirst = 0, int aLast = 0) {
    // UTF-8 output lets the Cyrillic labels be compared with the UTF-8 literals in the tests.
    std::vector<std::string> argv = {Tool("pdftotext"), "-enc", "UTF-8"};
    // The page range is passed only when aFirst is positive, and aLast is used as given, so
    // callers that give a first page also give the last.
    if (aFirst > 0) argv.insert(argv.end(), {"-f", std::to_string(aFirst), "-l", std::to_string(aLast)});
    // "-" sends the text to stdout, which RunCommand captures.
    argv.insert(argv.end(), {aPdf.string(), "-"});
    const auto r = RunCommand(argv);
    // EXPECT rather than ASSERT: a failing run is recorded, and whatever stdout holds is still
    // returned to the caller.
    EXPECT_EQ(r.ExitCode, 0) << r.Stderr;
    return r.Stdout;
}

// Reads the "Pages:" line of pdfinfo; without it the result is -1, which makes a caller's page
// assertion fail.
int PdfPages(const std::filesystem::path& aPdf) {
    const auto r = RunCommand({Tool("pdfinfo"), aPdf.string()});
    std::smatch m;
    const std::regex pages("Pages:\\s+(\\d+)");
    return std::regex_search(r.Stdout, m, pages) ? std::stoi(m[1]) : -1;
}

bool Has(const std::string& aText, const std::string& aPart) { return aText.find(aPart) != std::string::npos; }

// The footer's print time changes from minute to minute; two prints of the
// same report compare without it.
std::string WithoutPrintTime(std::string aText) {
    // The lookahead (?!:) leaves alone any time followed by seconds, such as the hh:mm:ss start of
    // the recording on later pages, so only the hh:mm print time becomes "<now>".
    return std::regex_replace(aText, std::regex("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d(?!:)"), "<now>");
}

} // namespace

TEST(ReportPdf, OneChannelReportHoldsTheCardParametersAndNumberedStrips) {
    TempDir dir;
    auto ecg = AnalysedSynthEcg(1, 30);
    ReportClinic clinic;
    const auto pdf = dir.File("one.pdf");
    // Scale 1 and rate 25 mm/s; the last argument is the web address the footer prints.
    WriteReportPdf(pdf.string(), *ecg, clinic.Rec, 1, 25, "https://ecg.example.org");
    const std::string text = PdfText(pdf);
    for (const char* part : {"Кардиологический центр «Тест»", "Тверь, Россия", "Смирнова Анна Викторовна",
                             "03.09.1971", "165 cm", "63 kg", "female", "Жалобы на перебои", "+7 903 771-02-45",
                             "CV-09-12 S/N000054321", "Built in electrodes", "30 sec", "ECG calculated params",
                             "HR:", "QRS:", "QT:", "PQ:", "ST:", "ΔST:", "bpm (", "msec (", "mkV (", "Diagnosis",
                             "Синусовый ритм. Нормальное положение ЭОС.", "Doctor", "/Волкова И.С./",
                             "https://ecg.example.org"})
        EXPECT_TRUE(Has(text, part)) << part;
    // 30 s at 25 mm/s: strips 1-5 of 7 s, no sixth.
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(Has(text, "Интервал " + std::to_string(i) + "\n")) << i;
    // Each strip spans 175 mm of paper: at 25 mm/s that is 7 s, so 30 s gives strips of 7, 7, 7, 7
    // and 2 s.
    EXPECT_FALSE(Has(text, "Интервал 6"));
    // The lead table belongs only to the multi-channel layout, checked in the next test.
    EXPECT_FALSE(Has(text, "ТАБЛИЦА ВРАЧЕБНЫХ ПАРАМЕТРОВ ЭКГ"));
    // Later pages carry the patient's name and the recording's start.
    const int pages = PdfPages(pdf);
    // ASSERT, because the page loop below and the last-page read need at least two pages.
    ASSERT_GE(pages, 2);
    const std::string last = PdfText(pdf, pages, pages);
    EXPECT_TRUE(Has(last, "Patient: Смирнова Анна Викторовна")) << last;
    EXPECT_TRUE(Has(last, "Day of entry: 01.03.2024 09:00:00")) << last;
    EXPECT_TRUE(Has(last, "Интервал 5"));
    // Every page ends with the footer: the web address and the print time.
    for (int page = 1; page <= pages; ++page) {
        const std::string t = PdfText(pdf, page, page);
        EXPECT_TRUE(Has(t, "https://ecg.example.org")) << page;
        // The "\n" after the minutes requires the print time to end its line, with no seconds
        // after it.
        EXPECT_TRUE(std::regex_search(t, std::regex("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d\\n"))) << page;
    }
}

TEST(ReportPdf, TwelveLeadReportHasTheLeadTableAndTitledLeadsPerStrip) {
    TempDir dir;
    auto ecg = AnalysedSynthEcg(9, 30);
    ReportClinic clinic;
    const auto pdf = dir.File("nine.pdf");
    // No web address is given here; page 1 is then expected to carry a default one.
    WriteReportPdf(pdf.string(), *ecg, clinic.Rec, 1, 25);
    // Page 1 and one strip a page.
    ASSERT_EQ(PdfPages(pdf), 6);
    const std::string first = PdfText(pdf, 1, 1);
    EXPECT_TRUE(Has(first, "ТАБЛИЦА ВРАЧЕБНЫХ ПАРАМЕТРОВ ЭКГ"));
    EXPECT_TRUE(Has(first, "Ось а :"));
    EXPECT_TRUE(Has(first, "QRSD"));
    EXPECT_TRUE(Has(first, "www.corvena.com"));
    // Page 1 holds the header and the table only, with no strip titles.
    EXPECT_FALSE(Has(first, "Интервал"));
    for (int page = 2; page <= 6; ++page) {
        const std::string t = PdfText(pdf, page, page);
        // Page p holds strip p-1, because page 1 has none.
        EXPECT_TRUE(Has(t, "Интервал " + std::to_string(page - 1))) << page;
        for (const char* lead : {"AVR", "AVL", "AVF", "V1", "V2", "V3", "V4", "V5", "V6", "III"})
            EXPECT_TRUE(Has(t, lead)) << page << " " << lead;
        EXPECT_TRUE(Has(t, "10 мм/мВ")) << page;
        EXPECT_TRUE(Has(t, "25 мм/с")) << page;
    }
}

TEST(ReportPdf, RecordingWithoutRecordLeavesBlanksToFillIn) {
    TempDir dir;
    auto ecg = AnalysedSynthEcg(1, 10);
    const auto pdf = dir.File("blank.pdf");
    // With a null record, blanks replace the patient and doctor fields. Scale 2 prints 20 mm/mV
    // against 10 mm/mV at scale 1, and rate 50 makes each 175 mm strip 3.5 s long.
    WriteReportPdf(pdf.string(), *ecg, nullptr, 2, 50);
    const std::string text = PdfText(pdf);
    EXPECT_TRUE(Has(text, "___________________"));
    EXPECT_TRUE(Has(text, "_____cm"));
    EXPECT_TRUE(Has(text, "Doctor____________________/____________/"));
    EXPECT_TRUE(Has(text, "20 мм/мВ"));
    EXPECT_TRUE(Has(text, "50 мм/с"));
    // 10 s at 50 mm/s: 3.5 s strips, three of them.
    EXPECT_TRUE(Has(text, "Интервал 3"));
    EXPECT_FALSE(Has(text, "Интервал 4"));
}

TEST(ReportPdf, UnwritablePathIsReported) {
    auto ecg = AnalysedSynthEcg(1, 10);
    try {
        // The folder does not exist, so the file cannot be opened. FAIL runs only if no EcvError
        // was thrown, and the message must name the path exactly.
        WriteReportPdf("/nonexistent-folder/x.pdf", *ecg, nullptr, 1, 25);
        FAIL() << "no error";
    } catch (const EcvError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot write /nonexistent-folder/x.pdf");
    }
}

TEST(ReportPdf, PreviewSavesTheRemainingStripsAsTheReportPrintsThem) {
    TempDir dir;
    auto ecg = AnalysedSynthEcg(1, 30);
    ReportClinic clinic;
    TDLGPrint dlg;
    // The dialog is shown and waited on until it is exposed, so its strips are laid out before
    // SaveAsPdf reads them.
    dlg.SetECG(ecg.get());
    dlg.SetRecor(clinic.Rec);
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));

    // Nothing deleted: the same pages as without a window.
    const auto fromPreview = dir.File("preview.pdf");
    const auto direct = dir.File("direct.pdf");
    dlg.SaveAsPdf(QString::fromStdString(fromPreview.string()));
    WriteReportPdf(direct.string(), *ecg, clinic.Rec, 1, 25);
    EXPECT_EQ(PdfPages(fromPreview), PdfPages(direct));
    // Both texts are masked, because the two renders may fall in different minutes.
    EXPECT_EQ(WithoutPrintTime(PdfText(fromPreview)), WithoutPrintTime(PdfText(direct)));

    // Strip 2 deleted: its title is gone, the others keep their numbers.
    QTest::mouseClick(dlg.Strip(1), Qt::LeftButton, {}, QPoint(100, 50));
    QTest::keyClick(dlg.ScrollBox(), Qt::Key_Delete);
    const auto fewer = dir.File("fewer.pdf");
    dlg.SaveAsPdf(QString::fromStdString(fewer.string()));
    const std::string text = PdfText(fewer);
    EXPECT_FALSE(Has(text, "Интервал 2"));
    for (int i : {1, 3, 4, 5}) EXPECT_TRUE(Has(text, "Интервал " + std::to_string(i))) << i;

    // The printed strips follow the preview's rate.
    dlg.RateBox()->setCurrentIndex(2);
    const auto fast = dir.File("fast.pdf");
    dlg.SaveAsPdf(QString::fromStdString(fast.string()));
    const std::string fastText = PdfText(fast);
    EXPECT_TRUE(Has(fastText, "Интервал 9"));
    EXPECT_TRUE(Has(fastText, "50 мм/с"));
}

// A translated label longer than its column pushes its value on instead of
// printing over it (the Russian "Type removal" label ran into "Кабель
// отведений").
TEST(ReportPdf, LongLabelsDoNotRunIntoTheirValues) {
    TempDir dir;
    auto ecg = AnalysedSynthEcg(1, 10);
    // Item 127 is swapped for a long label and restored straight after the render, before any
    // assertion could return early, so later tests see the original text.
    const std::string saved = ConstList().Items(127);
    ConstList().SetItem(127, "Способ снятия электрокардиограммы");
    const auto pdf = dir.File("long-label.pdf");
    WriteReportPdf(pdf.string(), *ecg, nullptr, 1, 25);
    ConstList().SetItem(127, saved);

    // -bbox writes each word of page 1 as an element with its box coordinates.
    const auto r = RunCommand({Tool("pdftotext"), "-enc", "UTF-8", "-bbox", "-f", "1", "-l", "1", pdf.string(), "-"});
    ASSERT_EQ(r.ExitCode, 0) << r.Stderr;
    // Words in order: the label's last word, then the value's first.
    const std::regex word("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
    double labelEnd = -1, labelTop = -1, valueStart = -1;
    for (auto it = std::sregex_iterator(r.Stdout.begin(), r.Stdout.end(), word); it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        // The label's last word, with its colon, marks where the label ends and which line it is
        // on.
        if (m[4] == "электрокардиограммы:") {
            labelEnd = std::stod(m[3]);
            labelTop = std::stod(m[2]);
        } else if (labelEnd >= 0 && valueStart < 0 && std::abs(std::stod(m[2]) - labelTop) < 2) {
            valueStart = std::stod(m[1]);
        }
    }
    ASSERT_GE(labelEnd, 0) << "label not found";
    ASSERT_GE(valueStart, 0) << "value not found";
    // The value must start to the right of the label's end, with no overlap.
    EXPECT_GT(valueStart, labelEnd);
}
