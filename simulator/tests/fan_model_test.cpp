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

TEST(FanModel, InertiaApproachesTheNewSpeedFirstOrderUpAndDown) {
    FanModel fan({.noiseCounts = 0, .inertiaSeconds = 2}, 1);
    const double low = fan.steadyRpm(0), high = fan.steadyRpm(20);
    EXPECT_EQ(fan.tachCount(0, 0), static_cast<std::uint64_t>(std::lround(low / 30)));
    // One time constant after the step up: 63 % of the way; five: within 1 %.
    const double afterOne = high - (high - low) * std::exp(-1.0);
    EXPECT_EQ(fan.tachCount(20, 2), static_cast<std::uint64_t>(std::lround(afterOne / 30)));
    EXPECT_NEAR(static_cast<double>(fan.tachCount(20, 10)) * 30, high, 30);
    // And down again, the same way.
    const double down = static_cast<double>(fan.tachCount(0, 12));
    EXPECT_GT(down * 30.0, low + 0.3 * (high - low));
    EXPECT_LT(down * 30.0, low + 0.4 * (high - low));

    // Without inertia the speed jumps; a stopping fan with inertia starts from rest.
    FanModel jumping({.noiseCounts = 0}, 1);
    jumping.tachCount(0, 0);
    EXPECT_EQ(jumping.tachCount(20, 0.1), static_cast<std::uint64_t>(std::lround(high / 30)));
    FanModel stopping({.kind = FanKind::FourPinStop, .noiseCounts = 0, .inertiaSeconds = 2}, 1);
    EXPECT_EQ(stopping.tachCount(20, 0), 0u);
    EXPECT_GT(stopping.tachCount(20, 2), 0u);
    EXPECT_EQ(stopping.tachCount(0, 2.1) > 0, true) << "stopping takes time too";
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
