#include "store/run_text.h"

#include <cstdio>
#include <ctime>

#include "store/store_platform.h"

namespace fanbench::store {

SweepTable asTable(const RunRecord& run, std::string name) {
    SweepTable table = run.table;
    table.name = std::move(name);
    return table;
}

std::string tableHeaderLine(const RunRecord& run) {
    return sweeptable::tableHeader(run.table.columns()) + "\n";
}

std::string tableRowLine(const RunRecord& run, const TableRow& row) {
    return sweeptable::formatTableRow(row, run.table.columns()) + "\n";
}

std::string tableText(const RunRecord& run) {
    std::string text = tableHeaderLine(run);
    for (const TableRow& row : run.table.rows) text += tableRowLine(run, row);
    return text;
}

std::string runLabel(const RunRecord& r) {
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
        if (!row.settled || *row.settled) continue;
        text += (text.empty() ? "" : ", ") + std::to_string(row.duty) + " %";
    }
    return text;
}

std::string utcText(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    const std::tm utc = platform::utcTime(seconds);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

std::optional<std::int64_t> parseLocalTime(const std::string& text) {
    std::tm day{};
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &day.tm_year, &day.tm_mon, &day.tm_mday,
                    &consumed) != 3 ||
        consumed != 10)
        return std::nullopt;
    if (text.size() > 10) {
        int more = 0;
        const int n = std::sscanf(text.c_str() + 10, " %2d:%2d%n:%2d%n", &day.tm_hour, &day.tm_min,
                                  &more, &day.tm_sec, &more);
        if (n < 2 || static_cast<std::size_t>(10 + more) != text.size() || day.tm_hour > 23 ||
            day.tm_min > 59 || day.tm_sec > 59)
            return std::nullopt;
    }
    day.tm_year -= 1900;
    day.tm_mon -= 1;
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
