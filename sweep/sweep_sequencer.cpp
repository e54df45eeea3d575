#include "sweep/sweep_sequencer.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>

namespace fanbench::sweep {

std::vector<int> dutySchedule(const SweepOptions& options) {
    std::vector<int> steps;
    for (int i = 0; i <= kLastStep; ++i) steps.push_back(i);
    if (options.upDown) {
        for (int i = kLastStep - 1; i >= 0; --i) steps.push_back(i);
    }
    return steps;
}

sweeptable::TableColumns tableColumns(const SweepOptions& options) {
    return {.spread = options.stats, .settle = options.settle};
}

Spread spreadOf(std::vector<std::uint64_t> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    // The mean of the two middle values without overflow, rounded down.
    const std::uint64_t lower = values[(n - 1) / 2], upper = values[n / 2];
    return {values.front(), values.back(), lower + (upper - lower) / 2};
}

SweepPlan::SweepPlan(int waitSec, SweepOptions options)
    : waitSec_(waitSec), options_(options), schedule_(dutySchedule(options)) {
    if (options.settle) settle_.emplace(waitSec, options.settleMax);
}

std::string SweepPlan::firstProgress() const {
    return stepLabel("Set Duty", schedule_.front() * 5);
}

std::string SweepPlan::tableHeader() const {
    return sweeptable::tableHeader(tableColumns(options_));
}

// Whether the current step has its measurement: `waitSec` reports, or with settling,
// a settled fan (or `settleMax` reports in all).
bool SweepPlan::stepDone() const {
    if (!settle_) return stepCount_ >= waitSec_;
    return stepCount_ >= options_.settleMax || settle_->settled();
}

TableRow SweepPlan::rowOf(const protocol::FanReport& report, std::uint64_t rpm) const {
    TableRow row;
    row.duty = protocol::dutyIndexToPercent(report.dutyIndex);
    row.rpm = rpm;
    if (options_.stats) row.spread = spreadOf({window_.begin(), window_.end()});
    if (settle_) {
        row.reports = stepCount_;
        row.settled = settle_->settled();
    }
    return row;
}

Decision SweepPlan::onReport(const protocol::FanReport& report) {
    const int step = step_.load(std::memory_order_relaxed);
    std::uint64_t rpm = protocol::tachCountToRpm(report.tachCount);
    ++stepCount_;
    if (options_.stats) {
        window_.push_back(rpm);
        if (window_.size() > static_cast<std::size_t>(waitSec_)) window_.pop_front();
    }
    const int steps = static_cast<int>(schedule_.size());
    const int commanded = schedule_[static_cast<std::size_t>(step - 1)];
    if (settle_) {
        // A report that still shows another duty says nothing of this one's speed.
        if (report.dutyIndex == commanded) {
            settle_->add(rpm);
        } else {
            settle_->restart();
        }
    }
    Decision d;
    d.progress = "*";
    if (!stepDone()) return d;
    if (settle_ && settle_->count() > 0) rpm = settle_->speed();
    // The fan gets its next duty before anything is printed: a slow terminal then does
    // not delay the step, and while the output is blocked (Ctrl-S, a full pipe) the
    // reports that pile up are already those of the new duty.
    if (step < steps) d.commandFirst = schedule_[static_cast<std::size_t>(step)];
    d.progress += " " + std::to_string(rpm) + "rpm\n";
    const TableRow row = rowOf(report, rpm);
    d.row = RecordedRow{sweeptable::formatTableRow(row, tableColumns(options_)), row};
    if (step < steps)
        d.progressAfter = stepLabel("Set Duty", schedule_[static_cast<std::size_t>(step)] * 5);
    window_.clear();
    stepCount_ = 0;
    if (settle_) settle_->nextStep();
    step_.store(step + 1, std::memory_order_release);
    d.finish = step == steps;
    return d;
}

SweepSequencer::SweepSequencer(int waitSec, SendCommand send, std::FILE* progress, std::FILE* table,
                               std::function<void()> onFinished, SweepOptions options,
                               InputProbe input)
    : PlanRunner(std::make_unique<SweepPlan>(waitSec, options), std::move(send), progress, table,
                 std::move(onFinished), std::move(input)),
      plan_(static_cast<SweepPlan&>(plan())) {}

}  // namespace fanbench::sweep
