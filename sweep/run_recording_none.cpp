/*
 * Serves builds without a results store: any store URL passes the check, and starting a recording
 * always fails with not_supported, telling the user to import the table later.
 */
#include "sweep/run_recording.h"

namespace fanbench::sweep {

std::optional<std::string> storeProblem(const std::string&) {
    return std::nullopt;
}

Result<std::unique_ptr<RunRecording>> startRecording(const RunDescription&) {
    return Failure{"record the run", "",
                   "this build of Dutyramp keeps no results store: run the sweep without --fan "
                   "and store its table later with fanstore import",
                   std::make_error_code(std::errc::not_supported)};
}

}  // namespace fanbench::sweep
