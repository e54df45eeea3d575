#include "sweep/run_recording.h"

namespace fanbench::sweep {

std::unique_ptr<RunRecording> startRecording(const RunDescription&, std::string& error) {
    error =
        "this build of Dutyramp keeps no results store: run the sweep without --fan and "
        "store its table later with fanstore import";
    return nullptr;
}

}  // namespace fanbench::sweep
