/*
 * Starts the log named by --log, if any: a log that cannot start gives its reason, a hint and exit
 * status 1, and otherwise the --trend flag passes through.
 */
#include "monitor/core/monitor_startup.h"

namespace fanbench::monitor {

Startup startMonitor(MonitorSession& session, const MonitorArguments& arguments) {
    if (!arguments.logPath.empty()) {
        if (const Outcome started = session.startLog(arguments.logPath); !started)
            return {started.failure().describe() +
                        ". Give --log a file that can be written (it is appended to).",
                    kExitLogFailed, false};
    }
    return {"", 0, arguments.trend};
}

}  // namespace fanbench::monitor
