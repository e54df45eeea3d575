#pragma once
// Dutyramp's record of a run in the results store (--fan), behind one small interface:
// the Linux build writes it to SQLite or PostgreSQL; a build without a store says so.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/run_end.h"
#include "store/run_kind.h"
#include "sweep/sweep_sequencer.h"

#include "outcome/outcome.h"

namespace fanbench::sweep {

// What the run is and where it ran, as the user gave it and the port found it.
struct RunDescription {
    std::string storeUrl;  // empty: FANBENCH_STORE, else the default file
    std::string fan, model, note;
    int comPort = 0;
    std::string device;  // the path the port opened
    int waitSec = 0;
    SweepOptions options;
    store::RunKind kind = store::RunKind::Sweep;
    std::string setup;  // a start test's or a hold's options, "key=value ..."
};

using store::RunEnd;

class RunRecording {
  public:
    virtual ~RunRecording() = default;
    // Called on the receive thread for each row written to the table; never blocks.
    virtual void addRow(const TableRow& row) = 0;
    // The run's end and what the measurement found (a line each); waits a bounded time
    // for the store. False when the store failed (said once on standard error already).
    virtual bool finish(RunEnd end, int signalNumber, std::vector<std::string> findings = {}) = 0;
};

// What is wrong with the store a run would be kept in (--store URL, else FANBENCH_STORE):
// a scheme that is no store's is a usage error, said before the sweep starts.
std::optional<std::string> storeProblem(const std::string& givenUrl);

// Starts recording; nothing, with `error`, when this build or the arguments cannot.
Result<std::unique_ptr<RunRecording>> startRecording(const RunDescription& run);

}  // namespace fanbench::sweep
