#include <string>

#include "seriallink/port_map.h"

namespace fanbench::seriallink {

std::string portMapDirectory() {
    return {};
}  // COM n is the system's own COM n

std::string describePortNumbers() {
    return "the system's \\\\.\\COM<n>";
}

std::string simulatorLockPath(int) {
    return {};
}

std::optional<std::string> staleSimulatorLink(int) {
    return std::nullopt;  // no simulator publishes ports here
}

std::optional<std::string> portDevicePath(int portNumber) {
    if (portNumber < 1) return std::nullopt;
    return "\\\\.\\COM" + std::to_string(portNumber);
}

}  // namespace fanbench::seriallink
