#pragma once
// The monitor's stall alarm: a 4-pin fan that reads 0 rpm for three reports in a row at
// a duty at which it turned earlier in this connection (or at 100 %) has stalled, from
// the first of those reports, until it turns again. Fed every report on the receive
// thread: the window may skip reports, the rule may not.

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>

#include "monitor/core/local_time.h"

namespace fanbench::monitor {

inline constexpr int kStallReportsInARow = 3;

class StallWatch {
  public:
    // One report: the connection it came on (a new one forgets the old duties), whether
    // it is a 4-pin fan's, its duty and measured speed, and its local time.
    void add(unsigned connection, bool fourPin, int dutyPercent, std::uint64_t rpm, LocalTime time);
    // "HH:MM:SS" of the first report of the stall, while the fan is stalled.
    const std::optional<std::string>& stalledSince() const { return since_; }

  private:
    unsigned connection_ = 0;
    std::bitset<101> turnedAt_;  // duties at which it turned in this connection
    int zeros_ = 0;              // readings of 0 rpm in a row at `zeroDuty_`
    int zeroDuty_ = -1;
    std::string firstZero_;
    std::optional<std::string> since_;
};

// The status line while stalled.
std::string stalledText(const std::string& since);

}  // namespace fanbench::monitor
