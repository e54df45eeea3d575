#include "monitor/core/trend_model.h"

#include <algorithm>

namespace fanbench::monitor {

void TrendModel::add(double seconds, std::uint64_t rpm, int dutyPercent) {
    // The line brings at most 60 reports a second; a flood beyond that (a test, a
    // runaway device) must not fill the history in seconds.
    if (!samples_.empty() && !gapPending_ && seconds - samples_.back().seconds < kMinSpacing &&
        dutyPercent == samples_.back().dutyPercent)
        return;
    samples_.push_back({seconds, rpm, dutyPercent, gapPending_});
    gapPending_ = false;
    if (samples_.size() > kCapacity) {
        samples_.pop_front();
        samples_.front().afterGap = true;  // what came before it is gone
    }
    ++version_;
}

void TrendModel::gap() {
    if (samples_.empty() || gapPending_) return;
    gapPending_ = true;
    ++version_;
}

std::vector<TrendSample> TrendModel::since(double fromSeconds) const {
    const auto first =
        std::lower_bound(samples_.begin(), samples_.end(), fromSeconds,
                         [](const TrendSample& s, double t) { return s.seconds < t; });
    return {first, samples_.end()};
}

std::vector<double> TrendModel::dutyChanges(double fromSeconds) const {
    std::vector<double> changes;
    const TrendSample* previous = nullptr;
    for (const TrendSample& s : samples_) {
        if (previous != nullptr && s.dutyPercent != previous->dutyPercent &&
            s.seconds >= fromSeconds)
            changes.push_back(s.seconds);
        previous = &s;
    }
    return changes;
}

}  // namespace fanbench::monitor
