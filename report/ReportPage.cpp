/*
 * Draws the text parts of one report page with a QPainter, in the pixels of the device drawn on,
 * so the same code serves the preview and the printer. DrawReportPage picks the full first-page
 * header or the short later-page header, then adds the footer and returns the y below which strips
 * may go. PageWriter holds the painter and page geometry, turns millimetres into pixels and places
 * text by its top edge. The first page is laid out in rows whose height follows the page height,
 * and every block below the comment is shifted down by the comment's wrapped height.
 */
#include "report/ReportPage.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <string>

#include "ecg/cvECGObject.h"
#include "analysis/ECGParams.h"
#include "locale/CVcConsts.h"
#include "report/PainterEcgCanvas.h"
#include "report/ReportContent.h"
#include "report/ReportLayout.h"
#include "util/DelphiMath.h"

namespace corvena {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Text tools on the page's painter, positions given by the text's top.
class PageWriter {
public:
    // Holds references only, so the painter and geometry must outlive the writer; each font change
    // goes straight to the painter and applies to every later call.
    PageWriter(QPainter& p, const TReportPageGeometry& g) : P(p), G(g) {}

    int32_t Px(double aMm) const { return MmToPx(aMm, G.PPI); }
    void Font(double aSize, bool aBold, bool aItalic = false, bool aUnderline = false) {
        P.setFont(ReportFont("Arial", aSize, aBold, aItalic, aUnderline));
    }
    // The metrics are taken against the painter's device, so widths and heights come out in that
    // device's pixels.
    QFontMetricsF Metrics() const { return QFontMetricsF(P.font(), P.device()); }
    double Width(const QString& s) const { return Metrics().horizontalAdvance(s); }
    double Height() const { return Metrics().height(); }
    // Returns the x after the text.
    double Text(double x, double aTop, const QString& s) {
        // QPainter places text by its baseline; adding the ascent lets callers give the top of the
        // text instead.
        P.drawText(QPointF(x, aTop + Metrics().ascent()), s);
        return x + Width(s);
    }
    void RightText(double aRight, double aTop, const QString& s) { Text(aRight - Width(s), aTop, s); }
    void Centred(double aLeft, double aRight, double aTop, const QString& s) {
        Text(aLeft + (aRight - aLeft - Width(s)) / 2, aTop, s);
    }
    // Label plain, value bold, both at the current size. A label longer
    // than its column (a translated one) pushes the value on by a space
    // instead of running into it.
    void LabelValue(double aLabelX, double aValueX, double aTop, const QString& aLabel, const QString& aValue) {
        Font(8, false);
        const double labelEnd = Text(aLabelX, aTop, aLabel);
        const double gap = Width(QStringLiteral(" "));
        Font(8, true);
        Text(std::max(aValueX, labelEnd + gap), aTop, aValue);
        Font(8, false);
    }
    // Word-wrapped text in a column; with aMaxHeight >= 0 the last line that
    // fits ends in an ellipsis when text remains. Returns the height used.
    double Wrapped(double x, double aTop, double aWidth, double aMaxHeight, const QString& aText) {
        const QFontMetricsF fm = Metrics();
        const double lineHeight = fm.height();
        double y = 0;
        // CR-LF pairs and lone CRs both become line breaks, so each paragraph is laid out on its
        // own.
        const QStringList paragraphs = QString(aText).replace("\r\n", "\n").replace('\r', '\n').split('\n');
        for (int pi = 0; pi < paragraphs.size(); ++pi) {
            const QString& para = paragraphs[pi];
            QTextLayout layout(para, P.font(), P.device());
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
                line.setLineWidth(aWidth);
            layout.endLayout();
            for (int li = 0; li < layout.lineCount(); ++li) {
                const QTextLine line = layout.lineAt(li);
                const bool moreText = li + 1 < layout.lineCount() || pi + 1 < paragraphs.size();
                if (aMaxHeight >= 0 && moreText && y + 2 * lineHeight > aMaxHeight) {
                    QString rest = para.mid(line.textStart());
                    // The remaining paragraphs are joined with spaces, and simplified() collapses
                    // whitespace, so the ellipsis line reads as one run of text.
                    for (int pj = pi + 1; pj < paragraphs.size(); ++pj) rest += ' ' + paragraphs[pj];
                    Text(x, aTop + y, fm.elidedText(rest.simplified(), Qt::ElideRight, aWidth));
                    return y + lineHeight;
                }
                // trimmed() drops the spaces at which the layout broke the line.
                Text(x, aTop + y, para.mid(line.textStart(), line.textLength()).trimmed());
                y += lineHeight;
            }
        }
        return y;
    }
    void Rule(double x0, double x1, double y) { P.drawLine(QPointF(x0, y), QPointF(x1, y)); }
    void Frame(double l, double t, double r, double b) {
        // save/restore keeps the caller's brush, so the frame is drawn hollow without changing
        // later fills.
        P.save();
        P.setBrush(Qt::NoBrush);
        P.drawRect(QRectF(QPointF(l, t), QPointF(r, b)));
        P.restore();
    }

    QPainter& P;
    const TReportPageGeometry& G;
};

// Lead names in rChannelNo order from 1; any other number is printed as a number.
const char* const kLeadNames[] = {"I", "II", "III", "AVR", "AVL", "AVF", "V1", "V2", "V3", "V4", "V5", "V6"};
// Column headings of the 12-lead table, matching LeadCellText's columns 1 to 9.
const char* const kLeadColumns[] = {"PA", "QA", "RA", "SA", "TA", "PD", "QRSD", "P - Q", "Q - T"};

int32_t DrawFirstPage(PageWriter& w, const TReportContent& c, const TcvECGObject& aECG) {
    const double P = w.G.PPI;
    const int32_t left = w.Px(10), right = w.Px(195), top = w.Px(12);
    const int32_t c16 = w.Px(16), c39 = w.Px(39), c75 = w.Px(75), c96 = w.Px(96), c135 = w.Px(135), c155 = w.Px(155);
    const int32_t usable = w.G.Height - w.Px(10);
    // Row height grows with the page: the space between the top rule and the footer rule is split
    // by 90, plus 3 pixels. row(k) lies k rows below the top rule and one millimetre lower.
    const int32_t r = Div(usable - top, 90) + 3;
    auto row = [&](int k) { return r * k + top + w.Px(1); };

    // 1-3: the clinic.
    w.Font(12, true);
    QPen pen(Qt::black);
    pen.setWidthF(w.Px(0.3));
    w.P.setPen(pen);
    w.Rule(left, right, top);
    // Two rules half a millimetre apart form the double line above the header.
    w.Rule(left, right, top - w.Px(0.5));
    auto centredX = [&](const QString& s) { return Div(right - c16 - Div(DelphiRound(w.Width(s)), 2), 2); };
    // The 12-point title is taller than a row: the place line goes under it.
    w.Text(centredX(Q(c.ClinicTitle)), row(1), Q(c.ClinicTitle));
    const double placeTop = std::max<double>(row(2), row(1) + w.Height());
    w.Font(8, false, true);
    w.Text(centredX(Q(c.ClinicPlace)), placeTop, Q(c.ClinicPlace));

    // 4: the patient's card and the recording.
    w.Font(8, false);
    // Labels come from the constant list by number, with a colon appended.
    auto label = [](int n) { return Q(ConstText(n) + ":"); };
    w.LabelValue(c16, c39, row(4), label(81), Q(c.PatientName));
    w.LabelValue(c16, c39, row(5), label(82), Q(c.BirthDate));
    w.LabelValue(c16, c39, row(6), QStringLiteral("Рост:"), Q(c.Height));
    w.LabelValue(c16, c39, row(7), QStringLiteral("Пол: "), Q(c.Sex));
    w.LabelValue(c75, c96, row(5), label(122), Q(c.Telephone));
    w.LabelValue(c75, c96, row(6), label(123), Q(c.Weight));
    w.LabelValue(c135, c155, row(4), label(124), Q(c.RecordDate));
    w.LabelValue(c135, c155, row(5), label(125), Q(c.RecordTime));
    w.LabelValue(c135, c155, row(6), label(126), Q(c.Duration));
    w.LabelValue(c135, c155, row(7), label(127), Q(c.EntryKind));
    w.LabelValue(c135, c155, row(8), label(130), Q(c.Recorder));
    w.Text(c16, row(8), Q(ConstText(84) + ": "));
    w.Font(8, true);
    // The comment box: 200 pixels of a 96-per-inch screen, whatever the device.
    const double commentWidth = c135 - P / 5 - c39;
    // extra is the comment's wrapped height; below(k) pushes every later block down by it, so a
    // longer comment moves the parameters, the diagnosis and the rest.
    const double extra = w.Wrapped(c39, row(8), commentWidth, 200.0 * P / 96, Q(c.Comment));
    auto below = [&](int k) { return row(k) + DelphiRound(extra); };

    // 5: the parameters.
    const TParamECG& pr = c.Params;
    // Only recordings of fewer than 4 channels show min-max ranges next to the typical value.
    const bool withRange = c.StoredChannels < 4;
    const int32_t t = 10;
    const double frameL = c16 - P / 10, frameR = right + P / 10;
    w.Font(8, true, false, true);
    w.Centred(c16, right, below(t), Q(ConstText(139)));
    auto param = [&](int32_t x, int32_t vx, int k, const std::string& aLabel, const std::string& aValue) {
        w.LabelValue(x, vx, below(k), Q(aLabel + ":"), Q(aValue));
    };
    // The RR order is swapped: the longest RR (rRRx) gives the lowest rate and the shortest (rRRn)
    // the highest, so the range reads low to high. For example, RR values of 1000 and 750 ms give
    // 60 and 80 bpm.
    param(c16, c39, t + 1, ConstText(275),
          ParamText(HeartRateOf(pr.rRRa), HeartRateOf(pr.rRRx), HeartRateOf(pr.rRRn), ConstText(254), withRange));
    param(c16, c39, t + 2, ConstText(140), ParamText(pr.rQRSa, pr.rQRSn, pr.rQRSx, ConstText(255), withRange));
    param(c75, c96, t + 1, ConstText(142), ParamText(pr.rQTa, pr.rQTn, pr.rQTx, ConstText(255), withRange));
    param(c75, c96, t + 2, ConstText(141), ParamText(pr.rPQa, pr.rPQn, pr.rPQx, ConstText(255), withRange));
    // Only one-channel recordings show the values labelled by constants 143 and 144; recordings
    // with more channels show the axis angle instead, or blanks when it is not measured.
    if (c.StoredChannels == 1) {
        param(c135, c155, t + 1, ConstText(143), ParamText(pr.rLSTa, pr.rLSTn, pr.rLSTx, ConstText(256), withRange));
        param(c135, c155, t + 2, ConstText(144), ParamText(pr.rDSTa, pr.rDSTn, pr.rDSTx, ConstText(256), withRange));
    } else {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.1f", pr.rAlfa);
        w.LabelValue(c135, c155, below(t + 1), QStringLiteral("Ось а :"),
                     pr.rAlfa == cvParamUnknown ? QStringLiteral("_____") : Q(std::string(buf) + " град"));
    }
    // The frame starts half a row above the heading and ends at the row below the second parameter
    // line. frameL and frameR sit a tenth of an inch outside the text columns.
    w.Frame(frameL, below(t) - r / 2, frameR, below(t + 3));

    // 6: the diagnosis and the physician's line.
    const int32_t d = t + 5;
    w.Font(8, true);
    w.Centred(c16, right, below(d), Q(ConstText(97)));
    w.Font(8, false);
    // The diagnosis is never elided (a negative limit) and takes at least one row, so an empty
    // diagnosis still leaves a framed row.
    const double diagHeight = std::max<double>(r, w.Wrapped(c16, below(d + 1), right - c16, -1, Q(c.Diagnosis)));
    const double diagBottom = below(d + 1) + diagHeight + r / 4.0;
    w.Frame(frameL, below(d) - r / 2, frameR, diagBottom);
    // The physician's line is right-aligned one row below the frame, and the next block starts two
    // rows under it.
    const double doctorY = diagBottom + r;
    w.RightText(right - P / 15, doctorY, Q(c.DoctorLine));
    double y = doctorY + 2 * r;

    // 7: the table of the twelve leads.
    if (c.StoredChannels > 3) {
        // Ten equal columns across the page: column 0 holds the lead name and columns 1 to 9 the
        // values.
        const int32_t m = Div(right - left, 10);
        w.Font(8, true);
        w.Centred(c16, right, y, QStringLiteral("ТАБЛИЦА ВРАЧЕБНЫХ ПАРАМЕТРОВ ЭКГ"));
        const double tableTop = y - r / 2.0;
        y += 2 * r;
        w.Font(8, false);
        for (int col = 1; col <= 9; ++col) w.Text(c16 + col * m, y, QString::fromUtf8(kLeadColumns[col - 1]));
        // One row for each lead, in LeadParams order, two rows apart.
        for (const TParamECG12& lead : c.LeadParams) {
            y += 2 * r;
            const int no = lead.rChannelNo;
            w.Font(8, true);
            w.Text(c16, y, no >= 1 && no <= 12 ? QString::fromUtf8(kLeadNames[no - 1]) : QString::number(no));
            w.Font(8, false);
            for (int col = 1; col <= 9; ++col) w.Text(c16 + col * m, y, Q(LeadCellText(lead, col)));
        }
        y += 2 * r;
        w.Frame(frameL, tableTop, frameR, y - r / 2.0);
    }

    // 8: one-channel recordings get the first 140 s as overview strips.
    if (c.StoredChannels == 1 && aECG.REG_MeasFreq() > 0) {
        TcvPainterEcgCanvas canvas(w.P);
        const int32_t f = aECG.REG_MeasFreq();
        const int32_t height = w.Px(12);
        for (int part = 0; part < 2; ++part) {
            // The second overview is drawn only when the recording is longer than 70 s. The first
            // covers 0 to 70 s and the second 70 to 140 s.
            if (part == 1 && aECG.RangeTimeCount() <= f * 70) break;
            const int32_t stripTop = DelphiRound(y) + part * 5 * r;
            // Each overview covers f * 70 time counts starting at f * 70 * part, 12 mm high, at
            // scale 1 and 25 mm/s.
            aECG.DrawECG({0, stripTop, right, stripTop + height}, canvas, w.Px(10), f * 70 * part, f * 70, 1, 25);
        }
        // The last overview's tick labels and legend reach below it.
        const double lastTop = y + (aECG.RangeTimeCount() > f * 70 ? 5 * r : 0);
        w.Font(8, false);
        // y moves past whichever reaches lower, a text line under the last strip or three text
        // lines below its half height, and then one more row.
        y = std::max(lastTop + height + w.Height(), lastTop + 2 * Div(height, 4) + 3 * w.Height()) + r;
    }
    // Room for the first strip's title above it.
    w.Font(8, false);
    // The result is rounded to a whole pixel and leaves a text line plus 1 mm for the first
    // strip's title.
    return DelphiRound(y + w.Height() + w.Px(1));
}

void DrawLaterPageHeader(PageWriter& w, const TReportContent& c) {
    const int32_t left = w.Px(10), right = w.Px(195), top = w.Px(12);
    w.Font(8, false);
    // Text returns the x after the label, so the bold name follows it directly.
    const double x = w.Text(left, top - w.Px(8), Q(ConstText(88) + ": "));
    w.Font(8, true);
    w.Text(x, top - w.Px(8), Q(c.PatientName));
    // The date and time are right-aligned first; their width then places the label to their left.
    const QString when = Q(c.RecordDate + " " + c.RecordTime);
    const double whenWidth = w.Width(when);
    w.RightText(right, top - w.Px(8), when);
    w.Font(8, false);
    w.RightText(right - whenWidth, top - w.Px(8), Q(ConstText(136) + ": "));
    QPen pen(Qt::black);
    pen.setWidthF(w.Px(0.3));
    w.P.setPen(pen);
    // This rule sits 4 mm above the 12 mm line where strips start on later pages.
    w.Rule(left, right, top - w.Px(4));
}

void DrawFooter(PageWriter& w, const TReportContent& c) {
    const int32_t left = w.Px(10), right = w.Px(195);
    // The footer rule lies 10 mm above the page bottom, the same limit PrintReport gives
    // PlaceStrips.
    const int32_t y = w.G.Height - w.Px(10);
    QPen pen(Qt::black);
    pen.setWidthF(w.Px(0.3));
    w.P.setPen(pen);
    w.Rule(left, right, y);
    w.Font(8, false);
    w.Text(left, y + w.Px(1), Q(c.WebAddress));
    w.RightText(right, y + w.Px(1), Q(c.PrintedAt));
}

} // namespace

int32_t DrawReportPage(QPainter& aPainter, const TReportPageGeometry& aPage, const TReportContent& aContent,
                       const TcvECGObject& aECG, int aPageNumber) {
    // save/restore keeps the render hints, pen and font set here from reaching the caller's
    // painter.
    aPainter.save();
    aPainter.setRenderHint(QPainter::Antialiasing, true);
    aPainter.setRenderHint(QPainter::TextAntialiasing, true);
    PageWriter w(aPainter, aPage);
    aPainter.setPen(Qt::black);
    int32_t y;
    // Page numbers of 0 or below are drawn as the first page.
    if (aPageNumber <= 1) {
        y = DrawFirstPage(w, aContent, aECG);
    } else {
        DrawLaterPageHeader(w, aContent);
        y = w.Px(12);
    }
    DrawFooter(w, aContent);
    aPainter.restore();
    return y;
}

} // namespace corvena
