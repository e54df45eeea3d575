#pragma once
// The duty sweep, paced by the tester's reports: every `waitSec` accepted reports (or,
// with settling, once the fan has settled) a table row, and the next duty.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/frame_assembler.h"
#include "sweep/plan_runner.h"
#include "sweep/settle_rule.h"
#include "sweep/step_plan.h"
#include "sweeptable/sweep_table.h"

namespace fanbench::sweep {

inline constexpr int kLastStep = 20;  // 100 %
inline constexpr int kDefaultSettleMax = 30;

// What a sweep measures beyond the plain 0 %..100 % table.
struct SweepOptions {
    bool upDown = false;  // after 100 %, back down 95 %..0 %
    bool stats = false;   // each row also gets min, max and median rpm of its step
    // Each step waits until the fan has settled (see `SettleRule`), averaging at least
    // `waitSec` reports and at most `settleMax`; the row's speed is the settled speed,
    // and it says how many reports the step took and whether it settled.
    bool settle = false;
    int settleMax = kDefaultSettleMax;
};

// The duty indices the sweep commands, in order.
std::vector<int> dutySchedule(const SweepOptions& options);

using sweeptable::Spread;
using sweeptable::TableRow;

// The table's columns for a sweep with `options`: the spread with stats (of the step's
// last WaitSec reports), the settle columns with settle.
sweeptable::TableColumns tableColumns(const SweepOptions& options);

// Min, max and median (of an even count: the two middle values' mean, rounded down).
Spread spreadOf(std::vector<std::uint64_t> values);

// The sweep: each duty of the schedule for `waitSec` accepted reports (or, with settling,
// until the fan has settled), a row each.
class SweepPlan : public StepPlan {
  public:
    SweepPlan(int waitSec, SweepOptions options);
    int firstDuty() const override { return schedule_.front(); }
    std::string firstProgress() const override;
    std::string tableHeader() const override;
    Decision onReport(const protocol::FanReport& report) override;
    // 1 while the first duty is measured, then the step after each row written; past the
    // schedule's end when it is done.
    int step() const { return step_.load(std::memory_order_acquire); }

  private:
    bool stepDone() const;
    TableRow rowOf(const protocol::FanReport& report, std::uint64_t rpm) const;

    const int waitSec_;
    const SweepOptions options_;
    const std::vector<int> schedule_;
    // The current step's last `waitSec` reports (kept for stats only: a step of two
    // billion reports must not keep them all), and how many it has had.
    std::deque<std::uint64_t> window_;
    int stepCount_ = 0;
    std::optional<SettleRule> settle_;  // with settling
    std::atomic<int> step_{1};
};

// The sweep as its callers make it: the sweep's plan in the runner.
class SweepSequencer : public PlanRunner {
  public:
    // `progress` gets the progress log, `table` the rows (flushed one by one); see
    // PlanRunner for `input`.
    SweepSequencer(int waitSec, SendCommand send, std::FILE* progress, std::FILE* table,
                   std::function<void()> onFinished = {}, SweepOptions options = {},
                   InputProbe input = {});

    // Both halves of the start, for a caller that has nothing in between.
    void commandFirstDuty() {
        sendFirstDuty();
        announceFirstDuty();
    }
    int step() const { return plan_.step(); }

  private:
    SweepPlan& plan_;
};

}  // namespace fanbench::sweep
