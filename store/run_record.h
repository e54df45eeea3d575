#pragma once
// One stored sweep: who, where, how and what it measured.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/run_end.h"
#include "store/run_kind.h"
#include "sweeptable/sweep_table.h"

namespace fanbench::store {

// "complete", "stopped", ...: the words the store keeps and the listings show.
std::string_view outcomeWord(RunEnd outcome);
std::optional<RunEnd> parseOutcome(std::string_view word);
// How far a run has come: recording, then incomplete, then ended (any other outcome). A
// copy of a run is brought up to date by a later stage, never back to an earlier one.
int outcomeStage(RunEnd outcome);

using sweeptable::SweepTable;
using sweeptable::TableRow;

struct RunRecord {
    std::string id;  // a UUID: unique across stores
    std::string fan;
    std::string model;
    std::string note;
    std::int64_t startedMs = 0;  // UTC, milliseconds since 1970
    std::optional<std::int64_t> endedMs;
    std::optional<std::int64_t> importedMs;  // when fanstore import stored a table
    RunEnd outcome = RunEnd::Incomplete;
    int signal = 0;  // with RunEnd::Signal
    std::string host;
    int comPort = 0;
    std::string device;       // the path opened
    std::string linkTarget;   // where a port map link pointed, if it was one
    std::string usbIdentity;  // "vendor:product serial", if the adapter has one
    std::string version;      // of fanbench
    int waitSec = 0;
    bool upDown = false;
    bool stats = false;
    bool settle = false;
    int settleMax = 0;
    // What it measured. A start test's and a hold's rows travel in `table` as
    // sweeptable/measurement_rows.h keeps them; `setup` holds their options
    // ("tries=5 start-within=10", "duty=50 seconds=3600 stall-below=1 keep-going=no").
    RunKind kind = RunKind::Sweep;
    std::string setup;
    // What the measurement concluded at its end, a line each, as Dutyramp said it.
    std::vector<std::string> findings;
    // Its rows, with the columns its options print: the spread with `stats`, the settle
    // columns with `settle`.
    SweepTable table;
};

// A number of a run's setup ("tries" of "tries=5 start-within=10"); nothing when absent.
std::optional<std::int64_t> setupNumber(const std::string& setup, std::string_view key);
// A word of it ("keep-going" of "... keep-going=no").
std::string setupWord(const std::string& setup, std::string_view key);

// One line of a listing.
struct RunSummary {
    std::string id;
    std::int64_t startedMs = 0;
    std::string fan;
    std::string model;
    RunEnd outcome = RunEnd::Incomplete;
    int signal = 0;
    int rows = 0;
    RunKind kind = RunKind::Sweep;
};

struct RunFilter {
    std::optional<std::string> fan;
    std::optional<std::string> model;
    std::optional<std::int64_t> sinceMs;
    std::optional<RunEnd> outcome;
};

// A random (version 4) UUID, lower-case with dashes.
std::string newRunId();

// Milliseconds since 1970, UTC, now.
std::int64_t nowMs();

// "2026-12-13 06:12:04" in local time; "-" for nothing.
std::string localTimeText(std::optional<std::int64_t> ms);

}  // namespace fanbench::store
