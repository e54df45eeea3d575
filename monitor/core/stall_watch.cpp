/*
 * Keeps the stall state one report at a time: add updates the zero run and the set of duties seen
 * turning, and stalledSince exposes the result.
 */
#include "monitor/core/stall_watch.h"

#include <cstdio>

namespace fanbench::monitor {

std::string stalledText(const std::string& since) {
    return "Stalled since " + since;
}

void StallWatch::add(unsigned connection, bool fourPin, int dutyPercent, std::uint64_t rpm,
                     LocalTime time) {
    // A new connection clears the learned duties, the run of zeros and any current stall.
    if (connection != connection_) {
        connection_ = connection;
        turnedAt_.reset();
        zeros_ = 0;
        since_.reset();
    }
    // Only 0..100 may index the 101-bit set, so other duties never mark it and never make a stall.
    const bool knownDuty = dutyPercent >= 0 && dutyPercent <= 100;
    if (rpm > 0) {
        if (knownDuty) turnedAt_.set(static_cast<std::size_t>(dutyPercent));
        zeros_ = 0;
        since_.reset();
        return;
    }
    if (since_) {
        // Still at 0 rpm: the stall goes on, whatever the duty now.
        return;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
    // The run counts zeros at one duty only. For 0 rpm at 60 %, 60 %, then 40 %, the run restarts
    // at the 40 % report. Three zeros at 60 % set since_ to the first one's time.
    if (dutyPercent != zeroDuty_) zeros_ = 0;
    zeroDuty_ = dutyPercent;
    if (zeros_ == 0) firstZero_ = text;
    ++zeros_;
    const bool shouldTurn =
        knownDuty && (dutyPercent == 100 || turnedAt_.test(static_cast<std::size_t>(dutyPercent)));
    if (fourPin && shouldTurn && zeros_ >= kStallReportsInARow && !since_) since_ = firstZero_;
}

}  // namespace fanbench::monitor
