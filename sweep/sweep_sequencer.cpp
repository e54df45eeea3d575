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

std::string tableHeader(const SweepOptions& options) {
    return options.stats ? "Duty(%)\tSpeed(rpm)\tMin(rpm)\tMax(rpm)\tMedian(rpm)"
                         : "Duty(%)\tSpeed(rpm)";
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
                               std::function<void()> onFinished, SweepOptions options)
    : waitSec_(waitSec),
      options_(options),
      schedule_(dutySchedule(options)),
      send_(std::move(send)),
      onFinished_(std::move(onFinished)),
      progress_(progress),
      table_(table) {
    startGate_.lock();
    gateHeld_ = true;
}

SweepSequencer::~SweepSequencer() {
    if (gateHeld_) startGate_.unlock();
}

void SweepSequencer::commandDuty(int dutyIndex) {
    send_(protocol::dutyCommand(static_cast<std::uint8_t>(dutyIndex)));
}

void SweepSequencer::printDutyCommand(int dutyIndex) {
    std::fprintf(progress_, "Set Duty %3d%% ", dutyIndex * 5);
    std::fflush(progress_);
}

bool SweepSequencer::writeRow(const protocol::FanReport& report, std::uint64_t rpm) {
    const int duty = protocol::dutyIndexToPercent(report.dutyIndex);
    if (!options_.stats) return std::fprintf(table_, "%d\t%" PRIu64 "\n", duty, rpm) >= 0;
    const Spread spread = spreadOf(std::move(stepRpms_));
    stepRpms_.clear();
    return std::fprintf(table_, "%d\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64 "\n", duty,
                        rpm, spread.min, spread.max, spread.median) >= 0;
}

void SweepSequencer::commandFirstDuty() {
    commandDuty(schedule_.front());
    printDutyCommand(schedule_.front());
    step_.store(1, std::memory_order_release);
    if (gateHeld_) {
        gateHeld_ = false;
        startGate_.unlock();
    }
}

void SweepSequencer::onFrame(protocol::FrameView frame) {
    std::lock_guard gate(startGate_);
    reportsAccepted_.fetch_add(1, std::memory_order_release);
    if (tableError() != 0) return;  // the sweep is over: its table cannot be written
    const protocol::FanReport report = protocol::decodeReport(frame);
    const std::uint64_t rpm = protocol::tachCountToRpm(report.tachCount);
    if (options_.stats) stepRpms_.push_back(rpm);
    const bool measured = reportCounter_.fetch_add(1, std::memory_order_relaxed) + 1 >= waitSec_;

    // The fan gets its next duty before anything is printed: a slow terminal then does
    // not delay the step, and while the output is blocked (Ctrl-S, a full pipe) the
    // reports that pile up are already those of the new duty.
    const int step = step_.load(std::memory_order_relaxed);
    const int steps = static_cast<int>(schedule_.size());
    if (measured && step < steps) commandDuty(schedule_[static_cast<std::size_t>(step)]);

    std::fputs("*", progress_);
    std::fflush(progress_);
    if (!measured) return;
    std::fprintf(progress_, " %" PRIu64 "rpm\n", rpm);
    std::fflush(progress_);
    errno = 0;
    if (!writeRow(report, rpm) || std::fflush(table_) != 0) {
        tableError_.store(errno != 0 ? errno : EIO, std::memory_order_release);
        if (onFinished_) onFinished_();
        return;
    }

    if (step < steps) printDutyCommand(schedule_[static_cast<std::size_t>(step)]);
    step_.store(step + 1, std::memory_order_release);
    reportCounter_.store(0, std::memory_order_relaxed);
    if (step == steps && onFinished_) onFinished_();
}

}  // namespace fanbench::sweep
