#include <string>

#include "seriallink/port_choice.h"
#include "seriallink/port_map.h"

namespace fanbench::seriallink {

std::string portMapDirectory() {
    return {};
}  // COM n is the system's own COM n

std::string describePortNumbers() {
    return "the system's \\\\.\\COM<n>";
}

std::vector<std::string> portOpenAdvice(int portNumber) {
    return {
        "Check in the Device Manager (Ports (COM & LPT)) which COM number the tester's "
        "adapter has; COM" +
        std::to_string(portNumber) + " is not it, or another program has it open."};
}

std::string simulatorLockPath(int) {
    return {};
}

SimulatorLink simulatorLinkState(int) {
    return SimulatorLink::None;
}

std::string portChoiceForms() {
    return "a COM number from 1 (3 or COM3)";
}

bool isDevicePath(std::string_view) {
    return false;  // COM n is the system's own \\.\COM<n>
}

std::optional<std::string> staleSimulatorLink(int) {
    return std::nullopt;  // no simulator publishes ports here
}

std::optional<std::string> portDevicePath(int portNumber) {
    if (portNumber < 1) return std::nullopt;
    return "\\\\.\\COM" + std::to_string(portNumber);
}

}  // namespace fanbench::seriallink
