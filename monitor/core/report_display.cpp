/*
 * Turns one received frame into the texts and numbers the window shows, and watches the frames for
 * stalls. describeReport decodes the frame, applies the IgnoreRotation rule to the displayed speed
 * only, and formats a status line. ReportConsumer::onFrame calls it for every frame on the receive
 * thread, stamps the current connection, and feeds a StallWatch it owns. It then reports the start
 * or end of a stall through markStall and passes the finished update on through deliver. The two
 * atomics are held by reference, so their owner must outlive the consumer.
 */
#include "monitor/core/report_display.h"

#include <cinttypes>
#include <cstdio>

#include "trace/debug_trace.h"

namespace fanbench::monitor {

namespace {
constexpr std::uint8_t kStateThreePin = 0;
constexpr std::uint8_t kStateFourPin = 1;
constexpr std::uint8_t kStateOther = 0xF0;

// Any fan type code other than the two known ones maps to kStateOther, which describeReport shows
// as "4" without setting fourPin.
std::uint8_t fanTypeState(std::uint8_t code) {
    if (code == protocol::kFanType3Pin) return kStateThreePin;
    if (code == protocol::kFanType4Pin) return kStateFourPin;
    return kStateOther;
}
}  // namespace

DisplayUpdate describeReport(protocol::FrameView frame, int ignoreRotation, LocalTime time) {
    const protocol::FanReport report = protocol::decodeReport(frame);
    const std::uint8_t state = fanTypeState(report.fanTypeCode);
    std::uint64_t tachCount = report.tachCount;
    // Only the value 1 turns the rule on. The count is zeroed only for a 3-pin fan below the
    // highest duty index, so the shown speed becomes 0 while measuredRpm below keeps the real
    // count.
    if (ignoreRotation == 1 && state == kStateThreePin &&
        report.dutyIndex != protocol::kMaxDutyIndex) {
        debugTrace("IgnoreRotation %" PRIu64 "\r\n", tachCount);
        tachCount = 0;
    }

    DisplayUpdate update;
    update.fanType = state == kStateThreePin ? "3" : "4";
    update.duty = std::to_string(protocol::dutyIndexToPercent(report.dutyIndex));
    update.speed = std::to_string(protocol::tachCountToRpm(tachCount));
    update.measuredRpm = protocol::tachCountToRpm(report.tachCount);
    update.dutyPercent = protocol::dutyIndexToPercent(report.dutyIndex);
    update.fourPin = state == kStateFourPin;
    // 64 bytes hold "hh:mm:ss" and fourteen " XX" pairs for in-range values: 8 + 42 characters
    // plus the terminator.
    char status[64];
    std::snprintf(status, sizeof status,
                  "%02d:%02d:%02d %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X "
                  "%02X %02X",
                  time.hour, time.minute, time.second, frame[1], frame[2], frame[3], frame[4],
                  frame[5], frame[6], frame[7], frame[8], frame[9], frame[10], frame[11], frame[12],
                  frame[13], frame[14]);
    update.status = status;
    return update;
}

ReportConsumer::ReportConsumer(const std::atomic<int>& ignoreRotation,
                               const std::atomic<unsigned>& connection, Clock clock,
                               Deliver deliver, MarkStall markStall)
    : ignoreRotation_(ignoreRotation),
      connection_(connection),
      clock_(std::move(clock)),
      deliver_(std::move(deliver)),
      markStall_(std::move(markStall)) {}

std::string stallMarkText(const std::string& since, int dutyPercent) {
    return "stalled since " + since + " (0 rpm for " + std::to_string(kStallReportsInARow) +
           " reports at " + std::to_string(dutyPercent) + " %)";
}

std::string recoveryMarkText(LocalTime time, std::uint64_t rpm, int dutyPercent) {
    char text[96];
    std::snprintf(text, sizeof text, "turning again at %02d:%02d:%02d (%" PRIu64 " rpm at %d %%)",
                  time.hour, time.minute, time.second, rpm, dutyPercent);
    return text;
}

void ReportConsumer::onFrame(protocol::FrameView frame) {
    // The clock is read once, so the status line, the stall start and the recovery mark all carry
    // the same time.
    const LocalTime time = clock_();
    DisplayUpdate update =
        describeReport(frame, ignoreRotation_.load(std::memory_order_relaxed), time);
    update.connection = connection_.load(std::memory_order_acquire);
    // Comparing the state before and after add finds the one report at which a stall starts or
    // ends.
    const bool wasStalled = stalls_.stalledSince().has_value();
    stalls_.add(update.connection, update.fourPin, update.dutyPercent, update.measuredRpm, time);
    update.stalledSince = stalls_.stalledSince();
    // The log has both moments, right after the report that made each.
    if (markStall_ && update.stalledSince.has_value() != wasStalled) {
        // A stall can also end because the connection changed. The new connection's report may
        // then read 0 rpm, and no recovery mark is written.
        if (update.stalledSince)
            markStall_(stallMarkText(*update.stalledSince, update.dutyPercent));
        else if (update.measuredRpm > 0)
            markStall_(recoveryMarkText(time, update.measuredRpm, update.dutyPercent));
    }
    deliver_(std::move(update));
}

}  // namespace fanbench::monitor
