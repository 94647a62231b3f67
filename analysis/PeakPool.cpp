#include "analysis/PeakPool.h"

#include <algorithm>
#include <cstdint>

#include "util/cvError.h"

namespace corvena {

ThxPeakList::ThxPeakList(int32_t aPoolCount)
    : fCells(static_cast<std::size_t>(std::max<int32_t>(0, aPoolCount)), Cell{0, ThxDetPeakRec{}})
{
    fList.reserve(fCells.size());
    for (auto& c : fCells) fList.push_back(&c);
}

ThxPeakList::Cell* ThxPeakList::CellOf(const ThxDetPeakRec* aRec) const
{
    // Records live inside the contiguous cell array; find the cell by
    // address so that a foreign pointer is recognised instead of trusted.
    if (fCells.empty()) return nullptr;
    auto p = reinterpret_cast<std::uintptr_t>(aRec);
    auto base = reinterpret_cast<std::uintptr_t>(&fCells.front().fRec);
    if (p < base) return nullptr;
    std::uintptr_t ofs = p - base;
    if (ofs % sizeof(Cell) != 0) return nullptr;
    std::size_t idx = ofs / sizeof(Cell);
    if (idx >= fCells.size()) return nullptr;
    return const_cast<Cell*>(&fCells[idx]);
}

PhxDetPeakRec ThxPeakList::GetFreeRec()
{
    const int32_t n = Count();
    ++fUsedID;
    if (fUsedID >= n - 1) {
        // Compaction: cells in use first, then scan for the first free one.
        std::stable_partition(fList.begin(), fList.end(), [](const Cell* c) { return c->fInUse != 0; });
        fUsedID = 0;
        while (fUsedID < n && fList[static_cast<std::size_t>(fUsedID)]->fInUse) ++fUsedID;
    }
    if (fUsedID >= n - 1) throw EcvError("ThxPeakList.GetFreeRec: no free recs");
    Cell* c = fList[static_cast<std::size_t>(fUsedID)];
    if (c->fInUse || c->fRec.rPredPeak || c->fRec.rNextPeak)
        throw EcvError("ThxPeakList.GetFreeRec: rec already used");
    c->fInUse = 1;
    if (++fInUseCount > fHighWater) fHighWater = fInUseCount;
    return &c->fRec;
}

void ThxPeakList::ReleaseRec(PhxDetPeakRec aRec)
{
    if (!aRec) return;
    Cell* c = CellOf(aRec);
    // A second release (or a foreign pointer) is ignored rather than raised:
    // the cell is already zeroed and free, and aborting an analysis for it
    // would lose the beats found so far.
    if (!c || !c->fInUse) return;
    c->fRec = ThxDetPeakRec{};
    c->fInUse = 0;
    --fInUseCount;
}

int32_t ThxPeakList::UsedLevel() const
{
    int32_t n = 0;
    for (const auto& c : fCells) n += c.fInUse ? 1 : 0;
    return n;
}

bool ThxPeakList::IsUsed(const ThxDetPeakRec* aRec) const
{
    const Cell* c = aRec ? CellOf(aRec) : nullptr;
    return c && c->fInUse;
}

} // namespace corvena
