/*
 * Checks how TrendModel keeps samples: a gap mark only between two samples and only once, windows
 * by start time, the times where the duty changed, and a capacity limit that drops the oldest
 * samples, marks the new first one as after a gap and skips a too-close sample unless its duty
 * changed.
 */
#include "monitor/core/trend_model.h"

#include <gtest/gtest.h>

namespace fanbench::monitor {
namespace {

TEST(TrendModel, SamplesKeepTheirGapsAndTheWindowStartsWhereAsked) {
    TrendModel model;
    model.gap();  // nothing before it: no gap to keep
    model.add(1, 600, 0);
    model.add(2, 690, 5);
    model.gap();
    model.gap();  // one gap, however often the silence is said
    model.add(9, 700, 5);
    model.add(10, 780, 10);
    const auto all = model.since(0);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_FALSE(all[0].afterGap);
    EXPECT_FALSE(all[1].afterGap);
    EXPECT_TRUE(all[2].afterGap);
    EXPECT_FALSE(all[3].afterGap);
    // since(t) counts from the sample at t: 2, 9 and 10 give three, and 9.5 leaves only 10.
    EXPECT_EQ(model.since(2).size(), 3u);
    EXPECT_EQ(model.since(9.5).size(), 1u);
    // Duty goes from 0 to 5 at 2 and from 5 to 10 at 10; the sample at 9 repeats 5, so it is no
    // change.
    EXPECT_EQ(model.dutyChanges(0), (std::vector<double>{2, 10}));
    EXPECT_EQ(model.dutyChanges(5), (std::vector<double>{10}));
    EXPECT_EQ(model.firstSeconds(), 1);
    EXPECT_EQ(model.lastSeconds(), 10);
}

TEST(TrendModel, TheOldestGoBeyondTheCapacityAndNothingJoinsAcrossThem) {
    TrendModel model;
    const std::uint64_t before = model.version();
    for (std::size_t i = 0; i < TrendModel::kCapacity + 10; ++i)
        model.add(static_cast<double>(i), 600, 0);
    model.add(TrendModel::kCapacity + 9.001, 610, 0);  // faster than the line: dropped
    EXPECT_NE(model.version(), before);
    const auto all = model.since(0);
    ASSERT_EQ(all.size(), TrendModel::kCapacity);
    EXPECT_EQ(all.front().seconds, 10);
    EXPECT_TRUE(all.front().afterGap);
    EXPECT_EQ(all.back().rpm, 600u);
    model.add(TrendModel::kCapacity + 9.002, 620, 5);  // but a duty change always counts
    EXPECT_EQ(model.since(0).back().rpm, 620u);
}

}  // namespace
}  // namespace fanbench::monitor
