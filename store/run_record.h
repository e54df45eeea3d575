#pragma once
// One stored sweep: who, where, how and what it measured.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fanbench::store {

// How a run ended. A run is `Recording` while its program writes it; `Incomplete` when
// its program died before the end (its rows are all there are).
enum class Outcome { Complete, Stopped, Signal, Lost, WriteError, Incomplete, Recording };

std::string_view outcomeWord(Outcome outcome);
std::optional<Outcome> parseOutcome(std::string_view word);
// How far a run has come: recording, then incomplete, then ended (any other outcome). A
// copy of a run is brought up to date by a later stage, never back to an earlier one.
int outcomeStage(Outcome outcome);

// A table row with every column a sweep may have.
struct StoredRow {
    int duty = 0;  // percent, as reported
    std::uint64_t rpm = 0;
    std::optional<std::uint64_t> minRpm, maxRpm, medianRpm;  // with --stats
    std::optional<int> reports;                              // with --settle
    std::optional<bool> settled;
};

struct RunRecord {
    std::string id;  // a UUID: unique across stores
    std::string fan;
    std::string model;
    std::string note;
    std::int64_t startedMs = 0;  // UTC, milliseconds since 1970
    std::optional<std::int64_t> endedMs;
    std::optional<std::int64_t> importedMs;  // when fanstore import stored a table
    Outcome outcome = Outcome::Incomplete;
    int signal = 0;  // with Outcome::Signal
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
    std::vector<StoredRow> rows;
};

// One line of a listing.
struct RunSummary {
    std::string id;
    std::int64_t startedMs = 0;
    std::string fan;
    std::string model;
    Outcome outcome = Outcome::Incomplete;
    int signal = 0;
    int rows = 0;
};

struct RunFilter {
    std::optional<std::string> fan;
    std::optional<std::string> model;
    std::optional<std::int64_t> sinceMs;
    std::optional<Outcome> outcome;
};

// A random (version 4) UUID, lower-case with dashes.
std::string newRunId();

// Milliseconds since 1970, UTC, now.
std::int64_t nowMs();

// "2026-12-13 06:12:04" in local time; "-" for nothing.
std::string localTimeText(std::optional<std::int64_t> ms);

}  // namespace fanbench::store
