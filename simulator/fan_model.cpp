#include "simulator/fan_model.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace fanbench::simulator {

FanModel::FanModel(FanSpec fan, std::uint32_t seed)
    : spec_(fan), random_(seed), startRandom_(seed ^ 0x5354u), stallRandom_(seed ^ 0x4c4b0000u) {
    if (spec_.stallEverySeconds > 0) {
        stallFrom_ =
            std::exponential_distribution<double>(1 / spec_.stallEverySeconds)(stallRandom_);
        stallUntil_ = spec_.recoverAfterSeconds > 0 ? stallFrom_ + spec_.recoverAfterSeconds
                                                    : std::numeric_limits<double>::infinity();
    }
}

double FanModel::steadyRpm(int dutyIndex) const {
    if (spec_.kind == FanKind::FourPinStop && !turning_) return 0;
    // Speed rises a little faster than linearly at low duty, as real fans do.
    const double duty = std::clamp(dutyIndex, 0, 20) / 20.0;
    return std::max(
        0.0, spec_.minRpm + (spec_.maxRpm - spec_.minRpm) * std::pow(duty, 0.85) + driftRpm_);
}

bool FanModel::stalledAt(double atSeconds) {
    if (spec_.stallEverySeconds > 0) {
        // Past stalls give way to the next, a random while of turning later.
        while (atSeconds >= stallUntil_) {
            stallFrom_ = stallUntil_ + std::exponential_distribution<double>(
                                           1 / spec_.stallEverySeconds)(stallRandom_);
            stallUntil_ = stallFrom_ + spec_.recoverAfterSeconds;
        }
        return atSeconds >= stallFrom_;
    }
    if (!(spec_.stallAfterSeconds > 0) || atSeconds < spec_.stallAfterSeconds) return false;
    return !(spec_.recoverAfterSeconds > 0) ||
           atSeconds < spec_.stallAfterSeconds + spec_.recoverAfterSeconds;
}

// Whether a stopped fan commanded to `percent` starts (one draw per command in the band).
bool FanModel::startsAt(int percent) {
    if (percent < spec_.startDuty) return false;
    const int band = spec_.startBandPercent;
    if (percent >= spec_.startDuty + band) return true;
    const double chance = (percent - spec_.startDuty + 5.0) / (band + 5.0);
    return std::uniform_real_distribution<double>(0, 1)(startRandom_) < chance;
}

void FanModel::setTarget(int dutyIndex) {
    if (spec_.kind == FanKind::FourPinStop) {
        // Hysteresis: whether it turns depends on where it comes from.
        const int percent = std::clamp(dutyIndex, 0, 20) * 5;
        if (turning_ && percent <= spec_.stopDuty) {
            turning_ = false;
            attempted_ = dutyIndex;
        }
        if (!turning_ && dutyIndex != attempted_) {
            attempted_ = dutyIndex;
            turning_ = startsAt(percent);
        }
    }
    driven_ = dutyIndex;
    target_ = steadyRpm(dutyIndex);
}

std::uint64_t FanModel::tachCount(int dutyIndex, double atSeconds) {
    driftRpm_ = spec_.driftRpmPerHour * atSeconds / 3600;
    if (countsPulses()) {
        const std::uint64_t counted = countedTach(dutyIndex, atSeconds);
        return stalledAt(atSeconds) ? 0 : counted;
    }
    if (stalledAt(atSeconds)) return 0;
    std::uniform_int_distribution<int> noise(-spec_.noiseCounts, spec_.noiseCounts);
    if (spec_.kind == FanKind::ThreePin && dutyIndex < 20) {
        // PWM on a 3-pin fan's supply chops its tach signal too: low, erratic readings.
        std::uniform_int_distribution<int> erratic(0, 6);
        return static_cast<std::uint64_t>(erratic(random_));
    }
    setTarget(dutyIndex);
    if (spec_.kind == FanKind::FourPinStop && !turning_) return 0;
    const long counts = std::lround(target_ / 30.0) + noise(random_);
    return static_cast<std::uint64_t>(std::max(0L, counts));
}

void FanModel::drive(int dutyIndex, double atSeconds) {
    if (!countsPulses() || !started_) return;
    advance(atSeconds);
    setTarget(dutyIndex);
}

// Moves the fan's speed on to `toSeconds`, adding the pulses it makes on the way.
void FanModel::advance(double toSeconds) {
    const double span = toSeconds - lastSeconds_;
    if (!(span > 0)) return;
    lastSeconds_ = toSeconds;
    const double tau = spec_.inertiaSeconds;
    if (tau <= 0) {
        rpm_ = target_;
        pulses_ += target_ / 30.0 * span;
        return;
    }
    if (spec_.overshootPercent <= 0) {
        // First order, integrated exactly: the gap shrinks by e every time constant.
        const double gap = rpm_ - target_, decay = std::exp(-span / tau);
        pulses_ += (target_ * span + gap * tau * (1 - decay)) / 30.0;
        rpm_ = target_ + gap * decay;
        rpmPerSecond_ = 0;
        return;
    }
    // Damped second order: the overshoot fixes the damping, the swings' envelope decays
    // with the time constant. Small steps of the exact solution, pulses by trapezoids.
    const double lnP = std::log(spec_.overshootPercent / 100.0);
    const double zeta = -lnP / std::sqrt(std::numbers::pi * std::numbers::pi + lnP * lnP);
    const double omegaN = 1 / (zeta * tau);
    const double omegaD = omegaN * std::sqrt(1 - zeta * zeta);
    const int pieces = std::max(1, static_cast<int>(std::ceil(span / (tau / 50))));
    const double h = span / pieces;
    for (int i = 0; i < pieces; ++i) {
        const double x0 = rpm_ - target_, v0 = rpmPerSecond_;
        const double e = std::exp(-h / tau), c = std::cos(omegaD * h), s = std::sin(omegaD * h);
        const double b = (v0 + x0 / tau) / omegaD;
        const double x = e * (x0 * c + b * s);
        const double v = e * ((-x0 / tau + b * omegaD) * c + (-b / tau - x0 * omegaD) * s);
        const double next = target_ + x;
        pulses_ += (std::max(0.0, rpm_) + std::max(0.0, next)) / 2 * h / 30.0;
        rpm_ = next;
        rpmPerSecond_ = v;
    }
}

std::uint64_t FanModel::countedTach(int dutyIndex, double atSeconds) {
    std::uniform_int_distribution<int> noise(-spec_.noiseCounts, spec_.noiseCounts);
    if (!started_) {
        // The first report: a stopping fan starts at rest, any other at its speed, as if
        // it had run at it for a gate.
        started_ = true;
        setTarget(dutyIndex);
        rpm_ = spec_.kind == FanKind::FourPinStop ? 0 : target_;
        lastSeconds_ = gateStart_ = atSeconds;
        carry_ += rpm_ / 30.0;
    } else {
        if (dutyIndex != driven_) drive(dutyIndex, atSeconds);
        if (spec_.driftRpmPerHour != 0) target_ = steadyRpm(driven_);
        advance(atSeconds);
        const double gate = atSeconds - gateStart_;
        if (gate > 0) carry_ += pulses_ / gate;
        gateStart_ = atSeconds;
        pulses_ = 0;
    }
    const double whole = std::floor(carry_);
    carry_ -= whole;
    if (spec_.kind == FanKind::ThreePin && driven_ < 20) {
        // PWM on a 3-pin fan's supply chops its tach signal too: low, erratic readings.
        std::uniform_int_distribution<int> erratic(0, 6);
        return static_cast<std::uint64_t>(erratic(random_));
    }
    const long counts = static_cast<long>(whole) + noise(random_);
    return static_cast<std::uint64_t>(std::max(0L, counts));
}

}  // namespace fanbench::simulator
