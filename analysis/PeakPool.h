#pragma once
// Peak records and the fixed pool they come from. The detector links
// thousands of short-lived peaks per minute of signal; taking them from a
// pool allocated once keeps detection free of per-peak allocation.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvena {

// Kind of a peak. The candidate detection uses pnRS to mark candidates that
// fit their channel's rhythm; the other values name the segment of a
// complex a derivative wave belongs to.
enum ThxDetPeakNames : uint8_t {
    pnUnknown = 0,
    pnPQ,
    pnQnQ,
    pnQR,
    pnRS,
    pnRR1,
    pnQS,
    pnSS1,
    pnSj,
    pnST1,
    pnST,
    pnjT1,
    pnRj,
    pnT1T,
    pnTT2
};

struct ThxDetPeakRec;
using PhxDetPeakRec = ThxDetPeakRec*;

// A candidate QRS complex, a run of the detection signal or a derivative
// wave, linked into doubly linked chains ordered by rMaxTimeCount.
struct ThxDetPeakRec {
    PhxDetPeakRec rPredPeak;
    PhxDetPeakRec rNextPeak;
    int32_t rStartEntry;
    int32_t rStartTimeCount;
    int32_t rMaxEntry;
    int32_t rMaxValue;
    int32_t rMaxTimeCount;
    int32_t rFinishEntry;
    int32_t rFinishTimeCount;
    int32_t rLength;
    int32_t rSum;
    int32_t rPP;
    uint16_t rDetChannelMap;
    uint16_t rOnChannelMap;
    ThxDetPeakNames rCode;
};

// Fixed pool of peak records. A pool of N cells serves at most N - 1
// records at a time (the last list position is never handed out).
class ThxPeakList {
public:
    explicit ThxPeakList(int32_t aPoolCount);
    ThxPeakList(const ThxPeakList&) = delete;
    ThxPeakList& operator=(const ThxPeakList&) = delete;

    // Hands out a zeroed free record; throws EcvError
    // "ThxPeakList.GetFreeRec: no free recs" when the pool is exhausted.
    PhxDetPeakRec GetFreeRec();
    // Zeroes the record and marks it free. Null is ignored; a record that
    // is already free, or one that does not belong to this pool, is left
    // as it is (see the .cpp).
    void ReleaseRec(PhxDetPeakRec aRec);

    int32_t Count() const { return static_cast<int32_t>(fList.size()); }
    int32_t UsedLevel() const;
    // Most cells in use at one time since creation.
    int32_t HighWater() const { return fHighWater; }
    // Whether aRec is a record of this pool currently handed out.
    bool IsUsed(const ThxDetPeakRec* aRec) const;

private:
    struct Cell {
        uint8_t fInUse;
        ThxDetPeakRec fRec;
    };
    Cell* CellOf(const ThxDetPeakRec* aRec) const;

    std::vector<Cell> fCells;  // storage; never moves after creation
    std::vector<Cell*> fList;  // one pointer per cell, in allocation-scan order
    int32_t fUsedID = -1;
    int32_t fInUseCount = 0;
    int32_t fHighWater = 0;
};

} // namespace corvena
