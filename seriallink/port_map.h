#pragma once
// Which device a COM number stands for on this platform.

#include <optional>
#include <string>
#include <vector>

namespace fanbench::seriallink {

// The device path that COM `portNumber` opens; nothing for numbers below 1.
std::optional<std::string> portDevicePath(int portNumber);

// How COM numbers map to devices here, for messages: "... COM n opens <this>".
std::string describePortNumbers();

// What to do when COM `portNumber` did not open, one sentence a line: on Linux, where
// its port-map entry would be and the two ways to make one.
std::vector<std::string> portOpenAdvice(int portNumber);

// Where the user's own COM-number mapping lives (may not exist).
std::string portMapDirectory();

// The lock a simulator holds while it serves COM `portNumber` through the port map; it
// records the device the simulator linked. Empty where there is no port map.
std::string simulatorLockPath(int portNumber);

// Whether COM `portNumber`'s entry is a simulator's link, and whether that simulator
// still runs.
enum class SimulatorLink { None, Running, Stale };
SimulatorLink simulatorLinkState(int portNumber);

// Why COM `portNumber`'s entry must not be opened, or nothing: a link published by a
// simulator that no longer runs (killed, it could not remove it). Pseudo-terminal numbers
// are reused, so the link may now lead to somebody's terminal.
std::optional<std::string> staleSimulatorLink(int portNumber);

}  // namespace fanbench::seriallink
