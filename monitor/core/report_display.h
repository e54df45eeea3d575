#pragma once
// What the monitor shows for one accepted report, computed on the receive thread and
// handed to the window as a self-contained copy.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "monitor/core/local_time.h"
#include "monitor/core/stall_watch.h"
#include "protocol/frame_assembler.h"

namespace fanbench::monitor {

struct DisplayUpdate {
    std::string fanType;      // "3" or "4"
    std::string duty;         // percent
    std::string speed;        // rpm, 0 for a 3-pin fan below 100 % when the rule is on
    std::string status;       // "hh:mm:ss" and bytes 1 to 14 in hex
    unsigned connection = 0;  // which connection the report came in on
    // For the trend: the speed as measured (before the rule) and the duty as reported.
    std::uint64_t measuredRpm = 0;
    int dutyPercent = 0;
    bool fourPin = false;
    // The stall alarm (see StallWatch): since when the fan has stalled, if it has.
    std::optional<std::string> stalledSince;
};

// Applies the IgnoreRotation rule (only the value 1 turns it on) and formats the texts.
DisplayUpdate describeReport(protocol::FrameView frame, int ignoreRotation, LocalTime time);

// The monitor's frame consumer: runs on the receive thread, never waits for the window.
class ReportConsumer : public protocol::FrameConsumer {
  public:
    using Deliver = std::function<void(DisplayUpdate)>;
    using Clock = std::function<LocalTime()>;
    // Told the moments a stall begins and ends, in words for the report log.
    using MarkStall = std::function<void(std::string)>;

    ReportConsumer(const std::atomic<int>& ignoreRotation, const std::atomic<unsigned>& connection,
                   Clock clock, Deliver deliver, MarkStall markStall = {});

    void onFrame(protocol::FrameView frame) override;

  private:
    const std::atomic<int>& ignoreRotation_;
    const std::atomic<unsigned>& connection_;
    StallWatch stalls_;
    Clock clock_;
    Deliver deliver_;
    MarkStall markStall_;
};

// The report log's marks of a stall: "stalled since 12:00:01 (0 rpm for 3 reports at
// 60 %)", "turning again at 12:00:09 (1500 rpm at 60 %)".
std::string stallMarkText(const std::string& since, int dutyPercent);
std::string recoveryMarkText(LocalTime time, std::uint64_t rpm, int dutyPercent);

}  // namespace fanbench::monitor
