#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "analysis/ValueList.h"

using namespace corvena;

namespace {

TSingleList ListOf(std::initializer_list<float> aValues) {
    TSingleList l;
    for (float v : aValues) l.Add(v);
    return l;
}

std::vector<float> Values(const TSingleList& l) {
    std::vector<float> out;
    for (int i = 0; i < l.Count(); ++i) out.push_back(l.Items(i));
    return out;
}

} // namespace

TEST(SingleList, MeanIsTheKthLargest) {
    struct Case { std::vector<float> in; float mean; int pos; };
    const Case cases[] = {
        {{}, 0.0f, 0},
        {{3}, 0.0f, 0},
        {{1, 5}, 1.0f, 0},
        {{1, 2, 3}, 2.0f, 1},
        {{1, 2, 3, 4}, 3.0f, 2},
        {{1, 2, 3, 4, 5, 6, 7}, 5.0f, 4},
        {{7, 1, 7, 2}, 7.0f, 2}, // equal values: the first is taken first
    };
    for (const Case& c : cases) {
        TSingleList l;
        for (float v : c.in) l.Add(v);
        EXPECT_EQ(l.Mean(), c.mean) << c.in.size();
        if (c.in.size() >= 2) {
            EXPECT_EQ(l.Count_mean(), c.pos) << c.in.size();
        }
        EXPECT_EQ(Values(l), c.in) << "values are restored";
    }
}

TEST(SingleList, AverageDeviationAndExtremes) {
    TSingleList empty;
    EXPECT_EQ(empty.AVG(), 0.0f);
    EXPECT_EQ(empty.SDeviation(), 0.0f);
    EXPECT_EQ(empty.IndexofMin(), -1);
    EXPECT_EQ(empty.IndexofMax(), -1);

    TSingleList one = ListOf({4});
    EXPECT_EQ(one.SDeviation(), 0.0f); // no NaN from Count - 1 = 0

    TSingleList l = ListOf({2, 9, 4, 9, 2});
    EXPECT_FLOAT_EQ(l.AVG(), 5.2f);
    EXPECT_FLOAT_EQ(l.SDeviation(), 3.5637059f); // sqrt(50.8 / 4)
    EXPECT_EQ(l.IndexofMin(), 0);
    EXPECT_EQ(l.IndexofMax(), 1);
    EXPECT_FLOAT_EQ(l.GetSDeviation(0.0f), 6.8190908f); // sqrt(186 / 4), around a given centre
}

TEST(SingleList, SiftingRemovesOnlyFarOutliers) {
    struct Case { std::vector<float> in; std::vector<float> out; };
    const Case cases[] = {
        // 100 lies 1.79 standard deviations above the mean: kept.
        {{10, 10, 10, 10, 100}, {10, 10, 10, 10, 100}},
        // 2.85 deviations: removed, then the spread is 0 and sifting stops.
        {{10, 10, 10, 10, 10, 10, 10, 10, 10, 100}, {10, 10, 10, 10, 10, 10, 10, 10, 10}},
        // The low side is removed when it is the farther one.
        {{-100, 10, 10, 10, 10, 10, 10, 10, 10, 10}, {10, 10, 10, 10, 10, 10, 10, 10, 10}},
        // Two values are never sifted.
        {{1, 1000}, {1, 1000}},
    };
    for (const Case& c : cases) {
        TSingleList l;
        for (float v : c.in) l.Add(v);
        l.Sifting();
        EXPECT_EQ(Values(l), c.out);
    }
}

TEST(SingleList, SiftingLimitIsThreeFromFortyValues) {
    // 39 values at 0 and one at x: the outlier sits at about sqrt(39) deviations
    // when alone, so use a spread of ordinary values to land between 2.4 and 3.
    TSingleList l;
    for (int i = 0; i < 39; ++i) l.Add(static_cast<float>(i % 2 == 0 ? 9 : 11));
    l.Add(13.2f);
    // Count 40: mean 10.055, s ~ 1.08, the top lies ~2.91 deviations out: kept under the limit 3.
    l.Sifting();
    EXPECT_EQ(l.Count(), 40);
    l.Delete(0); // 39 values: the limit drops to 2.4 and the top goes
    l.Sifting();
    EXPECT_LT(l.Count(), 39);
}

TEST(SingleList, TsrKeepsOneDeviationAroundTheMean) {
    TSingleList l = ListOf({1, 4, 5, 6, 9});
    // mean 5, s = sqrt(34 / 4) = 2.915
    l.TSR();
    EXPECT_EQ(Values(l), (std::vector<float>{4, 5, 6}));
}

TEST(SingleList, DeleteOutOfRangeThrows) {
    TSingleList l = ListOf({1});
    EXPECT_THROW(l.Delete(1), std::exception);
    EXPECT_THROW(l.Items(-1), std::exception);
}

TEST(SingleList, MeanRanksNegativeValuesWithTheirSign) {
    // Heart axis and Q/S amplitudes are negative; negating taken values in
    // place would hand back +20 here.
    TSingleList l = ListOf({-30, -20, -25});
    EXPECT_EQ(l.Mean(), -25.0f);
    EXPECT_EQ(Values(l), (std::vector<float>{-30, -20, -25}));
    TSingleList mixed = ListOf({-10, 40, 5, 0});
    EXPECT_EQ(mixed.Mean(), 5.0f);
}
