/*
 * Writes and reads the tab- or comma-separated duty/speed table: tableHeader and formatTableRow
 * build the header and rows from the kColumns names, and parseSweepTable reads them back into a
 * SweepTable. The parser takes its separator and its optional column groups from the first
 * non-comment line, then holds every later row to exactly that many fields. It checks each
 * number's range and the spread's order. It stops at the first faulty line, returns nothing and
 * reports NAME:LINE: text through the caller's error string.
 */
#include "sweeptable/sweep_table.h"

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "safetext/safe_text.h"

namespace fanbench::sweeptable {

using safetext::excerpt;

namespace {

// Column names in file order: duty and speed always, indexes 2..4 the spread group, 5..6 the
// settle group. Both the writer and the parser's header check index into this array, so reordering
// it changes both at once.
constexpr std::string_view kColumns[] = {"Duty(%)",     "Speed(rpm)", "Min(rpm)", "Max(rpm)",
                                         "Median(rpm)", "Reports",    "Settled"};

// A spreadsheet's CSV may quote a field and pad it with blanks.
std::string_view csvField(std::string_view field) {
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    // Quotes come off only after the blanks and only as a matching pair: ' "690" ' gives 690. A
    // lone leading quote stays in the field and is then refused by the number or yes/no checks.
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"')
        field = field.substr(1, field.size() - 2);
    return field;
}

std::vector<std::string_view> splitFields(std::string_view line, char separator) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t at = line.find(separator, start);
        // When no separator remains, at is npos and at - start wraps to a huge count, which substr
        // clamps to the rest of the line. An empty line gives one empty field.
        const std::string_view field = line.substr(start, at - start);
        // Only comma-separated fields are trimmed and unquoted. With tabs, a blank beside a number
        // stays and makes that number fail to parse.
        fields.push_back(separator == ',' ? csvField(field) : field);
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return fields;
}

// A line counts as a comment only when its first non-blank character is '#'. An empty or all-blank
// line is not one, so it reaches the row checks and fails as a short row.
bool isComment(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && line[first] == '#';
}

template <typename T>
bool parseNumber(std::string_view text, T& out) {
    if (text.empty() || text.front() == '+') return false;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // from_chars must consume every character, so "30rpm" fails even though it starts with digits.
    return ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace

std::string tableHeader(TableColumns columns) {
    std::string header = std::string(kColumns[0]) + "\t" + std::string(kColumns[1]);
    if (columns.spread)
        for (std::size_t i = 2; i < 5; ++i) header += "\t" + std::string(kColumns[i]);
    if (columns.settle)
        for (std::size_t i = 5; i < 7; ++i) header += "\t" + std::string(kColumns[i]);
    return header;
}

std::string formatTableRow(const TableRow& row, TableColumns columns) {
    // Every field has a bounded width (an int is at most 11 characters, a uint64 at most 20), so
    // the widest row is about 132 bytes and fits.
    char text[160];
    int n = std::snprintf(text, sizeof text, "%d\t%" PRIu64, row.duty, row.rpm);
    if (columns.spread) {
        // A row without spread values still fills the three columns with zeros, so the column
        // count matches the header.
        const Spread spread = row.spread.value_or(Spread{});
        // Each snprintf writes at the offset the previous one returned, so the pieces join into
        // one string.
        n += std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n),
                           "\t%" PRIu64 "\t%" PRIu64 "\t%" PRIu64, spread.min, spread.max,
                           spread.median);
    }
    if (columns.settle)
        std::snprintf(text + n, sizeof text - static_cast<std::size_t>(n), "\t%d\t%s",
                      row.reports.value_or(0), row.settled.value_or(false) ? "yes" : "no");
    return text;
}

std::optional<SweepTable> parseSweepTable(std::istream& in, const std::string& name,
                                          std::string& error, std::size_t expectedRows) {
    SweepTable table{name, {}};
    table.rows.reserve(expectedRows);
    std::string raw;
    int lineNumber = 0;
    auto fail = [&](const std::string& what) {
        // lineNumber is read when fail runs. An error therefore names the line being processed, 0
        // when no line was read, or the last line for end-of-input failures. The name is cut to
        // 200 characters.
        error = excerpt(name, 200) + ":" + std::to_string(lineNumber) + ": " + what;
        return std::nullopt;
    };
    bool headerSeen = false;
    char separator = '\t';
    // sep only spells the separator in messages; <TAB> keeps a tab visible.
    std::string sep = "<TAB>";
    const std::string headerError =
        "expected the header \"Duty(%)<TAB>Speed(rpm)\" (or the same separated by commas)";
    while (std::getline(in, raw)) {
        ++lineNumber;
        std::string_view line = raw;
        // A table saved by a Windows editor may start with a byte order mark.
        if (lineNumber == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // a Windows-built table
        // Comments are skipped before the header and between rows, but they still count toward
        // lineNumber.
        if (isComment(line)) continue;
        if (!headerSeen) {
            headerSeen = true;
            // A header with no tab but a comma switches the whole file to commas. A header with
            // both stays tab-separated.
            if (line.find('\t') == std::string_view::npos &&
                line.find(',') != std::string_view::npos) {
                separator = ',';
                sep = ",";
            }
            // A report log (Rotalyx's or Dutyramp's --log) is not a table: say what it is.
            if (line.starts_with("Time\tCOM\tFanType\tDuty(%)\tSpeed(rpm)"))
                return fail(
                    "this is a report log (Rotalyx's or Dutyramp --log's: one line per report), "
                    "not a sweep table: plot the table Dutyramp prints on standard output "
                    "(Dutyramp COM WaitSec > fan.tsv)");
            const std::vector<std::string_view> names = splitFields(line, separator);
            // Duty and speed, then the spread's three columns, then the settle columns.
            const bool spread = names.size() == 5 || names.size() == 7;
            const bool settle = names.size() == 4 || names.size() == 7;
            if (names.size() < 2 || (!spread && !settle && names.size() != 2))
                return fail(headerError);
            for (std::size_t i = 0; i < names.size(); ++i) {
                // Without the spread group, header fields from the third on are compared with
                // kColumns[5] onward, skipping the three spread names, so a 4-field header must
                // read Reports then Settled.
                const std::size_t column = i < 2 || spread ? i : i + 3;
                if (names[i] != kColumns[column]) return fail(headerError);
            }
            table.withSpread = spread;
            table.withSettle = settle;
            continue;
        }
        const std::vector<std::string_view> fields = splitFields(line, separator);
        // The expected shape is only used in the mismatch message, e.g.
        // "duty<TAB>rpm<TAB>min<TAB>max<TAB>median".
        std::string expected = "duty" + sep + "rpm";
        if (table.withSpread) expected += sep + "min" + sep + "max" + sep + "median";
        if (table.withSettle) expected += sep + "reports" + sep + "settled";
        const std::size_t fieldCount = 2 + (table.withSpread ? 3 : 0) + (table.withSettle ? 2 : 0);
        if (fields.size() != fieldCount)
            return fail("expected \"" + expected + "\", got \"" + excerpt(raw) + "\"");
        TableRow row;
        const std::string_view dutyText = fields[0];
        const std::string_view rpmText = fields[1];
        if (!parseNumber(dutyText, row.duty))
            return fail("duty \"" + excerpt(dutyText) + "\" is not a whole number");
        // Duty is parsed as a signed int, so "-5" parses and is then reported as out of range, not
        // as text.
        if (row.duty < 0 || row.duty > 100)
            return fail("duty " + excerpt(dutyText) + " is outside 0..100");
        // A minus is caught before parsing because from_chars into the unsigned rpm would refuse
        // "-30" as not a number; this check gives the clearer message.
        if (!rpmText.empty() && rpmText.front() == '-')
            return fail("speed " + excerpt(rpmText) + " is negative");
        if (!parseNumber(rpmText, row.rpm))
            return fail("speed \"" + excerpt(rpmText) + "\" is not a whole number");
        // The limit is 299999999970, so the largest speed a report carries is accepted and
        // anything above it is not.
        if (row.rpm > kMostReportableRpm)
            return fail("speed " + excerpt(rpmText) + " is beyond what a report can carry (" +
                        std::to_string(kMostReportableRpm) + " rpm)");
        if (table.withSpread) {
            Spread spread;
            const std::pair<std::string_view, std::uint64_t*> columns[] = {
                {fields[2], &spread.min}, {fields[3], &spread.max}, {fields[4], &spread.median}};
            for (const auto& [text, value] : columns) {
                if (!parseNumber(text, *value))
                    return fail("speed \"" + excerpt(text) + "\" is not a whole number");
                if (*value > kMostReportableRpm)
                    return fail("speed " + excerpt(text) + " is beyond what a report can carry (" +
                                std::to_string(kMostReportableRpm) + " rpm)");
            }
            // The median must lie within [min, max]: 570/630/660 fails here, and 570/630/600
            // passes.
            if (spread.min > spread.max || spread.median < spread.min || spread.median > spread.max)
                return fail("min, max and median do not fit together");
            row.spread = spread;
        }
        if (table.withSettle) {
            // The settle fields follow the spread group when it is present, and otherwise sit
            // right after speed.
            const std::size_t at = table.withSpread ? 5 : 2;
            int reports = 0;
            // Reports must be at least 1, so "0" fails as not a count.
            if (!parseNumber(fields[at], reports) || reports < 1)
                return fail("reports \"" + excerpt(fields[at]) + "\" is not a count");
            // Only exact lowercase yes or no is accepted.
            if (fields[at + 1] != "yes" && fields[at + 1] != "no")
                return fail("settled is \"" + excerpt(fields[at + 1]) + "\", expected yes or no");
            row.reports = reports;
            row.settled = fields[at + 1] == "yes";
        }
        table.rows.push_back(row);
    }
    // headerSeen stays false only when there were no lines or every line was a comment.
    if (!headerSeen) return fail("empty input, expected a Dutyramp table");
    if (table.rows.empty()) return fail("the table has no rows");
    return table;
}

}  // namespace fanbench::sweeptable
