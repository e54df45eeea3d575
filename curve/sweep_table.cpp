/*
 * Reads a tab-separated sweep table line by line into a SweepTable, and stops at the first bad
 * line with an error of the form name:line: message. The first line must be the header, which may
 * be followed by the spread columns and then the settle columns, in that order. The flags the
 * header sets fix how many fields each later row must have and where the settle fields sit. Each
 * row passes every field check before it is appended, so a returned table holds only rows that
 * passed them all.
 */
#include "curve/sweep_table.h"

#include <charconv>

#include "curve/safe_text.h"

namespace fanbench::curve {

namespace {

constexpr std::string_view kHeader = "Duty(%)\tSpeed(rpm)";
constexpr std::string_view kSpreadColumns = "\tMin(rpm)\tMax(rpm)\tMedian(rpm)";
constexpr std::string_view kSettleColumns = "\tReports\tSettled";

// The text must be used up by from_chars to the last character. An empty field, a leading '+',
// trailing text such as "5x", or a value too large for T all fail.
template <typename T>
bool parseNumber(std::string_view text, T& out) {
    if (text.empty() || text.front() == '+') return false;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && ptr == text.data() + text.size();
}

}  // namespace

std::optional<SweepTable> parseSweepTable(std::istream& in, const std::string& name,
                                          std::string& error, std::size_t expectedRows) {
    SweepTable table{name, {}};
    table.rows.reserve(expectedRows);
    std::string raw;
    int lineNumber = 0;
    // Each return fail(...) both sets `error` with the current lineNumber and ends the parse with
    // nothing.
    auto fail = [&](const std::string& what) {
        error = excerpt(name, 200) + ":" + std::to_string(lineNumber) + ": " + what;
        return std::nullopt;
    };
    while (std::getline(in, raw)) {
        ++lineNumber;
        std::string_view line = raw;
        // The carriage return is dropped before any check. Otherwise a CRLF table would fail the
        // exact header match and the number parse of its last field.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // a Windows-built table
        if (lineNumber == 1) {
            std::string_view rest = line;
            if (!rest.starts_with(kHeader))
                return fail("expected the header \"Duty(%)<TAB>Speed(rpm)\"");
            rest.remove_prefix(kHeader.size());
            // The optional groups are tried only in this order. A header with settle before spread
            // leaves text in `rest` and is rejected below.
            if (rest.starts_with(kSpreadColumns)) {
                table.withSpread = true;
                rest.remove_prefix(kSpreadColumns.size());
            }
            if (rest.starts_with(kSettleColumns)) {
                table.withSettle = true;
                rest.remove_prefix(kSettleColumns.size());
            }
            if (!rest.empty()) return fail("expected the header \"Duty(%)<TAB>Speed(rpm)\"");
            continue;
        }
        std::vector<std::string_view> fields;
        // Empty fields are kept, not merged. "50\t\t1200" gives three fields, and a blank line
        // gives one empty field, so either fails the count or a number check. When no tab is left,
        // substr with npos takes the rest of the line.
        for (std::size_t start = 0;;) {
            const std::size_t tab = line.find('\t', start);
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string_view::npos) break;
            start = tab + 1;
        }
        std::string expected = "duty<TAB>rpm";
        if (table.withSpread) expected += "<TAB>min<TAB>max<TAB>median";
        if (table.withSettle) expected += "<TAB>reports<TAB>settled";
        // With both groups, each row has 2 + 3 + 2 = 7 fields, and the settle fields sit at
        // indices 5 and 6.
        const std::size_t fieldCount = 2 + (table.withSpread ? 3 : 0) + (table.withSettle ? 2 : 0);
        if (fields.size() != fieldCount)
            return fail("expected \"" + expected + "\", got \"" + excerpt(raw) + "\"");
        Row row;
        row.line = lineNumber;
        const std::string_view dutyText = fields[0];
        const std::string_view rpmText = fields[1];
        if (!parseNumber(dutyText, row.duty))
            return fail("duty \"" + excerpt(dutyText) + "\" is not a whole number");
        if (row.duty < 0 || row.duty > 100)
            return fail("duty " + excerpt(dutyText) + " is outside 0..100");
        // A '-' is caught here first, so a negative speed gets its own message, not the generic
        // "not a whole number".
        if (!rpmText.empty() && rpmText.front() == '-')
            return fail("speed " + excerpt(rpmText) + " is negative");
        if (!parseNumber(rpmText, row.rpm))
            return fail("speed \"" + excerpt(rpmText) + "\" is not a whole number");
        // Every stored rpm, and every min, max and median below, lies within
        // 0..kMostReportableRpm.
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
            // The readings must satisfy min <= median <= max. For example, min 900, max 950 and
            // median 960 fail.
            if (spread.min > spread.max || spread.median < spread.min || spread.median > spread.max)
                return fail("min, max and median do not fit together");
            row.spread = spread;
        }
        if (table.withSettle) {
            const std::size_t at = table.withSpread ? 5 : 2;
            int reports = 0;
            // A zero or negative count is rejected along with text that is not a number.
            if (!parseNumber(fields[at], reports) || reports < 1)
                return fail("reports \"" + excerpt(fields[at]) + "\" is not a count");
            // Only the lowercase words are accepted; "Yes" or "1" fail.
            if (fields[at + 1] != "yes" && fields[at + 1] != "no")
                return fail("settled is \"" + excerpt(fields[at + 1]) + "\", expected yes or no");
            row.reports = reports;
            row.settled = fields[at + 1] == "yes";
        }
        table.rows.push_back(row);
    }
    // A line count of 0 means nothing was read. Input with only a header passes this check and
    // fails on the next one.
    if (lineNumber == 0) return fail("empty input, expected a Dutyramp table");
    if (table.rows.empty()) return fail("the table has no rows");
    return table;
}

}  // namespace fanbench::curve
