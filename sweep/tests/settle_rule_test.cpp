#include "sweep/settle_rule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

#include "simulator/fan_model.h"

namespace fanbench::sweep {
namespace {

struct Fan {
    const char* name;
    double timeConstant;  // reports
    int noiseCounts;
    int overshootPercent;
};

std::ostream& operator<<(std::ostream& out, const Fan& fan) {
    return out << fan.name;
}

struct SweepResult {
    double worstSettledRpm = 0;  // largest |settled row - steady speed|
    int unsettled = 0;
    int rows = 0;
    int fewestReports = 1 << 30;  // of a settled row
};

// An up/down sweep of the simulated fan with its tach counter, one report a second, fed
// straight into the rule; the duty changes just after a report, as Dutyramp sends it.
SweepResult sweep(const Fan& fan, int leastReports, int mostReports, unsigned seed,
                  int minRpm = 600, int maxRpm = 2400) {
    simulator::FanModel model({.minRpm = minRpm,
                               .maxRpm = maxRpm,
                               .noiseCounts = fan.noiseCounts,
                               .inertiaSeconds = fan.timeConstant,
                               .overshootPercent = fan.overshootPercent,
                               .tachCounter = true},
                              seed);
    SettleRule rule(leastReports, mostReports);
    std::vector<int> duties;
    for (int d = 0; d <= 20; ++d) duties.push_back(d);
    for (int d = 19; d >= 0; --d) duties.push_back(d);
    double t = 0;
    model.tachCount(0, t);
    SweepResult result;
    for (const int duty : duties) {
        model.drive(duty, t + 0.01);
        rule.nextStep();
        int reports = 0;
        do {
            t += 1;
            ++reports;
            rule.add(model.tachCount(duty, t) * 30);
        } while (!rule.done());
        ++result.rows;
        if (!rule.settled()) {
            ++result.unsettled;
            continue;
        }
        result.fewestReports = std::min(result.fewestReports, reports);
        result.worstSettledRpm =
            std::max(result.worstSettledRpm,
                     std::fabs(static_cast<double>(rule.speed()) - model.steadyRpm(duty)));
    }
    return result;
}

class SettleRuleFans : public testing::TestWithParam<Fan> {};

// A row the rule calls settled is within a tach count (30 rpm) of the fan's steady speed,
// up and down, for any fan whose time constant is up to half the limit; a first-order
// fan without noise within 20 rpm. A fan up to an eighth of the limit settles at every
// step when its readings carry no noise.
TEST_P(SettleRuleFans, SettledRowsAreAtTheSteadySpeed) {
    const Fan& fan = GetParam();
    for (unsigned seed = 1; seed <= 2; ++seed) {
        const SweepResult r = sweep(fan, 3, 30, seed);
        EXPECT_LE(r.worstSettledRpm, 30) << "seed " << seed;
        if (fan.noiseCounts == 0 && fan.overshootPercent == 0) {
            EXPECT_LE(r.worstSettledRpm, 20) << "seed " << seed;
        }
        if (fan.timeConstant <= 30 / 8.0 && fan.noiseCounts == 0) {
            EXPECT_EQ(r.unsettled, 0) << "seed " << seed;
        }
        EXPECT_EQ(r.rows, 41);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettleRuleFans,
    testing::Values(Fan{"quick", 0.5, 0, 0}, Fan{"quick_noisy", 0.5, 1, 0},
                    Fan{"two_reports", 2, 0, 0}, Fan{"two_reports_noisy", 2, 1, 0},
                    Fan{"eighth_of_the_limit", 3.75, 0, 0},
                    Fan{"eighth_of_the_limit_noisy", 3.75, 1, 0}, Fan{"eight_reports", 8, 0, 0},
                    Fan{"half_the_limit", 15, 0, 0}, Fan{"half_the_limit_noisy", 15, 1, 0},
                    Fan{"overshoot_quick", 1, 0, 25}, Fan{"overshoot_four", 4, 1, 25},
                    Fan{"overshoot_half_the_limit", 15, 0, 25},
                    Fan{"overshoot_half_the_limit_noisy", 15, 1, 40}),
    [](const testing::TestParamInfo<Fan>& fan) { return std::string(fan.param.name); });

// Big steps: a fan of 1000..6000 rpm changes by up to 400 rpm a step.
TEST(SettleRule, BigStepsOfAFastFan) {
    for (const double tau : {1.0, 4.0, 15.0}) {
        const SweepResult r = sweep({"big", tau, 0, 0}, 3, 30, 1, 1000, 6000);
        EXPECT_LE(r.worstSettledRpm, 20) << tau;
    }
}

// A short WaitSec does not make the rule weaker: it is the fewest reports a step
// averages, never how little evidence is enough.
TEST(SettleRule, LeastReportsIsAFloorNotTheEvidence) {
    for (const int least : {1, 2, 8}) {
        const SweepResult r = sweep({"noisy", 2, 1, 0}, least, 30, 3);
        EXPECT_LE(r.worstSettledRpm, 30) << least;
        EXPECT_GE(r.fewestReports, std::max(least, 6)) << least;
    }
}

// Readings still on their way at the limit are not settled; readings of a fan that was
// there at once are, at their mean.
TEST(SettleRule, StillRisingAtTheLimitIsNotSettled) {
    SettleRule rule(3, 12);
    for (int i = 0; i < 12; ++i) rule.add(900 + 15 * static_cast<std::uint64_t>(i));
    EXPECT_TRUE(rule.done());
    EXPECT_FALSE(rule.settled());
    EXPECT_EQ(rule.speed(), 1050u) << "not settled: the mean of the last three";

    // The first step of a sweep has no steps before to learn the fan from: a slow fan
    // is only ruled out by many flat readings.
    SettleRule flat(3, 30);
    for (int i = 0; i < 30; ++i) flat.add(i % 2 == 0 ? 990 : 1020);
    flat.nextStep();
    for (int i = 0; !flat.done(); ++i) flat.add(i % 2 == 0 ? 990 : 1020);
    ASSERT_TRUE(flat.settled()) << flat.count();
    EXPECT_NEAR(static_cast<double>(flat.speed()), 1005, 5);
}

// A step's readings of another duty (a tester still showing the old one) are forgotten.
TEST(SettleRule, RestartForgetsTheStep) {
    SettleRule rule(3, 30);
    for (int i = 0; i < 5; ++i) rule.add(3000);
    rule.restart();
    EXPECT_EQ(rule.count(), 0u);
    EXPECT_FALSE(rule.settled());
    EXPECT_EQ(rule.speed(), 0u);
}

}  // namespace
}  // namespace fanbench::sweep
