#pragma once
// What the trend window draws: the session's reports as samples on one time axis, with
// the gaps where no report came (silence, a lost device, a disconnect) kept as gaps.

#include <cstdint>
#include <deque>
#include <vector>

namespace fanbench::monitor {

struct TrendSample {
    double seconds = 0;     // since the session started
    std::uint64_t rpm = 0;  // as measured, before any display rule
    int dutyPercent = 0;    // as reported
    bool afterGap = false;  // not to be joined to the sample before it
};

class TrendModel {
  public:
    // The oldest samples go beyond this many (a day at the line's rate: about 5 MB).
    static constexpr std::size_t kCapacity = 100000;
    // Samples closer than this to the last one are dropped, unless the duty changed.
    static constexpr double kMinSpacing = 0.010;

    void add(double seconds, std::uint64_t rpm, int dutyPercent);
    // No report for a while: the next sample starts a new line.
    void gap();

    // The samples from `fromSeconds` on, in time order; the first one is never marked
    // as after a gap unless it was.
    std::vector<TrendSample> since(double fromSeconds) const;
    // The times at which the reported duty changed, from `fromSeconds` on.
    std::vector<double> dutyChanges(double fromSeconds) const;

    bool empty() const { return samples_.empty(); }
    double firstSeconds() const { return samples_.empty() ? 0 : samples_.front().seconds; }
    double lastSeconds() const { return samples_.empty() ? 0 : samples_.back().seconds; }
    // Changes with every add or gap, so a window redraws only when there is news.
    std::uint64_t version() const { return version_; }

  private:
    std::deque<TrendSample> samples_;
    bool gapPending_ = false;
    std::uint64_t version_ = 0;
};

}  // namespace fanbench::monitor
