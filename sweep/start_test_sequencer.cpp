#include "sweep/start_test_sequencer.h"

#include <algorithm>
#include <cerrno>

#include "protocol/report.h"

namespace fanbench::sweep {

int restBound(int restReports) {
    return std::max(30, 3 * restReports);
}

StartTestSequencer::StartTestSequencer(StartTestOptions options, SendCommand send,
                                       std::FILE* progress, std::FILE* table,
                                       std::function<void()> onFinished, InputProbe input)
    : options_(options),
      send_(std::move(send)),
      progress_(progress),
      table_(table),
      onFinished_(std::move(onFinished)),
      input_(std::move(input)) {
    current_.duty = dutyIndex_ * 5;
    startGate_.lock();
    gateHeld_ = true;
}

StartTestSequencer::~StartTestSequencer() {
    if (gateHeld_) startGate_.unlock();
}

void StartTestSequencer::command(int dutyIndex) {
    if (input_) staleUntil_ = input_().arrived;
    send_(protocol::dutyCommand(static_cast<std::uint8_t>(dutyIndex)));
}

// Each try starts from rest.
void StartTestSequencer::sendFirstDuty() {
    command(0);
}

void StartTestSequencer::announceFirstDuty() {
    std::fprintf(progress_, "Start %3d%% ", current_.duty);
    std::fflush(progress_);
    if (gateHeld_) {
        gateHeld_ = false;
        startGate_.unlock();
    }
}

void StartTestSequencer::finish() {
    finished_.store(true, std::memory_order_release);
    if (onFinished_) onFinished_();
}

void StartTestSequencer::onFrame(protocol::FrameView frame) {
    std::lock_guard gate(startGate_);
    reportsAccepted_.fetch_add(1, std::memory_order_release);
    if (finished() || tableError() != 0) return;
    // Sent before the tester had the last command: no answer to it.
    if (input_ && input_().fed <= staleUntil_) return;
    const protocol::FanReport report = protocol::decodeReport(frame);
    const std::uint64_t rpm = protocol::tachCountToRpm(report.tachCount);
    std::lock_guard lock(mutex_);
    if (phase_ == Phase::Resting) {
        zeros_ = rpm == 0 ? zeros_ + 1 : 0;
        ++restCount_;
        if (zeros_ >= options_.restReports) {
            phase_ = Phase::Trying;
            tryCount_ = 0;
            command(dutyIndex_);
        } else if (restCount_ >= restBound(options_.restReports)) {
            neverRested_ = true;
            std::fputs("\r\n", progress_);
            finish();
        }
        return;
    }
    ++tryCount_;
    const bool started = rpm > 0;
    if (!started && tryCount_ < options_.startWithin) return;
    ++current_.tries;
    if (started) {
        ++current_.starts;
        reportsToStart_.push_back(tryCount_);
    }
    std::fputc(started ? '+' : '.', progress_);
    std::fflush(progress_);
    if (current_.tries >= options_.tries)
        endDuty();
    else
        nextTry();
}

void StartTestSequencer::nextTry() {
    phase_ = Phase::Resting;
    zeros_ = restCount_ = 0;
    command(0);
}

void StartTestSequencer::endDuty() {
    if (!reportsToStart_.empty()) {
        std::sort(reportsToStart_.begin(), reportsToStart_.end());
        current_.medianReports = reportsToStart_[(reportsToStart_.size() - 1) / 2];
    }
    std::fprintf(progress_, " %d/%d\r\n", current_.starts, current_.tries);
    std::fflush(progress_);
    errno = 0;
    if (std::fprintf(table_, "%s\n", sweeptable::startRowLine(current_).c_str()) < 0 ||
        std::fflush(table_) != 0) {
        // Not finished: the run loop says the write error and ends with status 1.
        tableError_.store(errno != 0 ? errno : EIO, std::memory_order_release);
        if (onFinished_) onFinished_();
        return;
    }
    results_.push_back(current_);
    if (observer_) observer_(sweeptable::storedStartRow(current_));
    allStartedInARow_ = current_.starts == current_.tries ? allStartedInARow_ + 1 : 0;
    if (allStartedInARow_ >= 2 || dutyIndex_ >= 20) {
        finish();
        return;
    }
    ++dutyIndex_;
    current_ = DutyResult{};
    current_.duty = dutyIndex_ * 5;
    reportsToStart_.clear();
    std::fprintf(progress_, "Start %3d%% ", current_.duty);
    std::fflush(progress_);
    nextTry();
}

std::vector<StartTestSequencer::DutyResult> StartTestSequencer::results() const {
    std::lock_guard lock(mutex_);
    return results_;
}

bool StartTestSequencer::neverRested() const {
    std::lock_guard lock(mutex_);
    return neverRested_;
}

std::optional<int> StartTestSequencer::reliableFrom() const {
    std::lock_guard lock(mutex_);
    return sweeptable::reliableStartDuty(results_);
}

std::vector<std::string> StartTestSequencer::findings() const {
    if (neverRested())
        return {"The fan did not come to rest at 0 % within " +
                std::to_string(restBound(options_.restReports)) +
                " reports: a start test needs a fan that stops at 0 % (a 4-pin fan that turns "
                "at 0 % has no start duty to find)."};
    return sweeptable::startFindings(results());
}

int StartTestSequencer::conclude(std::FILE* progress) {
    for (const std::string& line : findings()) std::fprintf(progress, "%s\r\n", line.c_str());
    std::fflush(progress);
    return neverRested() ? 1 : 0;
}

}  // namespace fanbench::sweep
