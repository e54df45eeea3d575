#include "simulator/fan_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "simulator/sim_options.h"

namespace fanbench::simulator {
namespace {

TEST(FanModel, AStoppingFanStartsAndStopsAtDifferentDuties) {
    FanModel fan({.kind = FanKind::FourPinStop, .noiseCounts = 0, .stopDuty = 20, .startDuty = 35},
                 1);
    // Duty in 5 % steps, and whether the fan turns after that report.
    const std::vector<std::pair<int, bool>> sequence = {
        {0, false}, {25, false}, {30, false}, {35, true},  {60, true},  {100, true},
        {30, true}, {25, true},  {20, false}, {25, false}, {30, false}, {35, true},
    };
    for (const auto& [percent, turns] : sequence) {
        EXPECT_EQ(fan.tachCount(percent / 5) > 0, turns) << "at " << percent << " %";
    }
}

// The fan without inertia or counter reads as it always has: the kept captures and the
// end-to-end tables rely on these counts.
TEST(FanModel, TheDefaultFansReadAsBefore) {
    const int duties[] = {0, 1, 2, 5, 8, 20, 19, 7, 4, 3, 0, 0, 20};
    const struct {
        FanKind kind;
        std::vector<std::uint64_t> counts;
    } cases[] = {
        {FanKind::FourPin, {20, 26, 29, 39, 47, 79, 76, 46, 34, 31, 19, 20, 79}},
        {FanKind::ThreePin, {2, 6, 5, 6, 0, 79, 2, 6, 1, 1, 0, 2, 79}},
        {FanKind::FourPinStop, {0, 0, 0, 0, 48, 81, 78, 46, 0, 0, 0, 0, 79}},
    };
    for (const auto& c : cases) {
        FanModel fan({.kind = c.kind}, 1);
        std::vector<std::uint64_t> counts;
        for (int duty : duties) counts.push_back(fan.tachCount(duty, 0));
        EXPECT_EQ(counts, c.counts) << static_cast<int>(c.kind);
    }
}

// A counting tester: the pulses of each gate, the fraction of a count carried on. A fan
// at 1005 rpm (33.5 counts) reads 990 and 1020 in turn; its readings' mean is exact.
TEST(FanModel, TheCounterCarriesTheFractionOfACount) {
    for (const double interval : {1.0, 0.5, 0.05}) {
        FanModel fan({.minRpm = 1005, .maxRpm = 1005, .noiseCounts = 0, .tachCounter = true}, 1);
        std::uint64_t sum = 0;
        std::vector<std::uint64_t> first;
        fan.tachCount(10, 0);
        for (int i = 1; i <= 100; ++i) {
            const std::uint64_t count = fan.tachCount(10, i * interval);
            if (first.size() < 4) first.push_back(count);
            sum += count;
        }
        EXPECT_TRUE(first == (std::vector<std::uint64_t>{33, 34, 33, 34}) ||
                    first == (std::vector<std::uint64_t>{34, 33, 34, 33}))
            << interval;
        EXPECT_EQ(sum, 3350u) << interval;
    }
}

// With inertia each reading is the speed's mean over its gate, not its value at the
// report: first order, up and down, and the counts add up to the pulses.
TEST(FanModel, InertiaReadsTheMeanSpeedOfEachGate) {
    const double tau = 2;
    FanModel fan({.noiseCounts = 0, .inertiaSeconds = tau}, 1);
    const double low = fan.steadyRpm(0), high = fan.steadyRpm(20);
    EXPECT_EQ(fan.tachCount(0, 0), static_cast<std::uint64_t>(std::lround(low / 30)));
    fan.drive(20, 0);
    // The speed at t: target - gap * e^(-t / tau); its mean over [a, b] in counts.
    const auto meanCounts = [&](double target, double gap, double a, double b) {
        const double integral =
            (b - a) * target - gap * tau * (std::exp(-a / tau) - std::exp(-b / tau));
        return integral / (b - a) / 30;
    };
    double pulses = 0, counted = 0;
    for (int i = 1; i <= 10; ++i) {
        const double count = static_cast<double>(fan.tachCount(20, i));
        const double expected = meanCounts(high, high - low, i - 1, i);
        EXPECT_NEAR(count, expected, 1) << "report " << i;
        pulses += expected;
        counted += count;
        if (i == 2) {
            EXPECT_LT(count * 30, high - 0.3 * (high - low)) << "a gate mean lags";
        }
    }
    EXPECT_NEAR(counted, pulses, 1);
    // And down again, the same way: two time constants in, still well above the speed.
    fan.drive(0, 10);
    fan.tachCount(0, 11);
    const double down = static_cast<double>(fan.tachCount(0, 14)) * 30;
    EXPECT_GT(down, low + 0.1 * (high - low));
    EXPECT_LT(down, low + 0.35 * (high - low));

    // A stopping fan with inertia starts from rest and stops in time too.
    FanModel stopping({.kind = FanKind::FourPinStop, .noiseCounts = 0, .inertiaSeconds = 2}, 1);
    EXPECT_EQ(stopping.tachCount(20, 0), 0u);
    EXPECT_GT(stopping.tachCount(20, 2), 0u);
    EXPECT_GT(stopping.tachCount(0, 2.1), 0u) << "stopping takes time too";
}

// A fan with a speed controller swings past its new speed by about the overshoot asked
// for, then settles on it.
TEST(FanModel, AnOvershootingFanSwingsPastAndSettles) {
    for (const int overshoot : {10, 25, 40}) {
        FanModel fan({.noiseCounts = 0, .inertiaSeconds = 2, .overshootPercent = overshoot}, 1);
        const double low = fan.steadyRpm(0), high = fan.steadyRpm(20);
        fan.tachCount(0, 0);
        fan.drive(20, 0);
        double peak = 0, last = 0;
        for (int i = 1; i <= 400; ++i) {
            last = static_cast<double>(fan.tachCount(20, i * 0.1)) * 30;
            peak = std::max(peak, last);
        }
        // Readings of 0.1 s: a count is 300 rpm wide there.
        EXPECT_NEAR(peak - high, (high - low) * overshoot / 100.0, 300) << overshoot;
        EXPECT_GT(peak, high) << overshoot;
        EXPECT_NEAR(last, high, 300) << overshoot;
    }
}

// A fan whose rotor locks at random: seeded, about as often as asked, each stall as long
// as --recover-after; without it the first stall stays. A given stall time and the random
// one are the two ways, not both.
TEST(FanModel, RandomStallsAreSeededAndLastTheirTime) {
    const auto stalls = [](FanSpec fanSpec, std::uint32_t seed, double seconds) {
        FanModel fan(fanSpec, seed);
        std::vector<double> starts;
        bool stalled = false;
        int zeroReports = 0;
        for (double t = 0; t < seconds; t += 0.1) {
            const bool now = fan.tachCount(12, t) == 0;
            zeroReports += now;
            if (now && !stalled) starts.push_back(t);
            stalled = now;
        }
        return std::pair{starts, zeroReports};
    };
    FanSpec stalling;
    stalling.noiseCounts = 0;
    stalling.stallEverySeconds = 20;
    stalling.recoverAfterSeconds = 2;
    const auto [starts, zeros] = stalls(stalling, 7, 2000);
    EXPECT_GT(starts.size(), 60u);  // about 2000 / 22
    EXPECT_LT(starts.size(), 130u);
    EXPECT_NEAR(static_cast<double>(zeros) / static_cast<double>(starts.size()), 20, 1.5)
        << "each 2 s, 20 reports";
    EXPECT_EQ(stalls(stalling, 7, 2000).first, starts) << "the same seed, the same stalls";
    EXPECT_NE(stalls(stalling, 8, 2000).first, starts);

    stalling.recoverAfterSeconds = 0;
    const auto [once, stuck] = stalls(stalling, 7, 2000);
    ASSERT_EQ(once.size(), 1u) << "no recovery: the first stall stays";
    EXPECT_EQ(once.front(), starts.front());

    std::string error;
    EXPECT_FALSE(parseSimOptions(
        std::vector<const char*>{"--stall-every", "60", "--stall-after", "5"}, error));
    EXPECT_FALSE(parseSimOptions(std::vector<const char*>{"--stall-every", "0.5"}, error));
    EXPECT_TRUE(parseSimOptions(
        std::vector<const char*>{"--stall-every", "60", "--recover-after", "3"}, error));
}

TEST(FanModel, StopAndStartDutyOptions) {
    const struct {
        std::vector<const char*> args;
        std::string error;  // empty: accepted
    } cases[] = {
        {{"--fan", "4pin-stop", "--stop-duty", "10", "--start-duty", "50"}, ""},
        {{"--fan", "4pin-stop", "--stop-duty", "35", "--start-duty", "35"},
         "--stop-duty must be below --start-duty, and --start-duty at most 100"},
        {{"--start-duty", "105"},
         "--stop-duty must be below --start-duty, and --start-duty at most 100"},
        {{"--fan", "5pin"}, "--fan takes 4pin, 3pin or 4pin-stop"},
        {{"--inertia", "2.5"}, ""},
        {{"--inertia", "-1"}, "--inertia takes seconds from 0 to 3600, not -1"},
        {{"--inertia", "x"}, "--inertia takes seconds from 0 to 3600, not x"},
        {{"--inertia", "2", "--overshoot", "25", "--tach-counter"}, ""},
        {{"--overshoot", "25"},
         "--overshoot takes a percentage from 0 to 90 and goes with --inertia"},
        {{"--inertia", "1", "--overshoot", "95"},
         "--overshoot takes a percentage from 0 to 90 and goes with --inertia"},
        {{"--replay", "a.cap", "--host-wait", "800"}, ""},
        {{"--replay", "a.cap", "--host-wait", "0"}, "bad value for --host-wait: 0"},
        {{"--host-wait", "800"}, "--speed, --expect and --host-wait go with --replay"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto options = parseSimOptions(c.args, error);
        EXPECT_EQ(options.has_value(), c.error.empty()) << c.args[1];
        EXPECT_EQ(error, c.error);
    }
    std::string error;
    EXPECT_EQ(parseSimOptions(std::vector<const char*>{"--replay", "a.cap"}, error)->hostWaitMs,
              5000);
}

}  // namespace
}  // namespace fanbench::simulator
