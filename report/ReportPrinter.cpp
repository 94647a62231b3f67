/*
 * Prints the report on a QPrinter and writes it as an A4 PDF. WriteReportPdf builds the page
 * content and the list of every strip, checks that the file can be opened, sets up a
 * high-resolution PDF printer and hands over to PrintReport. PrintReport draws page 1's header and
 * places the strips below it with PlaceStrips. Before the first strip on each later page, it
 * starts that page and draws its header and footer.
 */
#include "report/ReportPrinter.h"

#include <QFile>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

#include <exception>
#include <numeric>

#include "config/cvcConfig.h"
#include "ecg/cvECGObject.h"
#include "report/PainterEcgCanvas.h"
#include "report/PrintPreview.h"
#include "report/ReportContent.h"
#include "report/ReportLayout.h"
#include "report/ReportPage.h"
#include "util/DelphiMath.h"
#include "util/cvError.h"

namespace corvena {

void PrepareReportPrinter(QPrinter& aPrinter) {
    // A full page with zero margins puts the painter's origin at the paper's edge, which is where
    // the layout's millimetre positions are measured from.
    aPrinter.setFullPage(true);
    aPrinter.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
}

void PrintReport(QPrinter& aPrinter, const TcvECGObject& aECG, const TReportContent& aContent,
                 const std::vector<int32_t>& aStrips, double aScale, double aRate) {
    QPainter painter;
    if (!painter.begin(&aPrinter)) throw EcvError("The printer could not start the document");
    try {
        // The vertical logical resolution serves as the single PPI for both axes.
        const double P = painter.device()->logicalDpiY();
        const TReportPageGeometry page{P, painter.device()->width(), painter.device()->height()};
        auto px = [&](double mm) { return MmToPx(mm, P); };

        const int32_t y0 = DrawReportPage(painter, page, aContent, aECG, 1);
        const int32_t channels = aECG.REG_ChannelCount();
        const int32_t p = PrintStripHeight(channels, P);
        // Drawn as high as the strip is placed: 18.4 cm give the twelve
        // leads' grid its 1 mm dot rows.
        const int32_t drawnHeight = p;
        const auto places = PlaceStrips(static_cast<int32_t>(aStrips.size()), p, StripIntervalMm(channels), P, y0,
                                        page.Height - px(10));
        // Strip n starts at n * L time counts, the same length StripCount divides the recording
        // by.
        const int32_t L = StripLengthTimeCounts(aECG.REG_MeasFreq(), aRate);
        TcvPainterEcgCanvas canvas(painter);
        int32_t shownPage = 1;
        for (std::size_t i = 0; i < aStrips.size(); ++i) {
            const TStripPlace& at = places[i];
            // Loops rather than testing once, so each page up to the strip's page is started and
            // given its header. The returned y is not needed, because PlaceStrips already starts
            // later pages at 12 mm.
            while (shownPage < at.Page) {
                if (!aPrinter.newPage()) throw EcvError("The printer could not start a new page");
                ++shownPage;
                DrawReportPage(painter, page, aContent, aECG, shownPage);
            }
            // The title stands on a baseline a millimetre above the strip, so
            // that neither its descenders nor the later pages' header rule
            // touch the strip or the title.
            painter.setPen(Qt::black);
            painter.setFont(ReportFont("Arial", 8, false));
            painter.drawText(QPointF(px(10), at.Top - px(1)),
                             QString::fromStdString("Интервал " + std::to_string(aStrips[i] + 1)));
            // The strip is 18.8 cm wide, starting 5 mm from the paper's left edge.
            const TcvDrawBounds bounds{px(5), at.Top, px(5) + DelphiRound(18.8 * P / 2.54), at.Top + drawnHeight};
            aECG.DrawECG(bounds, canvas, DelphiRound(1.3 * P / 2.54), aStrips[i] * L, L, aScale, aRate);
        }
    } catch (...) {
        painter.end();
        throw;
    }
    painter.end();
}

void WriteReportPdf(const std::string& aPdfPath, TcvECGObject& aECG, const TRecObject* aRec, float aScale,
                    float aRate) {
    WriteReportPdf(aPdfPath, aECG, aRec, aScale, aRate, std::string(TcvcConfig::kDefaultWebAddress));
}

void WriteReportPdf(const std::string& aPdfPath, TcvECGObject& aECG, const TRecObject* aRec, float aScale,
                    float aRate, const std::string& aWebAddress) {
    const TReportContent content = MakeReportContent(aECG, aRec, aWebAddress, NowLocal());
    // Strip numbers run from 0 to StripCount - 1, so the PDF covers the whole recording.
    std::vector<int32_t> strips(static_cast<std::size_t>(StripCount(aECG, aRate)));
    std::iota(strips.begin(), strips.end(), 0);
    {
        // The PDF writer only says that it failed; say where.
        QFile probe(QString::fromStdString(aPdfPath));
        // The probe is closed at the end of this block, before the printer opens the same path.
        if (!probe.open(QIODevice::WriteOnly)) throw EcvError("Cannot write " + aPdfPath);
    }
    // HighResolution makes the painter use the printer's resolution, so strips are placed in its
    // finer pixels.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(aPdfPath));
    PrepareReportPrinter(printer);
    PrintReport(printer, aECG, content, strips, aScale, aRate);
}

} // namespace corvena
