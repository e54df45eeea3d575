#pragma once
// The Dutyramp program: arguments, port, worker, sweep and orderly shutdown.

#include <chrono>
#include <span>
#include <string>

#include "outcome/outcome.h"

namespace fanbench::seriallink {
class ReceiveWorker;
class SerialPort;
}  // namespace fanbench::seriallink

namespace fanbench::sweep {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// How long a silent line goes before the user is told what to check. The program keeps
// five seconds; the environment variable FANBENCH_SILENCE_HINT_SECONDS (1..3600) sets
// another, so tests need not sit through it.
struct RunPeriods {
    std::chrono::seconds silenceHint{5};
};
RunPeriods runPeriodsFromEnvironment();

// Runs the whole program with standard input as keyboard; returns the exit status
// (128 + the signal number after a termination signal).
int runDutyramp(std::span<const std::string> args, RunPeriods periods = {});

// The sweep's last step on every way out: stops the receive worker (waiting a bounded
// time), then sets the tester to 0 % and closes the port.
struct SweepEnding {
    bool workerEnded = true;  // false: it did not end in time and was left behind
    Outcome zeroDuty;         // whether the line took the 0 % command
};
SweepEnding endSweep(seriallink::ReceiveWorker& worker, seriallink::SerialPort& port);

}  // namespace fanbench::sweep
