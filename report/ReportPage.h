#pragma once
#include <cstdint>

class QPainter;

namespace corvena {

class TcvECGObject;
struct TReportContent;

// A page of the report in the pixels of the device it is drawn on.
struct TReportPageGeometry {
    double PPI = 96;
    int32_t Width = 794;
    int32_t Height = 1123;
};

// Draws page aPage's header (page 1: the clinic, the patient's card, the
// recording, the parameters, the diagnosis, the 12-lead table or the
// overview strips; later pages: the patient's name and the recording's
// start) and the footer every page has. Returns the y where strips may
// start. The same routine draws the preview image and the printer page.
int32_t DrawReportPage(QPainter& aPainter, const TReportPageGeometry& aPage, const TReportContent& aContent,
                       const TcvECGObject& aECG, int aPageNumber);

} // namespace corvena
