#pragma once
// Rotalyx's command line and help, the same for both faces.

#include <optional>
#include <span>
#include <string>

namespace fanbench::monitor {

struct MonitorArguments {
    enum class Action { Run, Help, Version };
    Action action = Action::Run;
    std::string logPath;  // --log FILE: empty for none
    bool trend = false;   // --trend: the trend window opens at start
};

// Nothing on a usage error; `error` is then the text for standard error, naming the
// argument and pointing to --help.
std::optional<MonitorArguments> parseMonitorArguments(std::span<const std::string> args,
                                                      std::string& error);

// The --help text, with where the setting lives for this process.
std::string monitorHelp();

}  // namespace fanbench::monitor
