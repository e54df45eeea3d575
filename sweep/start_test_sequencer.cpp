/*
 * Runs the start test one report at a time. Each try waits at 0 % until restReports reports in a
 * row read 0 rpm, then commands the duty and counts a start if a report within startWithin reads
 * above 0. After the set number of tries, the duty's row is written and the next duty, 5 % higher,
 * begins. One mutex guards the plan's state, since reports arrive on the receive thread and
 * results are read at the end.
 */
#include "sweep/start_test_sequencer.h"

#include <algorithm>
#include <cstdio>

#include "protocol/report.h"

namespace fanbench::sweep {

// The bound is at least 30 reports, or three times the rest run: restReports 15 gives 45.
int restBound(int restReports) {
    return std::max(30, 3 * restReports);
}

StartTestPlan::StartTestPlan(StartTestOptions options) : options_(options) {
    current_.duty = dutyIndex_ * 5;
}

std::string StartTestPlan::firstProgress() const {
    return stepLabel("Start", current_.duty);
}

Decision StartTestPlan::onReport(const protocol::FanReport& report) {
    const std::uint64_t rpm = protocol::tachCountToRpm(report.tachCount);
    std::lock_guard lock(mutex_);
    Decision d;
    if (phase_ == Phase::Resting) {
        // Only consecutive zeros count: any report of a turning fan resets the run to 0.
        zeros_ = rpm == 0 ? zeros_ + 1 : 0;
        ++restCount_;
        if (zeros_ >= options_.restReports) {
            phase_ = Phase::Trying;
            tryCount_ = 0;
            d.commandAfter = dutyIndex_;
        } else if (restCount_ >= restBound(options_.restReports)) {
            neverRested_ = true;
            d.progress = "\r\n";
            d.finish = true;
        }
        return d;
    }
    ++tryCount_;
    const bool started = rpm > 0;
    // A report at 0 rpm before startWithin reports is not yet a failed try. With startWithin 10,
    // the tenth report at 0 counts as one.
    if (!started && tryCount_ < options_.startWithin) return d;
    ++current_.tries;
    if (started) {
        ++current_.starts;
        // This is the report number on which the fan started, 1 being the first after the command.
        reportsToStart_.push_back(tryCount_);
    }
    d.progress = started ? "+" : ".";
    if (current_.tries >= options_.tries)
        endDuty(d);
    else
        nextTry(d);
    return d;
}

void StartTestPlan::nextTry(Decision& d) {
    phase_ = Phase::Resting;
    zeros_ = restCount_ = 0;
    d.commandAfter = 0;
}

void StartTestPlan::endDuty(Decision& d) {
    if (!reportsToStart_.empty()) {
        std::sort(reportsToStart_.begin(), reportsToStart_.end());
        // Takes the lower median: for sorted starts {2,3,5,7}, index (4-1)/2 = 1 gives 3.
        current_.medianReports = reportsToStart_[(reportsToStart_.size() - 1) / 2];
    }
    d.progress +=
        " " + std::to_string(current_.starts) + "/" + std::to_string(current_.tries) + "\r\n";
    d.row = RecordedRow{sweeptable::startRowLine(current_), sweeptable::storedStartRow(current_)};
    results_.push_back(current_);
    // Counts duties in a row whose every try started; one miss resets the count.
    allStartedInARow_ = current_.starts == current_.tries ? allStartedInARow_ + 1 : 0;
    // The test ends after two such duties in a row, or once the duty at index 20 (100 %) is done.
    if (allStartedInARow_ >= 2 || dutyIndex_ >= 20) {
        d.finish = true;
        return;
    }
    ++dutyIndex_;
    current_ = DutyResult{};
    current_.duty = dutyIndex_ * 5;
    reportsToStart_.clear();
    // The next duty's label follows this row's progress, and nextTry then sends the fan back to
    // rest.
    d.progressAfter = stepLabel("Start", current_.duty);
    nextTry(d);
}

std::vector<StartTestPlan::DutyResult> StartTestPlan::results() const {
    std::lock_guard lock(mutex_);
    return results_;
}

bool StartTestPlan::neverRested() const {
    std::lock_guard lock(mutex_);
    return neverRested_;
}

std::optional<int> StartTestPlan::reliableFrom() const {
    std::lock_guard lock(mutex_);
    return sweeptable::reliableStartDuty(results_);
}

std::vector<std::string> StartTestPlan::findings() const {
    // A fan that never rested has no results to judge, so that is the only finding.
    if (neverRested())
        return {"The fan did not come to rest at 0 % within " +
                std::to_string(restBound(options_.restReports)) +
                " reports: a start test needs a fan that stops at 0 % (a 4-pin fan that turns "
                "at 0 % has no start duty to find)."};
    return sweeptable::startFindings(results());
}

// The static_cast relies on plan() being the StartTestPlan handed to the runner just above.
StartTestSequencer::StartTestSequencer(StartTestOptions options, SendCommand send,
                                       std::FILE* progress, std::FILE* table,
                                       std::function<void()> onFinished, InputProbe input)
    : PlanRunner(std::make_unique<StartTestPlan>(options), std::move(send), progress, table,
                 std::move(onFinished), std::move(input)),
      plan_(static_cast<StartTestPlan&>(plan())) {}

}  // namespace fanbench::sweep
