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

namespace fanbench::sweep {

struct HoldOptions {
    int dutyIndex = 0;                // the duty held, in steps of 5 %
    double seconds = 0;               // for how long, from the first report
    std::uint64_t stallBelowRpm = 1;  // a reading below this is a fan that does not turn
    bool keepGoing = false;           // a stall is counted and the hold goes on
};

// Reports in a row below the threshold that make a stall.
inline constexpr int kStallReports = 3;
// The exit status of a hold in which the fan stalled.
inline constexpr int kExitStalled = 3;

// "90s", "45m", "8h" or a sum of them ("1h30m"): seconds, or nothing.
std::optional<double> parseHoldDuration(const std::string& text);
// 90 -> "1:30", 3600 -> "1:00:00".
std::string clockText(double seconds);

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

    // What the hold found so far.
    struct Figures {
        int reports = 0;         // every report of the hold
        int turning = 0;         // of them at the held duty and turning: the speed figures'
        double heldSeconds = 0;  // from the first report to the last
        double firstTenthRpm = 0, lastTenthRpm = 0, driftRpmPerHour = 0;
        std::uint64_t minRpm = 0, maxRpm = 0;
        int stalls = 0, recoveries = 0;
    };
    Figures figures() const;

  private:
    struct Sample {
        double seconds;
        std::uint64_t rpm;
    };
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
    std::vector<Sample> turning_;  // at the held duty, turning
    bool turned_ = false;          // it has turned at the held duty
    int below_ = 0;                // readings below the threshold in a row
    bool stalled_ = false;
    int stalls_ = 0, recoveries_ = 0;
    double lastSeconds_ = 0;
    std::atomic<bool> finished_{false};
    std::atomic<int> tableError_{0};
    std::atomic<unsigned> reportsAccepted_{0};
};

}  // namespace fanbench::sweep
