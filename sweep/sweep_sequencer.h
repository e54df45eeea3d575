#pragma once
// Paces the duty sweep by the tester's reports: every `waitSec` accepted reports (or,
// with settling, once the fan has settled) it prints a table row and commands the next
// duty.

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
#include "seriallink/receive_worker.h"
#include "sweep/measurement.h"
#include "sweep/settle_rule.h"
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

class SweepSequencer : public Measurement {
  public:
    using SendCommand = std::function<void(std::uint8_t)>;
    // Where the received stream stands, asked on the thread that calls onFrame.
    using InputProbe = std::function<seriallink::ReceiveWorker::Received()>;

    // `progress` gets the progress log, `table` the rows (flushed one by one). With
    // `input`, a report that had already arrived when a step's duty was commanded (it
    // waited while the output was held, say) is no measurement of that step: it is
    // skipped, as if the tester had not sent it.
    SweepSequencer(int waitSec, SendCommand send, std::FILE* progress, std::FILE* table,
                   std::function<void()> onFinished = {}, SweepOptions options = {},
                   InputProbe input = {});
    ~SweepSequencer();

    // Commands 0 % and moves to step 1, printing nothing: sent before the receiver runs,
    // with the line's input discarded just before it, so that every report counted was
    // sent after this command.
    void sendFirstDuty() override;
    // Prints "Set Duty   0% ". Reports that arrive before this call are held back until
    // it has run, so the progress reads in order.
    void announceFirstDuty() override;
    // Both, for a caller that has nothing in between.
    void commandFirstDuty() {
        sendFirstDuty();
        announceFirstDuty();
    }

    void onFrame(protocol::FrameView frame) override;

    // Also hands each row, once written to the table, to `observer` (on the receive
    // thread; it must not block: the results store queues it).
    void observeRows(RowObserver observer) override { rowObserver_ = std::move(observer); }

    int step() const { return step_.load(std::memory_order_acquire); }
    bool finished() const override { return step() > static_cast<int>(schedule_.size()); }
    // The error number of the first table row that could not be written (the sweep
    // commands nothing after that row's report), 0 while every row was written.
    int tableError() const override { return tableError_.load(std::memory_order_acquire); }
    // Reports accepted so far.
    unsigned reportsAccepted() const override {
        return reportsAccepted_.load(std::memory_order_acquire);
    }

  private:
    void commandDuty(int dutyIndex);
    void printDutyCommand(int dutyIndex);
    bool stepDone() const;
    TableRow rowOf(const protocol::FanReport& report, std::uint64_t rpm) const;
    std::vector<std::uint64_t> lastRpms() const;

    const int waitSec_;
    const SweepOptions options_;
    const std::vector<int> schedule_;
    // The current step's last `waitSec` reports (kept for stats only: a step of two
    // billion reports must not keep them all), and how many it has had.
    std::deque<std::uint64_t> window_;
    int stepCount_ = 0;
    std::optional<SettleRule> settle_;  // with settling
    SendCommand send_;
    std::function<void()> onFinished_;
    std::FILE* progress_;
    std::FILE* table_;
    InputProbe input_;
    const bool keepWindow_;
    std::function<void(const TableRow&)> rowObserver_;
    std::uint64_t staleUntil_ = 0;  // reports ending at or before this byte were waiting
    std::atomic<int> step_{0};
    std::atomic<int> tableError_{0};
    std::atomic<unsigned> reportsAccepted_{0};
    std::mutex startGate_;
    bool gateHeld_ = false;
};

}  // namespace fanbench::sweep
