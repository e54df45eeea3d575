#pragma once
// Holds one duty for a time and watches the fan: a table row per report, a stall said
// the moment it happens, and at the end the speed's drift over the hold.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sweep/measurement.h"
#include "sweeptable/measurement_rows.h"

namespace fanbench::sweep {

struct HoldOptions {
    int dutyIndex = 0;                // the duty held, in steps of 5 %
    double seconds = 0;               // for how long, from the first report
    std::uint64_t stallBelowRpm = 1;  // a reading below this is a fan that does not turn
    bool keepGoing = false;           // a stall is counted and the hold goes on
};

using sweeptable::clockText;
using sweeptable::kStallReports;
// The exit status of a hold in which the fan stalled.
inline constexpr int kExitStalled = 3;

// "90s", "45m", "8h" or a sum of them ("1h30m"): seconds, or nothing.
std::optional<double> parseHoldDuration(const std::string& text);

class HoldSequencer : public Measurement {
  public:
    using SendCommand = std::function<void(std::uint8_t)>;
    using Seconds = std::function<double()>;         // a steady clock
    using TimeOfDay = std::function<std::string()>;  // the local time, "HH:MM:SS"

    HoldSequencer(HoldOptions options, SendCommand send, std::FILE* progress, std::FILE* table,
                  std::function<void()> onFinished, Seconds now = {}, TimeOfDay timeOfDay = {});
    ~HoldSequencer();

    void sendFirstDuty() override;
    void announceFirstDuty() override;
    void onFrame(protocol::FrameView frame) override;
    bool finished() const override { return finished_.load(std::memory_order_acquire); }
    int tableError() const override { return tableError_.load(std::memory_order_acquire); }
    unsigned reportsAccepted() const override {
        return reportsAccepted_.load(std::memory_order_acquire);
    }
    // The hold's figures; kExitStalled when the fan stalled.
    int conclude(std::FILE* progress) override;
    std::vector<std::string> findings() const override;
    void observeRows(RowObserver observer) override { observer_ = std::move(observer); }

    // What the hold found so far, from the times the table has.
    using Figures = sweeptable::HoldFigures;
    Figures figures() const;

  private:
    void finish();

    const HoldOptions options_;
    SendCommand send_;
    std::FILE* progress_;
    std::FILE* table_;
    std::function<void()> onFinished_;
    Seconds now_;
    TimeOfDay timeOfDay_;

    mutable std::mutex mutex_;  // the receive thread's state, read at the end
    bool gateHeld_ = false;
    std::mutex startGate_;
    double firstSeconds_ = -1;
    int reports_ = 0;
    sweeptable::HoldWatch watch_;
    RowObserver observer_;
    std::atomic<bool> finished_{false};
    std::atomic<int> tableError_{0};
    std::atomic<unsigned> reportsAccepted_{0};
};

}  // namespace fanbench::sweep
