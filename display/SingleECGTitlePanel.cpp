// The single view's left panel: speed and mode buttons, line length, channel
// buttons with gain steps and calibration pulses, the average rate.
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "display/HX2ECG.h"
#include "ecg/cvECGObject.h"
#include "locale/CVcConsts.h"
#include "util/DelphiMath.h"
#include "util/cvError.h"

namespace corvena {

namespace {

// Runs the single view's left control panel. Tool buttons and a slider set paper speed, line
// length and measure mode through the owning control. The channel buttons select a voltage-caliper
// channel, and up/down arrows beside them step that channel's gain. Layout places every button and
// hit rectangle from the current size and channel count. paintEvent draws a calibration pulse and
// gain text for each channel, plus the heart rate and R-R readout. UpdateLineTimeLength keeps the
// slider and the speed buttons in step with the owner's line length.
QString Fmt(const std::string& aPattern, const std::string& a, const std::string& b = {}) {
    QString s = QString::fromStdString(aPattern);
    const int i = s.indexOf("%s");
    if (i >= 0) s.replace(i, 2, QString::fromStdString(a));
    const int j = s.indexOf("%s");
    if (j >= 0) s.replace(j, 2, QString::fromStdString(b));
    return s;
}

QFont SmallFont(int aPixels, bool aBold = false) {
    QFont f("Liberation Sans");
    f.setPixelSize(aPixels);
    f.setBold(aBold);
    return f;
}

// Paper speeds in mm/s, in the same order as the indexes passed to SpeedButton.
constexpr double kSpeeds[3] = {50, 25, 12.5};

} // namespace

ThxSingleECGTitlePanel::ThxSingleECGTitlePanel(ThxSingleECGControl* aOwner) : ThxBaseControl(aOwner), fOwner(aOwner) {
    setFont(SmallFont(9));
    setMouseTracking(true);
    fTrackBar = new QSlider(Qt::Horizontal, this);
    // Slider units are half seconds, so 5..50 covers 2.5 s to 25 s, and a value of 12 means 6000
    // ms.
    fTrackBar->setRange(5, 50);
    fTrackBar->setTickInterval(5);
    fTrackBar->setFocusPolicy(Qt::NoFocus);
    connect(fTrackBar, &QSlider::valueChanged, this, [this](int aPos) {
        // fSettingTrackBar is raised while UpdateLineTimeLength moves the slider, so that
        // programmatic change does not loop back as a user edit.
        if (fSettingTrackBar || !fOwner->TimePanel()) return;
        // A length chosen on the slider is not tied to any paper speed, so the speed is set to 0
        // and no speed button stays pressed.
        fOwner->SetPaperSpeed(0);
        fOwner->TimePanel()->SetECGShowTimeLengthInMs(DelphiRound(aPos * 1000 / 2.0));
        UpdateLineTimeLength(false);
    });
    const std::string mm = ConstText(251), sec = ConstText(253);
    f50Btn = MakeButton("50", Fmt("50 %s/%s", mm, sec));
    f25Btn = MakeButton("25", Fmt("25 %s/%s", mm, sec));
    f12Btn = MakeButton("12.5", Fmt("12,5 %s/%s", mm, sec));
    for (int i = 0; i < 3; ++i) {
        QToolButton* b = SpeedButton(i);
        connect(b, &QToolButton::clicked, this, [this, i] {
            if (!fOwner->TimePanel()) return;
            fOwner->SetPaperSpeed(kSpeeds[i]);
            fOwner->TimePanel()->SetECGShowTimeLengthInMs(fOwner->LineLengthForSpeed(kSpeeds[i]));
            UpdateLineTimeLength(true);
        });
    }
    fNoneBtn = MakeButton("-", QString::fromStdString(ConstText(271)));
    fBeatBtn = MakeButton("n", QString::fromStdString(ConstText(272)));
    fTimeBtn = MakeButton("t", QString::fromStdString(ConstText(273)));
    connect(fNoneBtn, &QToolButton::clicked, this, [this] { fOwner->SetMeasureMode(0); });
    connect(fBeatBtn, &QToolButton::clicked, this, [this] { fOwner->SetMeasureMode(1); });
    connect(fTimeBtn, &QToolButton::clicked, this, [this] { fOwner->SetMeasureMode(2); });
    // Starting state: no measure mode and 25 mm/s are shown as pressed.
    fNoneBtn->setChecked(true);
    f25Btn->setChecked(true);
}

QToolButton* ThxSingleECGTitlePanel::MakeButton(const QString& aText, const QString& aHint) {
    auto* b = new QToolButton(this);
    b->setText(aText);
    b->setToolTip(aHint);
    b->setCheckable(true);
    b->setAutoRaise(false);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFont(SmallFont(9));
    return b;
}

int ThxSingleECGTitlePanel::InfoHeight() const { return fOwner ? fOwner->InfoHeight() : 12; }

void ThxSingleECGTitlePanel::SetChannelCount(int aCount) {
    // Only 1 to 12 channels are accepted. Anything else throws before the existing buttons are
    // touched.
    if (aCount < 1 || aCount > 12) throw EcvError("Illegal channel count value: " + std::to_string(aCount));
    for (auto& r : fChannelSB) delete r.rBtn;
    fChannelSB.clear();
    for (int i = 1; i <= aCount; ++i) {
        // Twelve channels are captioned with lead names and nine with electrode names. Any other
        // count uses channel letters.
        std::string caption = aCount == 12  ? TcvBaseECGObject::GetLeadName(i)
                              : aCount == 9 ? TcvBaseECGObject::GetElectrodeName(i)
                                            : TcvBaseECGObject::GetChannelLetter(i);
        QToolButton* b = MakeButton(QString::fromStdString(caption), Fmt(ConstText(274), caption));
        QFont f = SmallFont(9, true);
        b->setFont(f);
        const TcvColor col = TcvBaseECGObject::GetChannelColor(i);
        b->setStyleSheet(QString("QToolButton { color: rgb(%1,%2,%3); padding: 0px; }").arg(col.rRed).arg(col.rGreen).arg(col.rBlue));
        // The mode 2 + i is read back by the graph panel as voltage calipers on channel i.
        connect(b, &QToolButton::clicked, this, [this, i] { fOwner->SetMeasureMode(2 + i); });
        b->show();
        fChannelSB.push_back({QRect(), QRect(), b});
    }
    Layout();
}

void ThxSingleECGTitlePanel::resizeEvent(QResizeEvent* aEvent) {
    ThxBaseControl::resizeEvent(aEvent);
    Layout();
}

void ThxSingleECGTitlePanel::UpdateView() {
    Layout();
    update();
}

void ThxSingleECGTitlePanel::Layout() {
    const int w = width(), h = height();
    // Button rows are h / 11 tall, kept between 10 and 18 px. Speed buttons sit in the second row
    // from the bottom and mode buttons in the bottom row, with the last third taking any leftover
    // width.
    const int bh = std::clamp(h / 11, 10, 18);
    const int third = w / 3;
    fNoneBtn->setGeometry(0, h - bh, third, bh);
    fBeatBtn->setGeometry(third, h - bh, third, bh);
    fTimeBtn->setGeometry(2 * third, h - bh, w - 2 * third, bh);
    f50Btn->setGeometry(0, h - 2 * bh, third, bh);
    f25Btn->setGeometry(third, h - 2 * bh, third, bh);
    f12Btn->setGeometry(2 * third, h - 2 * bh, w - 2 * third, bh);
    fTrackBar->setGeometry(0, -2, w, 15);
    const int n = ChannelCount();
    if (n > 0) {
        // Channel rows split the height below the info strip into n + 1 parts. For example, h =
        // 340, info 12 and n = 3 give a = 82, with the first row centred at y = 88.
        const int a = (h - InfoHeight()) / (n + 1);
        const int c = w / 2;
        int y = InfoHeight() + a - 6;
        for (int i = 0; i < n; ++i, y += a) {
            auto& r = fChannelSB[static_cast<std::size_t>(i)];
            // With twelve leads only the first row gets gain arrows. The other rows get null
            // rectangles, which paintEvent skips and the mouse handlers never hit.
            const bool spin = n != 12 || i == 0;
            r.rUpRect = spin ? QRect(QPoint(c - 9, y - 10), QPoint(c, y - 1)) : QRect();
            r.rDnRect = spin ? QRect(QPoint(c - 9, y), QPoint(c, y + 9)) : QRect();
            // Twelve buttons share the height; small rows get small buttons.
            const int bhh = std::min(18, std::max(10, a - 2));
            if (n == 12)
                r.rBtn->setGeometry(w - 30, y - 12, 29, bhh);
            else
                r.rBtn->setGeometry(w - 28, y - 12, 26, bhh);
        }
    }
}

void ThxSingleECGTitlePanel::UpdateLineTimeLength(bool aNeedSetPosition) {
    ThxTimeControl* tp = fOwner->TimePanel();
    const int len = fOwner->LineTimeLength();
    const int shown = tp ? tp->ECGShowTimeLengthInMs() : len;
    int pressed = -1;
    for (int i = 0; i < 3; ++i)
        if (fOwner->PaperSpeed() == kSpeeds[i] && shown == fOwner->LineLengthForSpeed(kSpeeds[i])) pressed = i;
    if (aNeedSetPosition) {
        fSettingTrackBar = true;
        // Converts milliseconds to half-second slider units. For example, 6000 ms becomes 12.
        fTrackBar->setValue(DelphiRound(len / 1000.0 * 2));
        fSettingTrackBar = false;
    }
    for (int i = 0; i < 3; ++i) SpeedButton(i)->setChecked(i == pressed);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", len / 1000.0);
    fTrackBar->setToolTip(QString::fromLatin1(buf) + " " + QString::fromStdString(ConstText(253)));
    if (tp) tp->SetBitmapBuilt(true);
}

void ThxSingleECGTitlePanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), ToQColor(cvPanelColor));
    TcvECGObject* ecg = fOwner->ECG();
    const int n = ChannelCount();
    // Same row spacing as Layout. The baseline here lies a whole step below the info strip, while
    // Layout's rows use a - 6.
    const int ch = n > 0 ? (height() - InfoHeight()) / (n + 1) : 0;
    int y = InfoHeight() + ch;
    const int c = width() / 2;
    p.setFont(SmallFont(9));
    for (int i = 1; i <= n && ecg; ++i, y += ch) {
        const QColor col = ToQColor(TcvBaseECGObject::GetChannelColor(i));
        p.setPen(Qt::white);
        for (int x = 1; x < width() - 1; ++x)
            if (x % 3 == 0) p.drawPoint(x, y);
        const int v = DelphiRound(fOwner->VoltageScaleValue(i));
        p.setPen(QPen(col, 1));
        // The pulse height is the channel's voltage scale, the value the graph panel passes to the
        // renderer as pixels per millivolt, so the step shows the current gain.
        const QPoint pulse[] = {{c - 12, y}, {c - 10, y}, {c - 10, y - v}, {c + 2, y - v}, {c + 2, y}, {c + 5, y}};
        p.drawPolyline(pulse, 6);
        // Gain text is drawn only for fewer than 10 channels, and channel titles only for fewer
        // than 3, because more rows leave no room.
        if (n < 10) {
            char gain[16];
            std::snprintf(gain, sizeof gain, "%3.1f", TcvBaseECGObject::GetChannelGain(i));
            const QString text = Fmt("%s %s", ConstText(289), gain);
            p.setPen(Qt::black);
            const QFontMetrics fm(p.font());
            p.drawText(width() - 6 - fm.horizontalAdvance(text), y + 2 + fm.ascent(), text);
        }
        if (n < 3) {
            p.setPen(Qt::black);
            p.drawText(2, y + 2 + QFontMetrics(p.font()).ascent(), QString::fromStdString(TcvBaseECGObject::GetChannelTitle(i)));
        }
    }
    p.setPen(QColor(192, 192, 192));
    p.setBrush(Qt::black);
    for (const auto& r : fChannelSB) {
        if (r.rUpRect.isNull()) continue;
        const QRect u = r.rUpRect, d = r.rDnRect;
        const QPoint up[] = {{u.left(), u.bottom()}, {u.right(), u.bottom()}, {u.center().x(), u.bottom() - 5}};
        const QPoint dn[] = {{d.left(), d.top()}, {d.right(), d.top()}, {d.center().x(), d.top() + 5}};
        p.drawPolygon(up, 3);
        p.drawPolygon(dn, 3);
    }
    // The rate readout appears only once the owner has an average R-R. The heart rate line needs
    // more than 120 px of height and the R-R line more than 190 px.
    if (ecg && fOwner->SingleECG_RR() != 0) {
        p.setPen(Qt::black);
        const QFontMetrics fm(p.font());
        const int w = fm.horizontalAdvance("0000--");
        const int x = 4;
        int ty = InfoHeight() + 3;
        QFont bold = p.font();
        bold.setBold(true);
        if (height() > 120) {
            p.drawText(x, ty + fm.ascent(), QString::fromStdString(ConstText(275)));
            p.setFont(bold);
            p.drawText(x + w, ty + fm.ascent(),
                       QString::number(ecg->ConvertRRtoHR(fOwner->SingleECG_RR(), false)) + " " + QString::fromStdString(ConstText(254)));
            p.setFont(SmallFont(9));
            ty += fm.height();
        }
        if (height() > 190) {
            p.drawText(x, ty + fm.ascent(), "R-R");
            p.setFont(bold);
            p.drawText(x + w, ty + fm.ascent(),
                       QString::number(ecg->ConvertTimeCountToMS(fOwner->SingleECG_RR())) + " " + QString::fromStdString(ConstText(255)));
            p.setFont(SmallFont(9));
            ty += fm.height() + 1;
        }
        p.setPen(QColor(192, 192, 192));
        for (int x2 = 0; x2 < width(); ++x2)
            if (x2 % 3 == 1) p.drawPoint(x2, ty + 1);
    }
}

void ThxSingleECGTitlePanel::mousePressEvent(QMouseEvent* aEvent) {
    if (aEvent->button() != Qt::LeftButton) return;
    const QPoint pt = aEvent->position().toPoint();
    // Each click checks every row. A click outside the arrows does nothing.
    for (int i = 0; i < ChannelCount(); ++i) {
        const auto& r = fChannelSB[static_cast<std::size_t>(i)];
        if (r.rUpRect.contains(pt)) fOwner->IncVoltageScale(i + 1);
        else if (r.rDnRect.contains(pt)) fOwner->DecVoltageScale(i + 1);
    }
}

void ThxSingleECGTitlePanel::mouseMoveEvent(QMouseEvent* aEvent) {
    const QPoint pt = aEvent->position().toPoint();
    bool over = false;
    for (const auto& r : fChannelSB) over = over || r.rUpRect.contains(pt) || r.rDnRect.contains(pt);
    setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

} // namespace corvena
