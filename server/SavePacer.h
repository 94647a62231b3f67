#pragma once
#include <chrono>

namespace corvena {

// When a download run writes the database again. Each record's summary
// values are saved as soon as it is done, unless saving the database has
// become dear (a clinic of many thousand records): then the records done
// are saved together, often enough that saving takes at most about a fifth
// of the run. A run killed between two saves loses no analysis: the next
// run reads the values back from the beat files written before.
class TSavePacer {
public:
    using Clock = std::chrono::steady_clock;

    explicit TSavePacer(Clock::time_point aStart) : fLastSaveEnd(aStart) {}

    // Whether values waiting at aNow should be saved now.
    bool Due(Clock::time_point aNow) const { return aNow - fLastSaveEnd >= kWorkPerSave * fLastSaveCost; }
    // A save ran from aStart to aEnd.
    void Saved(Clock::time_point aStart, Clock::time_point aEnd) {
        fLastSaveCost = aEnd - aStart;
        fLastSaveEnd = aEnd;
    }

    // Time spent on other work between two saves, per unit of saving.
    static constexpr int kWorkPerSave = 4;

private:
    Clock::time_point fLastSaveEnd;
    Clock::duration fLastSaveCost{0};
};

} // namespace corvena
