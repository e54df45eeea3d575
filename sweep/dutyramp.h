#pragma once
// The Dutyramp program: argument check, port, worker, sweep and orderly shutdown.

#include <span>
#include <string>

namespace fanbench::seriallink {
class ReceiveWorker;
class SerialPort;
}  // namespace fanbench::seriallink

namespace fanbench::sweep {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Runs the whole program with standard input as keyboard; returns the exit status
// (128 + the signal number after a termination signal).
int runDutyramp(std::span<const char* const> args);

// The sweep's last step on every way out: stops the receive worker (waiting a bounded
// time), then sets the tester to 0 % and closes the port. False when the worker did not
// end in time and was left behind.
bool endSweep(seriallink::ReceiveWorker& worker, seriallink::SerialPort& port);

// How COM numbers map to devices on this platform, for the help text.
std::string portNumberHelp();

// The C library's decimal conversion (leading blanks, sign, digits up to the first
// other character, 0 without digits), saturating instead of overflowing.
int parseDecimalLikeAtoi(const char* text);

}  // namespace fanbench::sweep
