#pragma once
// What both faces do once the window exists and before it is shown, so they start alike:
// the log asked for with --log starts (one that cannot be opened ends the program, with
// its reason in a message and exit status 1), then the trend opens when --trend asked.

#include <string>

#include "monitor/core/monitor_arguments.h"
#include "monitor/core/monitor_session.h"

namespace fanbench::monitor {

inline constexpr int kExitLogFailed = 1;

struct Startup {
    std::string failure;  // the message for a start that cannot go on; empty to go on
    int exitStatus = 0;   // the program's status when it cannot go on
    bool showTrend = false;
    bool proceeds() const { return failure.empty(); }
};

Startup startMonitor(MonitorSession& session, const MonitorArguments& arguments);

}  // namespace fanbench::monitor
