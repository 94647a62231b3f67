#pragma once
#include <cstdint>
#include <vector>

class QPrinter;

namespace corvena {

class TcvECGObject;
struct TReportContent;

// A4, portrait, coordinates from the paper's edge: the report's margins
// are its own.
void PrepareReportPrinter(QPrinter& aPrinter);

// Prints the report on aPrinter: page 1's header, then the strips aStrips
// (strip numbers from 0, in order), each titled "Интервал n" and drawn at
// the printer's resolution with aScale and aRate; a strip covers the same
// time counts as in the preview at that rate. Later pages carry their own
// header; every page its footer. The document is ended also when drawing
// fails, and the error then propagates.
void PrintReport(QPrinter& aPrinter, const TcvECGObject& aECG, const TReportContent& aContent,
                 const std::vector<int32_t>& aStrips, double aScale, double aRate);

} // namespace corvena
