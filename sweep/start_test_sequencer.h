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

#include "seriallink/receive_worker.h"
#include "sweep/measurement.h"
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

class StartTestSequencer : public Measurement {
  public:
    using SendCommand = std::function<void(std::uint8_t)>;
    using InputProbe = std::function<seriallink::ReceiveWorker::Received()>;

    // With `input`, a report that had arrived already when a duty went out is no answer
    // to it and is not counted (see SweepSequencer).
    StartTestSequencer(StartTestOptions options, SendCommand send, std::FILE* progress,
                       std::FILE* table, std::function<void()> onFinished, InputProbe input = {});
    ~StartTestSequencer();

    void sendFirstDuty() override;
    void announceFirstDuty() override;
    void onFrame(protocol::FrameView frame) override;
    bool finished() const override { return finished_.load(std::memory_order_acquire); }
    int tableError() const override { return tableError_.load(std::memory_order_acquire); }
    unsigned reportsAccepted() const override {
        return reportsAccepted_.load(std::memory_order_acquire);
    }
    // "starts reliably from D %", the duties where it started only sometimes; 1 when the
    // fan did not come to rest at 0 %.
    int conclude(std::FILE* progress) override;
    std::vector<std::string> findings() const override;
    void observeRows(RowObserver observer) override { observer_ = std::move(observer); }

    using DutyResult = sweeptable::StartRow;
    std::vector<DutyResult> results() const;
    // The lowest duty from which every tried duty started every time.
    std::optional<int> reliableFrom() const;
    bool neverRested() const;

  private:
    void command(int dutyIndex);
    void nextTry();
    void endDuty();
    void finish();

    const StartTestOptions options_;
    SendCommand send_;
    std::FILE* progress_;
    std::FILE* table_;
    std::function<void()> onFinished_;
    InputProbe input_;
    std::uint64_t staleUntil_ = 0;

    mutable std::mutex mutex_;
    std::mutex startGate_;
    bool gateHeld_ = false;
    enum class Phase { Resting, Trying } phase_ = Phase::Resting;
    int dutyIndex_ = 1;  // 5 %
    int zeros_ = 0, restCount_ = 0, tryCount_ = 0;
    DutyResult current_;
    std::vector<int> reportsToStart_;
    std::vector<DutyResult> results_;
    int allStartedInARow_ = 0;
    bool neverRested_ = false;
    RowObserver observer_;
    std::atomic<bool> finished_{false};
    std::atomic<int> tableError_{0};
    std::atomic<unsigned> reportsAccepted_{0};
};

}  // namespace fanbench::sweep
