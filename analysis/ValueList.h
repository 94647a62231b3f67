#pragma once
#include <cstdint>
#include <vector>

namespace corvena {

// A list of single-precision values with the statistics the ECG parameters
// and the record summary values are computed with. All arithmetic is in
// float so the figures match those stored by the recorder's software.
class TSingleList {
public:
    int32_t Add(float aValue);
    void Delete(int32_t aIndex);
    void Clear();

    int32_t Count() const { return static_cast<int32_t>(fSingleList.size()); }
    float Items(int32_t aIndex) const;
    void SetItems(int32_t aIndex, float aValue);

    // Arithmetic mean; 0 for an empty list.
    float AVG() const;
    // Sample standard deviation around aAVG; 0 with fewer than two values.
    float GetSDeviation(float aAVG) const;
    float SDeviation() const { return GetSDeviation(AVG()); }
    // Position of the first smallest / largest value; -1 for an empty list.
    int32_t IndexofMin() const;
    int32_t IndexofMax() const;
    // The k-th largest value, k = max(2, Count div 2); 0 for Count <= 1.
    // Values of any sign are ranked as they are and left unchanged.
    float Mean();
    // Position of the value the last Mean returned.
    int32_t Count_mean() const { return fCount_mean; }

    // Removes outliers one by one while one lies beyond 2.4 (3 from 40
    // values on) standard deviations.
    void Sifting();
    // Keeps the values within one standard deviation of the mean.
    void TSR();

private:
    int32_t fCount_mean = 0;
    std::vector<float> fSingleList;
};

} // namespace corvena
