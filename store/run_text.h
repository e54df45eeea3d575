#pragma once
// A stored run as people read it: its table as Dutyramp printed it, its name in figures
// and plots, its times and how it ended.

#include <cstdint>
#include <optional>
#include <string>

#include "store/run_record.h"
#include "sweeptable/measurement_rows.h"

namespace fanbench::store {

// The run's table, named `name` (a label for the figures and the plot's legend).
SweepTable asTable(const RunRecord& run, std::string name);
// The table exactly as Dutyramp printed it: its header line and each row's line, or all.
std::string tableHeaderLine(const RunRecord& run);
std::string tableRowLine(const RunRecord& run, const TableRow& row);
std::string tableText(const RunRecord& run);
// A start test's row, or a hold's, as its table has it.
sweeptable::StartRow startTestRow(const RunRecord& run, const TableRow& stored);
std::vector<sweeptable::StartRow> startTestRows(const RunRecord& run);
std::vector<sweeptable::HoldRow> holdRows(const RunRecord& run);
// "5 tries, a start within 10 reports", "50 % for 1:00:00, stall below 1 rpm, keep going":
// a start test's or a hold's options as show says them.
std::string setupText(const RunRecord& run);
// Why `command` cannot take `run`, which is not a sweep; nothing for a sweep.
std::optional<std::string> notASweep(const RunRecord& run, const std::string& command);
// How figures and plots name a run: its fan, start and short id, as written.
std::string runLabel(const RunRecord& run);
// "complete", or "signal 15".
std::string outcomeText(RunEnd outcome, int signal);
// "50 %, 55 %": the duties of the rows whose speed had not settled.
std::string unsettledText(const SweepTable& table);
// "2026-12-13T06:12:04.250Z".
std::string utcText(std::int64_t ms);
// "YYYY-MM-DD" (local midnight), or with " HH:MM" or " HH:MM:SS", as milliseconds since
// 1970; nothing for an impossible date or time.
std::optional<std::int64_t> parseLocalTime(const std::string& text);

// The whole record as one JSON object: its opening up to the rows' "[", each row, and
// the close "]}" (so a long run is written row by row), or all of it.
std::string recordJsonOpening(const RunRecord& run);
std::string rowJson(const RunRecord& run, const TableRow& row);
std::string recordJson(const RunRecord& run);

}  // namespace fanbench::store
