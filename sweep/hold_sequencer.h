#pragma once
// Holds one duty for a time and watches the fan: a table row per report, a stall said
// the moment it happens, and at the end the speed's drift over the hold.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sweep/plan_runner.h"
#include "sweep/step_plan.h"
#include "sweeptable/measurement_rows.h"

namespace fanbench::sweep {

struct HoldOptions {
    int dutyIndex = 0;                // the duty held, in steps of 5 %
    double seconds = 0;               // for how long, from the first report
    std::uint64_t stallBelowRpm = 1;  // a reading below this is a fan that does not turn
    bool keepGoing = false;           // a stall is counted and the hold goes on
};

using sweeptable::clockText;
using sweeptable::kStallReports;
// The exit status of a hold in which the fan stalled.
inline constexpr int kExitStalled = 3;

// "90s", "45m", "8h" or a sum of them ("1h30m"): seconds, or nothing.
std::optional<double> parseHoldDuration(const std::string& text);

class HoldPlan : public StepPlan {
  public:
    using Seconds = std::function<double()>;         // a steady clock
    using TimeOfDay = std::function<std::string()>;  // the local time, "HH:MM:SS"

    HoldPlan(HoldOptions options, Seconds now, TimeOfDay timeOfDay);
    int firstDuty() const override { return options_.dutyIndex; }
    std::string firstProgress() const override;
    std::string tableHeader() const override { return sweeptable::kHoldHeader; }
    Decision onReport(const protocol::FanReport& report) override;
    // The hold's figures; kExitStalled when the fan stalled.
    std::vector<std::string> findings() const override;
    int exitStatus() const override { return figures().stalls > 0 ? kExitStalled : 0; }

    // What the hold found so far, from the times the table has.
    using Figures = sweeptable::HoldFigures;
    Figures figures() const;

  private:
    const HoldOptions options_;
    Seconds now_;
    TimeOfDay timeOfDay_;
    mutable std::mutex mutex_;  // the receive thread's state, read at the end
    double firstSeconds_ = -1;
    int reports_ = 0;
    sweeptable::HoldWatch watch_;
};

// The hold as its callers make it: its plan in the runner.
class HoldSequencer : public PlanRunner {
  public:
    using Seconds = HoldPlan::Seconds;
    using TimeOfDay = HoldPlan::TimeOfDay;
    using Figures = HoldPlan::Figures;

    HoldSequencer(HoldOptions options, SendCommand send, std::FILE* progress, std::FILE* table,
                  std::function<void()> onFinished, Seconds now = {}, TimeOfDay timeOfDay = {});
    Figures figures() const { return plan_.figures(); }

  private:
    HoldPlan& plan_;
};

}  // namespace fanbench::sweep
