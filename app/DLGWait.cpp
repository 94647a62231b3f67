/*
 * Shows a frameless, always-on-top wait box whose progress bar starts as a busy indicator and
 * turns into a kilobyte-scaled bar once MyProgress announces a size. Cancel only raises a flag, so
 * the caller polls Cancelled while waiting and clears it with ResetCancel before the next wait.
 * SetStep changes the second label.
 */
#include "app/DLGWait.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvena {

TDLGWait::TDLGWait(QWidget* aParent) : QDialog(aParent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("DLGWait");
    setWindowTitle("Please wait");
    setFixedWidth(360);
    auto* frame = new QVBoxLayout(this);
    // The window has no frame, so the style sheet draws its border.
    setStyleSheet("corvena--TDLGWait { border: 1px solid #7a8ca8; background: palette(window); }");
    fLabel = new QLabel("Download...", this);
    fLabel->setObjectName("DownloadLabel");
    fStep = new QLabel(this);
    fStep->setObjectName("LStep");
    fBar = new QProgressBar(this);
    fBar->setObjectName("ProgressBar");
    // A 0..0 range shows a busy indicator until a size is known.
    fBar->setRange(0, 0);
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setObjectName("CancelBtn");
    // The box stays open; the waiting code decides what to do once it sees the flag.
    connect(cancel, &QPushButton::clicked, this, [this] { fCancelled = true; });
    frame->addWidget(fLabel);
    frame->addWidget(fStep);
    frame->addWidget(fBar);
    frame->addWidget(cancel, 0, Qt::AlignRight);
}

void TDLGWait::MyProgress(int aKind, int64_t aValue) {
    // The bar counts kilobytes so that files beyond 2 GB fit its int range.
    if (aKind == 0) {
        fMax = aValue;
        // The +1 keeps a file under 1 KB from giving a 0..0 busy range. For example, 500 bytes
        // gives 0..1, and 3 GB gives 0..3145729. A size of 0 or less leaves the busy indicator on.
        fBar->setRange(0, aValue > 0 ? static_cast<int>(aValue / 1024 + 1) : 0);
        fBar->setValue(0);
    } else if (fMax > 0) {
        // Ignored while no positive size has been announced.
        fBar->setValue(static_cast<int>(aValue / 1024));
    }
}

void TDLGWait::SetStep(const QString& aText) { fStep->setText(aText); }

} // namespace corvena
