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
    // A fan with a speed controller of its own overshoots its new speed by this percentage
    // of the change and swings back (damped second order whose swings die away with the
    // time constant `inertiaSeconds`); 0: it closes in without overshoot.
    int overshootPercent = 0;
    // Counts tach pulses over each report's gate as a tester does (see `FanModel`). On by
    // itself with inertia.
    bool tachCounter = false;
    // FourPinStop: a start from rest is uncertain over this many percent from
    // `startDuty` up: a duty command in the band starts the fan with a probability that
    // rises across it (from 1/(band/5+1) at startDuty), one draw per command; above the
    // band it always starts, below startDuty never. 0: it always starts at startDuty.
    int startBandPercent = 0;
    // The rotor locks this many seconds into the run (its tach reads 0 whatever the duty)
    // and turns again `recoverAfterSeconds` later (0: never). 0: it never stalls.
    double stallAfterSeconds = 0;
    double recoverAfterSeconds = 0;
    // The rotor locks at random instead, on average once in this many seconds it turns
    // (seeded); each stall ends `recoverAfterSeconds` later (0: the first stays). 0: never.
    double stallEverySeconds = 0;
    // Bearing wear: every speed moves by this many rpm an hour of the run.
    double driftRpmPerHour = 0;
};

// The fan and the tester's tach input. Without the counter a report carries the speed
// at that moment rounded to a count. With it, the fan's two pulses a revolution add up
// continuously; each report carries the pulses since the previous report scaled to one
// second, and the fraction of a count left over is carried to the next report, as a
// counter that is never cleared does: a fan at 1005 rpm (33.5 counts) reads 990 and 1020
// in turn, and while the speed changes each reading is its mean over the gate.
class FanModel {
  public:
    FanModel(FanSpec fan, std::uint32_t seed);

    // Tach count (pulses per second, two per revolution) for a report at `dutyIndex`,
    // made `atSeconds` into the run (the clock of the inertia and the counter).
    std::uint64_t tachCount(int dutyIndex, double atSeconds = 0);

    // With the counter: the fan is driven at `dutyIndex` from `atSeconds` on (a duty
    // command reaching the tester between two reports). Without it, nothing.
    void drive(int dutyIndex, double atSeconds);

    // The speed the fan settles at when run at `dutyIndex` for long, without noise; a
    // stopping fan as it is now (turning or at rest).
    double steadyRpm(int dutyIndex) const;

    bool countsPulses() const { return spec_.tachCounter || spec_.inertiaSeconds > 0; }

  private:
    std::uint64_t countedTach(int dutyIndex, double atSeconds);
    // Whether the rotor is locked `atSeconds` into the run (asked at times that never go
    // back).
    bool stalledAt(double atSeconds);
    bool startsAt(int percent);
    void setTarget(int dutyIndex);
    void advance(double toSeconds);

    FanSpec spec_;
    std::mt19937 random_;
    // The starts' own draws: one per start, whatever the noise took in between.
    std::mt19937 startRandom_;
    // The random stalls' own draws, and the stall now or next: [stallFrom_, stallUntil_).
    std::mt19937 stallRandom_;
    double stallFrom_ = 0, stallUntil_ = 0;
    bool turning_ = false;  // FourPinStop: it starts at rest
    bool started_ = false;
    int attempted_ = -1;   // FourPinStop: the duty index of the last start from rest
    double driftRpm_ = 0;  // how far the speeds have drifted so far
    // The counter's fan: its speed and rate of change, the duty it is driven at, the
    // pulses of the gate so far and the fraction of a count carried.
    double rpm_ = 0;
    double rpmPerSecond_ = 0;
    int driven_ = 0;
    double target_ = 0;
    double lastSeconds_ = 0;
    double gateStart_ = 0;
    double pulses_ = 0;
    double carry_ = 0.5;  // the first reading rounds
};

}  // namespace fanbench::simulator
