#pragma once
// How reliably a fan starts from rest: for each duty from 5 % up, several tries of
// bringing the fan to rest at 0 % and commanding the duty, each counted as started (a
// report above 0 rpm within a number of reports) or not.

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

struct StartTestOptions {
    int restReports = 1;   // WaitSec: reports in a row at 0 rpm that make the fan at rest
    int tries = 5;         // per duty
    int startWithin = 10;  // reports after the command in which a start counts
};

inline constexpr int kDefaultStartTries = 5;
inline constexpr int kDefaultStartWithin = 10;
// Reports at 0 % within which the fan must come to rest: a fan that keeps turning at
// 0 % has no start to measure.
int restBound(int restReports);

class StartTestPlan : public StepPlan {
  public:
    explicit StartTestPlan(StartTestOptions options);
    // Each try starts from rest.
    int firstDuty() const override { return 0; }
    std::string firstProgress() const override;
    std::string tableHeader() const override { return sweeptable::kStartTestHeader; }
    Decision onReport(const protocol::FanReport& report) override;
    // "starts reliably from D %", the duties where it started only sometimes; that the
    // fan did not come to rest at 0 %, with status 1.
    std::vector<std::string> findings() const override;
    int exitStatus() const override { return neverRested() ? 1 : 0; }

    using DutyResult = sweeptable::StartRow;
    std::vector<DutyResult> results() const;
    // The lowest duty from which every tried duty started every time.
    std::optional<int> reliableFrom() const;
    bool neverRested() const;

  private:
    // The next try of the duty: back to rest first.
    void nextTry(Decision& d);
    void endDuty(Decision& d);

    const StartTestOptions options_;
    mutable std::mutex mutex_;  // what the receive thread found, read at the end
    enum class Phase { Resting, Trying } phase_ = Phase::Resting;
    int dutyIndex_ = 1;  // 5 %
    int zeros_ = 0, restCount_ = 0, tryCount_ = 0;
    DutyResult current_;
    std::vector<int> reportsToStart_;
    std::vector<DutyResult> results_;
    int allStartedInARow_ = 0;
    bool neverRested_ = false;
};

// The start test as its callers make it: its plan in the runner.
class StartTestSequencer : public PlanRunner {
  public:
    StartTestSequencer(StartTestOptions options, SendCommand send, std::FILE* progress,
                       std::FILE* table, std::function<void()> onFinished, InputProbe input = {});
    std::vector<StartTestPlan::DutyResult> results() const { return plan_.results(); }
    std::optional<int> reliableFrom() const { return plan_.reliableFrom(); }
    bool neverRested() const { return plan_.neverRested(); }

  private:
    StartTestPlan& plan_;
};

}  // namespace fanbench::sweep
