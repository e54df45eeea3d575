/*
 * Reads a sweep table from a file and stores it as a new, complete run of the fan named by --fan.
 * Options are checked and the table is parsed before the store is opened for writing, so a bad
 * file leaves the store as it was. The run's start time is --started, else the file's last write
 * time, else the current time. The import time is kept separately, and the table is named after
 * the new run id.
 */
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "curve/curve_figures.h"
#include "safetext/safe_text.h"
#include "store/fanstore_session.h"
#include "store/run_text.h"

namespace fanbench::store {

int importTable(FanstoreSession& s) {
    const FanstoreArgs& args = s.args();
    if (args.positional.size() != 2) return s.usage("import takes one table file");
    const std::string file = args.positional[1];
    if (args.value("--fan").empty()) return s.usage("import needs --fan ID");
    // --fan, --model and --note are all checked before the file is read, and the usage message
    // names the option that failed.
    for (const char* option : {"--fan", "--model", "--note"}) {
        if (const auto problem = safetext::nameProblem(args.value(option)))
            return s.usage(std::string(option) + " " + *problem);
    }
    std::optional<std::int64_t> started;
    if (!args.value("--started").empty()) {
        started = parseLocalTime(args.value("--started"));
        if (!started) return s.usage("--started takes a local time as YYYY-MM-DD [HH:MM[:SS]]");
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return s.fail("cannot read " + file + ": " + std::strerror(errno));
    std::string error;
    std::optional<SweepTable> table = sweeptable::parseSweepTable(in, file, error);
    // A table that does not parse is reported with the parser's own message and counts as bad
    // input, not as a store failure.
    if (!table) {
        s.err() << "fanstore: " << error << "\n";
        return kStoreUsage;
    }
    RunRecord run;
    run.id = newRunId();
    run.fan = args.value("--fan");
    run.model = args.value("--model");
    run.note = args.given("--note") ? args.value("--note") : "imported from " + file;
    // The run started when the table was made: --started, else the file's time. When it
    // was stored is kept beside.
    if (started) {
        run.startedMs = *started;
    } else {
        std::error_code ec;
        const auto written = std::filesystem::last_write_time(file, ec);
        // If the file's time cannot be read, the current time is used. file_clock::to_sys brings
        // the file time onto the system clock, so startedMs shares an epoch with nowMs.
        run.startedMs = ec ? nowMs()
                           : std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::file_clock::to_sys(written).time_since_epoch())
                                 .count();
    }
    // An imported run has no duration: it ends when it starts.
    run.endedMs = run.startedMs;
    run.importedMs = nowMs();
    run.outcome = RunEnd::Complete;
    run.version = FANBENCH_VERSION;
    // A table with a way-down part is marked as an up-and-down sweep.
    run.upDown = curve::wayDownStart(*table).has_value();
    run.stats = table->withSpread;
    run.settle = table->withSettle;
    run.table = std::move(*table);  // a long table is held once
    run.table.name = run.id;
    if (!s.open(ResultsStore::Access::ReadWrite)) return kStoreFail;
    if (const Result<bool> added = s.store().insertRun(run); !added) return s.fail(added.failure());
    s.out() << run.id << "\n";
    return kStoreOk;
}

}  // namespace fanbench::store
