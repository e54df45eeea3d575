#include "sweep/sweep_sequencer.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>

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

SweepSequencer::SweepSequencer(int waitSec, SendCommand send, std::FILE* progress, std::FILE* table,
                               std::function<void()> onFinished, SweepOptions options,
                               InputProbe input)
    : waitSec_(waitSec),
      options_(options),
      schedule_(dutySchedule(options)),
      send_(std::move(send)),
      onFinished_(std::move(onFinished)),
      progress_(progress),
      table_(table),
      input_(std::move(input)),
      keepWindow_(options.stats) {
    if (options.settle) settle_.emplace(waitSec, options.settleMax);
    startGate_.lock();
    gateHeld_ = true;
}

SweepSequencer::~SweepSequencer() {
    if (gateHeld_) startGate_.unlock();
}

void SweepSequencer::commandDuty(int dutyIndex) {
    // What has arrived by now was sent before the tester could act on this command. (Asked
    // before the write: a tester that answers at once must not have its answer counted.)
    if (input_) staleUntil_ = input_().arrived;
    send_(protocol::dutyCommand(static_cast<std::uint8_t>(dutyIndex)));
}

void SweepSequencer::printDutyCommand(int dutyIndex) {
    std::fprintf(progress_, "Set Duty %3d%% ", dutyIndex * 5);
    std::fflush(progress_);
}

std::vector<std::uint64_t> SweepSequencer::lastRpms() const {
    return {window_.begin(), window_.end()};
}

// Whether the current step has its measurement: `waitSec` reports, or with settling,
// a settled fan (or `settleMax` reports in all).
bool SweepSequencer::stepDone() const {
    if (!settle_) return stepCount_ >= waitSec_;
    return stepCount_ >= options_.settleMax || settle_->settled();
}

TableRow SweepSequencer::rowOf(const protocol::FanReport& report, std::uint64_t rpm) const {
    TableRow row;
    row.duty = protocol::dutyIndexToPercent(report.dutyIndex);
    row.rpm = rpm;
    if (options_.stats) row.spread = spreadOf(lastRpms());
    if (settle_) {
        row.reports = stepCount_;
        row.settled = settle_->settled();
    }
    return row;
}

void SweepSequencer::sendFirstDuty() {
    commandDuty(schedule_.front());
    step_.store(1, std::memory_order_release);
}

void SweepSequencer::announceFirstDuty() {
    printDutyCommand(schedule_.front());
    if (gateHeld_) {
        gateHeld_ = false;
        startGate_.unlock();
    }
}

void SweepSequencer::onFrame(protocol::FrameView frame) {
    std::lock_guard gate(startGate_);
    reportsAccepted_.fetch_add(1, std::memory_order_release);
    // After the last row, or once the table cannot be written, the sweep is over.
    const int step = step_.load(std::memory_order_relaxed);
    if (step == 0 || finished() || tableError() != 0) return;
    // Waiting already when this step's duty went out: measured at another duty.
    if (input_ && input_().fed <= staleUntil_) return;
    const protocol::FanReport report = protocol::decodeReport(frame);
    std::uint64_t rpm = protocol::tachCountToRpm(report.tachCount);
    ++stepCount_;
    if (keepWindow_) {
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
    const bool measured = stepDone();
    if (measured && settle_ && settle_->count() > 0) rpm = settle_->speed();

    // The fan gets its next duty before anything is printed: a slow terminal then does
    // not delay the step, and while the output is blocked (Ctrl-S, a full pipe) the
    // reports that pile up are already those of the new duty.
    if (measured && step < steps) commandDuty(schedule_[static_cast<std::size_t>(step)]);

    std::fputs("*", progress_);
    std::fflush(progress_);
    if (!measured) return;
    std::fprintf(progress_, " %" PRIu64 "rpm\n", rpm);
    std::fflush(progress_);
    errno = 0;
    const TableRow row = rowOf(report, rpm);
    if (std::fprintf(table_, "%s\n",
                     sweeptable::formatTableRow(row, tableColumns(options_)).c_str()) < 0 ||
        std::fflush(table_) != 0) {
        tableError_.store(errno != 0 ? errno : EIO, std::memory_order_release);
        if (onFinished_) onFinished_();
        return;
    }
    if (rowObserver_) rowObserver_(row);

    if (step < steps) printDutyCommand(schedule_[static_cast<std::size_t>(step)]);
    window_.clear();
    stepCount_ = 0;
    if (settle_) settle_->nextStep();
    step_.store(step + 1, std::memory_order_release);
    if (step == steps && onFinished_) onFinished_();
}

}  // namespace fanbench::sweep
