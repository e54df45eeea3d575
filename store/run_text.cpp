/*
 * Turns a stored run into the text people read. That is its table, with the header and row lines
 * its kind uses, the options it ran with, its label for figures, its outcome, the duties that did
 * not settle, and its times in UTC and local time. Start-test and hold rows are stored as plain
 * TableRows and rebuilt through sweeptable's startRowOf and holdRowOf; a start test's try count
 * comes from its setup. parseLocalTime goes the other way, from a user's date to milliseconds.
 */
#include "store/run_text.h"

#include <cstdio>
#include <ctime>

#include "store/store_platform.h"

namespace fanbench::store {

SweepTable asTable(const RunRecord& run, std::string name) {
    // The table is copied, so renaming it for a figure leaves the stored run untouched.
    SweepTable table = run.table;
    table.name = std::move(name);
    return table;
}

std::string tableHeaderLine(const RunRecord& run) {
    switch (run.kind) {
        case RunKind::StartTest:
            return std::string(sweeptable::kStartTestHeader) + "\n";
        case RunKind::Hold:
            return std::string(sweeptable::kHoldHeader) + "\n";
        case RunKind::Sweep:
            break;
    }
    // Only a sweep's header depends on its columns, which follow stats and settle; the other kinds
    // have fixed headers.
    return sweeptable::tableHeader(run.table.columns()) + "\n";
}

std::string tableRowLine(const RunRecord& run, const TableRow& row) {
    switch (run.kind) {
        case RunKind::StartTest:
            return sweeptable::startRowLine(startTestRow(run, row)) + "\n";
        case RunKind::Hold:
            return sweeptable::holdRowLine(sweeptable::holdRowOf(row)) + "\n";
        case RunKind::Sweep:
            break;
    }
    return sweeptable::formatTableRow(row, run.table.columns()) + "\n";
}

sweeptable::StartRow startTestRow(const RunRecord& run, const TableRow& stored) {
    // A setup with no usable "tries" entry gives startRowOf 0 tries.
    return sweeptable::startRowOf(stored,
                                  static_cast<int>(setupNumber(run.setup, "tries").value_or(0)));
}

std::vector<sweeptable::StartRow> startTestRows(const RunRecord& run) {
    std::vector<sweeptable::StartRow> rows;
    for (const TableRow& row : run.table.rows) rows.push_back(startTestRow(run, row));
    return rows;
}

std::vector<sweeptable::HoldRow> holdRows(const RunRecord& run) {
    std::vector<sweeptable::HoldRow> rows;
    for (const TableRow& row : run.table.rows) rows.push_back(sweeptable::holdRowOf(row));
    return rows;
}

std::string setupText(const RunRecord& run) {
    const auto number = [&run](const char* key) {
        const std::optional<std::int64_t> n = setupNumber(run.setup, key);
        return n ? std::to_string(*n) : std::string("?");
    };
    // Missing setup numbers print as "?" rather than failing.
    if (run.kind == RunKind::StartTest)
        return "WaitSec " + std::to_string(run.waitSec) + ", --start-test --tries " +
               number("tries") + " --start-within " + number("start-within");
    if (run.kind == RunKind::Hold)
        return "--hold " + number("duty") + " --for " +
               sweeptable::clockText(
                   static_cast<double>(setupNumber(run.setup, "seconds").value_or(0))) +
               " --stall-below " + number("stall-below") +
               (setupWord(run.setup, "keep-going") == "yes" ? " --keep-going" : "");
    return "WaitSec " + std::to_string(run.waitSec) + (run.upDown ? ", --updown" : "") +
           (run.stats ? ", --stats" : "") +
           (run.settle ? ", --settle --settle-max " + std::to_string(run.settleMax) : "");
}

std::string tableText(const RunRecord& run) {
    std::string text = tableHeaderLine(run);
    for (const TableRow& row : run.table.rows) text += tableRowLine(run, row);
    return text;
}

std::optional<std::string> notASweep(const RunRecord& run, const std::string& command) {
    if (run.kind == RunKind::Sweep) return std::nullopt;
    // The message points to the command that compares like with like, holds with holds and start
    // tests with start tests.
    return "run " + run.id + " is a " + (run.kind == RunKind::Hold ? "hold" : "start test") +
           ", and " + command +
           " takes sweeps: fanstore show has its findings, and fanstore drift --fan compares "
           "it with the fan's other " +
           (run.kind == RunKind::Hold ? "holds" : "start tests");
}

std::string runLabel(const RunRecord& r) {
    // The first 16 characters of "2026-12-13 06:12:04" keep the date, hours and minutes,
    // "2026-12-13 06:12", followed by the first 7 characters of the id.
    return r.fan + " " + localTimeText(r.startedMs).substr(0, 16) + " " + r.id.substr(0, 7);
}

std::string outcomeText(RunEnd outcome, int signal) {
    std::string text(outcomeWord(outcome));
    if (outcome == RunEnd::Signal) text += " " + std::to_string(signal);
    return text;
}

std::string unsettledText(const SweepTable& table) {
    std::string text;
    for (const TableRow& row : table.rows) {
        // Rows with no settled column and rows that settled are both skipped, so a run recorded
        // without settle gives an empty text.
        if (!row.settled || *row.settled) continue;
        text += (text.empty() ? "" : ", ") + std::to_string(row.duty) + " %";
    }
    return text;
}

std::string utcText(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    const std::tm utc = platform::utcTime(seconds);
    char text[96];
    // The remainder keeps the milliseconds: a value ending in 250 gives ".250".
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

std::optional<std::int64_t> parseLocalTime(const std::string& text) {
    std::tm day{};
    int consumed = 0;
    // %n records how far the date reached, and requiring exactly 10 characters refuses short
    // forms: "2026-1-5" parses three numbers but stops at 8.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &day.tm_year, &day.tm_mon, &day.tm_mday,
                    &consumed) != 3 ||
        consumed != 10)
        return std::nullopt;
    if (text.size() > 10) {
        int more = 0;
        // The second %n is stored only when seconds were read, so `more` ends after "HH:MM" or
        // after "HH:MM:SS". The length check then refuses any text left over; "2026-12-13 06:12"
        // gives more = 6 and 16 in all.
        const int n = std::sscanf(text.c_str() + 10, " %2d:%2d%n:%2d%n", &day.tm_hour, &day.tm_min,
                                  &more, &day.tm_sec, &more);
        if (n < 2 || static_cast<std::size_t>(10 + more) != text.size() || day.tm_hour > 23 ||
            day.tm_min > 59 || day.tm_sec > 59)
            return std::nullopt;
    }
    day.tm_year -= 1900;
    day.tm_mon -= 1;
    // -1 leaves it to mktime to decide whether daylight saving applies on that date.
    day.tm_isdst = -1;
    const std::tm given = day;
    const std::time_t t = std::mktime(&day);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    // mktime moves an impossible day (2026-13-45) to a real one: that is no date given.
    if (day.tm_year != given.tm_year || day.tm_mon != given.tm_mon ||
        day.tm_mday != given.tm_mday || day.tm_hour != given.tm_hour)
        return std::nullopt;
    return static_cast<std::int64_t>(t) * 1000;
}

}  // namespace fanbench::store
