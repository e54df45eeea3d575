#include "simulator/fan_model.h"

#include <algorithm>
#include <cmath>

namespace fanbench::simulator {

FanModel::FanModel(FanSpec fan, std::uint32_t seed) : spec_(fan), random_(seed) {}

double FanModel::steadyRpm(int dutyIndex) const {
    if (spec_.kind == FanKind::FourPinStop && !turning_) return 0;
    // Speed rises a little faster than linearly at low duty, as real fans do.
    const double duty = std::clamp(dutyIndex, 0, 20) / 20.0;
    return spec_.minRpm + (spec_.maxRpm - spec_.minRpm) * std::pow(duty, 0.85);
}

std::uint64_t FanModel::tachCount(int dutyIndex, double atSeconds) {
    std::uniform_int_distribution<int> noise(-spec_.noiseCounts, spec_.noiseCounts);
    if (spec_.kind == FanKind::ThreePin && dutyIndex < 20) {
        // PWM on a 3-pin fan's supply chops its tach signal too: low, erratic readings.
        std::uniform_int_distribution<int> erratic(0, 6);
        return static_cast<std::uint64_t>(erratic(random_));
    }
    if (spec_.kind == FanKind::FourPinStop) {
        // Hysteresis: whether it turns depends on where it comes from.
        const int percent = std::clamp(dutyIndex, 0, 20) * 5;
        if (turning_ && percent <= spec_.stopDuty) turning_ = false;
        if (!turning_ && percent >= spec_.startDuty) turning_ = true;
    }
    const bool inertia = spec_.inertiaSeconds > 0;
    if (!inertia && spec_.kind == FanKind::FourPinStop && !turning_) return 0;
    const double target = steadyRpm(dutyIndex);
    if (!inertia) {
        rpm_ = target;
    } else if (!started_) {
        // The first report: a stopping fan starts at rest, any other at its speed.
        rpm_ = spec_.kind == FanKind::FourPinStop ? 0 : target;
    } else {
        // First order: the gap to the target shrinks by e every time constant.
        const double elapsed = std::max(0.0, atSeconds - lastSeconds_);
        rpm_ = target + (rpm_ - target) * std::exp(-elapsed / spec_.inertiaSeconds);
    }
    started_ = true;
    lastSeconds_ = atSeconds;
    if (inertia && rpm_ < 15) return 0;  // less than half a count: no pulses to count
    const long counts = std::lround(rpm_ / 30.0) + noise(random_);
    return static_cast<std::uint64_t>(std::max(0L, counts));
}

}  // namespace fanbench::simulator
