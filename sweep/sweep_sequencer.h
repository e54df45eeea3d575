#pragma once
// Paces the duty sweep by the tester's reports: every `waitSec` accepted reports it
// prints a table row and commands the next duty.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/frame_assembler.h"

namespace fanbench::sweep {

inline constexpr int kLastStep = 20;  // 100 %
inline constexpr int kStepAfterLastRow = kLastStep + 2;

// What a sweep measures beyond the plain 0 %..100 % table.
struct SweepOptions {
    bool upDown = false;  // after 100 %, back down 95 %..0 %
    bool stats = false;   // each row also gets min, max and median rpm of its step
};

// The duty indices the sweep commands, in order.
std::vector<int> dutySchedule(const SweepOptions& options);

// The table's first line.
std::string tableHeader(const SweepOptions& options);

// Min, max and median (of an even count: the two middle values' mean, rounded down).
struct Spread {
    std::uint64_t min = 0, max = 0, median = 0;
};
Spread spreadOf(std::vector<std::uint64_t> values);

class SweepSequencer : public protocol::FrameConsumer {
  public:
    using SendCommand = std::function<void(std::uint8_t)>;

    // `progress` gets the progress log, `table` the rows (flushed one by one).
    SweepSequencer(int waitSec, SendCommand send, std::FILE* progress, std::FILE* table,
                   std::function<void()> onFinished = {}, SweepOptions options = {});
    ~SweepSequencer();

    // Commands 0 %, prints "Set Duty   0% " and moves to step 1. Reports that arrive
    // before this call are held back until it has run, so they count towards 0 %.
    void commandFirstDuty();

    void onFrame(protocol::FrameView frame) override;

    int step() const { return step_.load(std::memory_order_acquire); }
    bool finished() const { return step() > static_cast<int>(schedule_.size()); }
    // The error number of the first table row that could not be written (the sweep
    // commands nothing after that row's report), 0 while every row was written.
    int tableError() const { return tableError_.load(std::memory_order_acquire); }
    // Reports accepted so far.
    unsigned reportsAccepted() const { return reportsAccepted_.load(std::memory_order_acquire); }

  private:
    void commandDuty(int dutyIndex);
    void printDutyCommand(int dutyIndex);
    bool writeRow(const protocol::FanReport& report, std::uint64_t rpm);

    const int waitSec_;
    const SweepOptions options_;
    const std::vector<int> schedule_;
    std::vector<std::uint64_t> stepRpms_;  // the current step's readings (with stats)
    SendCommand send_;
    std::function<void()> onFinished_;
    std::FILE* progress_;
    std::FILE* table_;
    std::atomic<int> step_{0};
    std::atomic<int> reportCounter_{0};
    std::atomic<int> tableError_{0};
    std::atomic<unsigned> reportsAccepted_{0};
    std::mutex startGate_;
    bool gateHeld_ = false;
};

}  // namespace fanbench::sweep
