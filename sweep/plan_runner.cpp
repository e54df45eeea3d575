#include "sweep/plan_runner.h"

#include <cstdio>

namespace fanbench::sweep {

std::string stepLabel(const char* word, int percent) {
    char text[48];
    std::snprintf(text, sizeof text, "%s %3d%% ", word, percent);
    return text;
}

PlanRunner::PlanRunner(std::unique_ptr<StepPlan> plan, SendCommand send, std::FILE* progress,
                       std::FILE* table, std::function<void()> onFinished, InputProbe input)
    : plan_(std::move(plan)),
      send_(std::move(send)),
      output_(progress, table),
      onFinished_(std::move(onFinished)),
      input_(std::move(input)) {
    startGate_.lock();
    gateHeld_ = true;
}

PlanRunner::~PlanRunner() {
    if (gateHeld_) startGate_.unlock();
}

void PlanRunner::command(int dutyIndex) {
    // What has arrived by now was sent before the tester could act on this command. (Asked
    // before the write: a tester that answers at once must not have its answer counted.)
    if (input_) staleUntil_ = input_().arrived;
    send_(protocol::dutyCommand(static_cast<std::uint8_t>(dutyIndex)));
}

void PlanRunner::sendFirstDuty() {
    command(plan_->firstDuty());
    started_ = true;
}

void PlanRunner::announceFirstDuty() {
    started_ = true;
    output_.progress(plan_->firstProgress());
    if (gateHeld_) {
        gateHeld_ = false;
        startGate_.unlock();
    }
}

void PlanRunner::onFrame(protocol::FrameView frame) {
    std::lock_guard gate(startGate_);
    reportsAccepted_.fetch_add(1, std::memory_order_release);
    // After the end, or once the table cannot be written, the run is over.
    if (!started_ || finished() || tableError() != 0) return;
    // Waiting already when the last duty went out: measured at another duty.
    if (input_ && input_().fed <= staleUntil_) return;
    carryOut(plan_->onReport(protocol::decodeReport(frame)));
}

void PlanRunner::carryOut(const Decision& d) {
    if (d.commandFirst) command(*d.commandFirst);
    output_.progress(d.progress);
    if (d.row) {
        if (!output_.row(d.row->line)) {
            // Not finished: the run loop says the write error and ends with status 1.
            tableError_.store(output_.error(), std::memory_order_release);
            if (onFinished_) onFinished_();
            return;
        }
        if (observer_) observer_(d.row->stored);
    }
    output_.progress(d.progressAfter);
    if (d.commandAfter) command(*d.commandAfter);
    if (d.finish) {
        finished_.store(true, std::memory_order_release);
        if (onFinished_) onFinished_();
    }
}

int PlanRunner::conclude(std::FILE* progress) {
    const std::vector<std::string> lines = plan_->findings();
    // Nothing to say touches nothing: a progress stream the receive thread still hangs
    // in (Ctrl-S) is not waited for.
    if (!lines.empty()) {
        if (output_.midLine()) std::fputs("\r\n", progress);
        for (const std::string& line : lines) std::fprintf(progress, "%s\r\n", line.c_str());
        std::fflush(progress);
    }
    return plan_->exitStatus();
}

}  // namespace fanbench::sweep
