/*
 * A float list with index-checked access, a mean, a sample standard deviation and two outlier
 * filters. Sifting recomputes AVG and GetSDeviation after each Delete. TSR filters the list once,
 * in a single pass. Mean ranks the values without changing them and records the chosen index in
 * fCount_mean.
 */
#include "analysis/ValueList.h"

#include <algorithm>
#include <cmath>

#include "util/cvError.h"

namespace corvena {

int32_t TSingleList::Add(float aValue) {
    fSingleList.push_back(aValue);
    // Add always appends, so the new value's index is the old count.
    return Count() - 1;
}

void TSingleList::Delete(int32_t aIndex) {
    if (aIndex < 0 || aIndex >= Count()) throw EcvError("TSingleList: index out of range");
    fSingleList.erase(fSingleList.begin() + aIndex);
}

void TSingleList::Clear() { fSingleList.clear(); }

float TSingleList::Items(int32_t aIndex) const {
    if (aIndex < 0 || aIndex >= Count()) throw EcvError("TSingleList: index out of range");
    return fSingleList[static_cast<std::size_t>(aIndex)];
}

void TSingleList::SetItems(int32_t aIndex, float aValue) {
    if (aIndex < 0 || aIndex >= Count()) throw EcvError("TSingleList: index out of range");
    fSingleList[static_cast<std::size_t>(aIndex)] = aValue;
}

float TSingleList::AVG() const {
    if (fSingleList.empty()) return 0.0f;
    float sum = 0.0f;
    for (float v : fSingleList) sum += v;
    return sum / static_cast<float>(Count());
}

float TSingleList::GetSDeviation(float aAVG) const {
    // A single value has no spread; dividing by Count - 1 = 0 would give NaN.
    if (Count() < 2) return 0.0f;
    float sum = 0.0f;
    for (float v : fSingleList) {
        float d = v - aAVG;
        sum += d * d;
    }
    // The division by n - 1 is done in float, and only the square root in double. For values 1 and
    // 3 around 2: the sum is 2, divided by 1, giving sqrt 2 ≈ 1.414.
    return static_cast<float>(std::sqrt(static_cast<double>(sum / static_cast<float>(Count() - 1))));
}

int32_t TSingleList::IndexofMin() const {
    int32_t best = -1;
    for (int32_t i = 0; i < Count(); ++i)
        if (best < 0 || fSingleList[static_cast<std::size_t>(i)] < fSingleList[static_cast<std::size_t>(best)]) best = i;
    return best;
}

int32_t TSingleList::IndexofMax() const {
    int32_t best = -1;
    for (int32_t i = 0; i < Count(); ++i)
        if (best < 0 || fSingleList[static_cast<std::size_t>(i)] > fSingleList[static_cast<std::size_t>(best)]) best = i;
    return best;
}

float TSingleList::Mean() {
    if (Count() <= 1) return 0.0f;
    // For Count 5: 5 div 2 = 2, so the second largest is returned. For Count 10 it is the fifth.
    // For Count 2 or 3 it is the second largest.
    int32_t rounds = std::max<int32_t>(2, Count() / 2);
    // Each round takes the first largest value not yet taken. Taken values
    // are flagged rather than negated in place, so negative values (heart
    // axis, Q and S amplitudes) keep their sign and are ranked correctly.
    std::vector<bool> taken(fSingleList.size(), false);
    float result = 0.0f;
    for (int32_t r = 0; r < rounds; ++r) {
        int32_t pos = -1;
        for (int32_t i = 0; i < Count(); ++i) {
            if (taken[static_cast<std::size_t>(i)]) continue;
            if (pos < 0 || fSingleList[static_cast<std::size_t>(i)] > fSingleList[static_cast<std::size_t>(pos)]) pos = i;
        }
        // rounds never exceeds Count when Count >= 2, so an untaken value always remains and pos
        // is never -1 here.
        taken[static_cast<std::size_t>(pos)] = true;
        result = fSingleList[static_cast<std::size_t>(pos)];
        fCount_mean = pos;
    }
    return result;
}

void TSingleList::Sifting() {
    while (Count() >= 3) {
        float m = AVG();
        float s = GetSDeviation(m);
        // When all values are equal there is no spread, so nothing can be an outlier.
        if (s == 0.0f) return;
        int32_t iMin = IndexofMin();
        int32_t iMax = IndexofMax();
        float dmin = (m - fSingleList[static_cast<std::size_t>(iMin)]) / s;
        float dmax = (fSingleList[static_cast<std::size_t>(iMax)] - m) / s;
        double limit = Count() < 40 ? 2.4 : 3.0;
        // For 0, 0, 0, 0, 10: the mean is 2, the deviation is sqrt(80/4) ≈ 4.47, and dmax ≈ 1.79 <
        // 2.4, so nothing is removed.
        if (!(dmin > limit || dmax > limit)) return;
        // On a tie, the minimum is deleted.
        Delete(dmin >= dmax ? iMin : iMax);
    }
}

void TSingleList::TSR() {
    float m = AVG();
    float s = SDeviation();
    double lo = static_cast<double>(m) - static_cast<double>(s);
    double hi = static_cast<double>(m) + static_cast<double>(s);
    std::vector<float> kept;
    kept.reserve(fSingleList.size());
    for (float v : fSingleList)
        if (!(v < lo || v > hi)) kept.push_back(v);
    fSingleList.swap(kept);
}

} // namespace corvena
