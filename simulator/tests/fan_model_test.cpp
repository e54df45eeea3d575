#include "simulator/fan_model.h"

#include <gtest/gtest.h>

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
    };
    for (const auto& c : cases) {
        std::string error;
        const auto options = parseSimOptions(c.args, error);
        EXPECT_EQ(options.has_value(), c.error.empty()) << c.args[1];
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
}  // namespace fanbench::simulator
