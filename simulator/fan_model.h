#pragma once
// A plausible fan on the tester: what tach count it reports for a duty.

#include <cstdint>
#include <random>

namespace fanbench::simulator {

// FourPinStop: a 4-pin fan that stops at low duty and needs more duty to start again.
enum class FanKind { FourPin, ThreePin, FourPinStop };

struct FanSpec {
    FanKind kind = FanKind::FourPin;
    int minRpm = 600;  // a 4-pin fan keeps turning at 0 % duty
    int maxRpm = 2400;
    int noiseCounts = 1;  // +- tach counts of jitter (1 count = 30 rpm)
    int stopDuty = 20;    // FourPinStop: a turning fan stops at this duty % or below
    int startDuty = 35;   // FourPinStop: a stopped fan starts at this duty % or above
    // Time constant of the speed's approach to its new target (first order, up and down);
    // 0: the speed jumps at once.
    double inertiaSeconds = 0;
};

class FanModel {
  public:
    FanModel(FanSpec fan, std::uint32_t seed);

    // Tach count (pulses per second, two per revolution) for a report at `dutyIndex`,
    // made `atSeconds` into the run (the clock of the inertia).
    std::uint64_t tachCount(int dutyIndex, double atSeconds = 0);

    // The speed the fan settles at when run at `dutyIndex` for long, without noise; a
    // stopping fan as it is now (turning or at rest).
    double steadyRpm(int dutyIndex) const;

  private:
    FanSpec spec_;
    std::mt19937 random_;
    bool turning_ = false;  // FourPinStop: it starts at rest
    double rpm_ = 0;        // the speed now, with inertia
    double lastSeconds_ = 0;
    bool started_ = false;
};

}  // namespace fanbench::simulator
