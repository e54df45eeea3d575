/*
 * Tests the sweep table reader and writer. A parameterized suite feeds parseSweepTable text
 * inputs, each paired with the exact error it must produce. Two plain tests check that spread
 * values arrive in the rows and that writing then reading gives back the same rows for all four
 * column sets. Every parse uses the name fan.tsv, so expected errors start with fan.tsv:LINE.
 */
#include "sweeptable/sweep_table.h"

#include <gtest/gtest.h>

#include <sstream>

namespace fanbench::sweeptable {
namespace {

struct ParseCase {
    const char* name;
    std::string input;
    std::string error;  // empty: the table parses
};
// Lets gtest print a failing case by its name instead of its bytes.
std::ostream& operator<<(std::ostream& os, const ParseCase& c) {
    return os << c.name;
}

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

// Checks both outcomes together: a table comes back exactly when no error is expected, and error
// stays empty on success because parseSweepTable writes it only on failure.
TEST_P(ParseTable, AcceptsDutyrampTablesAndNamesTheLineOfAFault) {
    std::istringstream in(GetParam().input);
    std::string error;
    const auto table = parseSweepTable(in, "fan.tsv", error);
    EXPECT_EQ(table.has_value(), GetParam().error.empty());
    EXPECT_EQ(error, GetParam().error);
}

// Plain and spread headers as the writer emits them, each with its newline, for prefixing test
// rows.
const std::string kHeader = "Duty(%)\tSpeed(rpm)\n";
const std::string kSpreadHeader = "Duty(%)\tSpeed(rpm)\tMin(rpm)\tMax(rpm)\tMedian(rpm)\n";

// The cases cover line endings, byte-order marks, comments, CSV quoting and one case per error
// message. Expected line numbers count comment and blank lines too: in blank_line the empty third
// line fails as fan.tsv:3. A tab inside a quoted line shows as \x09, as excerpt renders it.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ParseTable,
    ::testing::Values(
        ParseCase{"good", kHeader + "0\t600\n5\t690\n", ""},
        ParseCase{"windows_line_endings", "Duty(%)\tSpeed(rpm)\r\n0\t600\r\n", ""},
        ParseCase{"report_log",
                  "Time\tCOM\tFanType\tDuty(%)\tSpeed(rpm)\tBytes\n"
                  "2026-12-13 10:00:00.000\t3\t2\t50\t1500\t02 ...\n",
                  "fan.tsv:1: this is a report log (Rotalyx's or Dutyramp --log's: one line per "
                  "report), not a sweep table: plot the table Dutyramp prints on standard output "
                  "(Dutyramp COM WaitSec > fan.tsv)"},
        ParseCase{"byte_order_mark", "\xEF\xBB\xBF" + kHeader + "0\t600\n", ""},
        ParseCase{"byte_order_mark_csv",
                  "\xEF\xBB\xBF"
                  "Duty(%),Speed(rpm)\r\n0,600\r\n",
                  ""},
        ParseCase{"no_final_newline", kHeader + "0\t600", ""},
        ParseCase{"ten_digit_speed", kHeader + "100\t299999999970\n", ""},
        ParseCase{"empty", "", "fan.tsv:0: empty input, expected a Dutyramp table"},
        ParseCase{"missing_header", "0\t600\n",
                  "fan.tsv:1: expected the header \"Duty(%)<TAB>Speed(rpm)\" (or the same "
                  "separated by commas)"},
        ParseCase{"comments", "# fan A, bench 2\n" + kHeader + "0\t600\n  # retried\n5\t690\n", ""},
        ParseCase{"csv", "Duty(%),Speed(rpm)\r\n0,600\r\n5, \"690\"\r\n", ""},
        ParseCase{"csv_with_spread",
                  "Duty(%),Speed(rpm),Min(rpm),Max(rpm),Median(rpm)\n0,6,5,7,6\n", ""},
        ParseCase{"csv_short_row", "Duty(%),Speed(rpm)\n0,600\n5\n",
                  "fan.tsv:3: expected \"duty,rpm\", got \"5\""},
        ParseCase{"only_comments", "# nothing yet\n",
                  "fan.tsv:1: empty input, expected a Dutyramp table"},
        ParseCase{"header_only", kHeader, "fan.tsv:1: the table has no rows"},
        ParseCase{"no_tab", kHeader + "0 600\n",
                  "fan.tsv:2: expected \"duty<TAB>rpm\", got \"0 600\""},
        ParseCase{"duty_text", kHeader + "0\t600\nx\t5\n",
                  "fan.tsv:3: duty \"x\" is not a whole number"},
        ParseCase{"duty_above_100", kHeader + "105\t5\n", "fan.tsv:2: duty 105 is outside 0..100"},
        ParseCase{"duty_negative", kHeader + "-5\t5\n", "fan.tsv:2: duty -5 is outside 0..100"},
        ParseCase{"speed_negative", kHeader + "5\t-30\n", "fan.tsv:2: speed -30 is negative"},
        ParseCase{"speed_text", kHeader + "5\t30rpm\n",
                  "fan.tsv:2: speed \"30rpm\" is not a whole number"},
        ParseCase{"blank_line", kHeader + "0\t600\n\n",
                  "fan.tsv:3: expected \"duty<TAB>rpm\", got \"\""},
        ParseCase{"a_third_column_without_its_header", kHeader + "0\t600\t600\n",
                  "fan.tsv:2: expected \"duty<TAB>rpm\", got \"0\\x09600\\x09600\""},
        ParseCase{"spread_columns", kSpreadHeader + "0\t600\t570\t630\t600\n", ""},
        ParseCase{
            "spread_row_too_short", kSpreadHeader + "0\t600\n",
            "fan.tsv:2: expected \"duty<TAB>rpm<TAB>min<TAB>max<TAB>median\", got \"0\\x09600\""},
        ParseCase{"spread_not_a_number", kSpreadHeader + "0\t600\t570\tx\t600\n",
                  "fan.tsv:2: speed \"x\" is not a whole number"},
        ParseCase{"spread_median_outside", kSpreadHeader + "0\t600\t570\t630\t660\n",
                  "fan.tsv:2: min, max and median do not fit together"}),
    [](const auto& row) { return std::string(row.param.name); });

// The first row has a real min/max range and the second has all values equal. The first row's
// values are checked to prove the spread fields land in the row, not just that parsing succeeds.
TEST(ParseTable, SpreadColumnsArriveWithEveryRow) {
    std::istringstream in(kSpreadHeader + "0\t600\t570\t630\t600\n5\t690\t690\t690\t690\n");
    std::string error;
    const auto table = parseSweepTable(in, "fan.tsv", error);
    ASSERT_TRUE(table) << error;
    EXPECT_TRUE(table->withSpread);
    ASSERT_EQ(table->rows.size(), 2u);
    ASSERT_TRUE(table->rows[0].spread);
    EXPECT_EQ(table->rows[0].spread->min, 570u);
    EXPECT_EQ(table->rows[0].spread->max, 630u);
    EXPECT_EQ(table->rows[0].rpm, 600u);
}

// Written as Dutyramp writes it, read as fancurve and the store read it: the same rows,
// for every set of columns, up and down.
TEST(SweepTableText, RoundTripsEveryColumnSet) {
    // All four combinations of the optional column groups, each with a name for failure messages.
    const struct {
        const char* name;
        TableColumns columns;
    } sets[] = {{"plain", {false, false}},
                {"stats", {true, false}},
                {"settle", {false, true}},
                {"stats and settle", {true, true}}};
    for (const auto& set : sets) {
        std::vector<TableRow> rows;
        // Up 0..100 % and back down, as --updown sweeps; speeds up to the largest a report
        // carries.
        for (int step = 0; step <= 40; ++step) {
            // Steps 0..20 climb 0, 5, ..., 100 and steps 21..40 come back down 95..0. Every duty
            // but 100 appears twice, so repeated duties must be kept in file order.
            const int duty = step <= 20 ? step * 5 : (40 - step) * 5;
            TableRow row;
            row.duty = duty;
            // Step 20 carries the largest reportable speed, 299999999970, to show the widest value
            // survives formatting and the parser's limit. Other rows get 600 plus 90 per duty
            // percent, e.g. duty 50 gives 5100.
            row.rpm = step == 20 ? kMostReportableRpm : 600 + 90 * static_cast<std::uint64_t>(duty);
            // min = rpm - 60 and median = rpm - 30 keep min <= median <= max, so the parser's
            // spread check passes: duty 0 gives 540, 600, 570.
            if (set.columns.spread) row.spread = Spread{row.rpm - 60, row.rpm, row.rpm - 30};
            if (set.columns.settle) {
                // Reports run 3..6, so always at least 1 as the parser requires, and every third
                // step is unsettled, so both yes and no are written.
                row.reports = 3 + step % 4;
                row.settled = step % 3 != 0;
            }
            rows.push_back(row);
        }
        std::string text = tableHeader(set.columns) + "\n";
        for (const TableRow& row : rows) text += formatTableRow(row, set.columns) + "\n";

        std::istringstream in(text);
        std::string error;
        const std::optional<SweepTable> table = parseSweepTable(in, "fan.tsv", error);
        ASSERT_TRUE(table) << set.name << ": " << error;
        EXPECT_EQ(table->withSpread, set.columns.spread) << set.name;
        EXPECT_EQ(table->withSettle, set.columns.settle) << set.name;
        ASSERT_EQ(table->rows.size(), rows.size()) << set.name;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const TableRow& got = table->rows[i];
            EXPECT_EQ(got.duty, rows[i].duty) << set.name << " row " << i;
            EXPECT_EQ(got.rpm, rows[i].rpm) << set.name << " row " << i;
            // BoxedOptional equality compares presence and then value, so a spread appearing where
            // none was written fails too.
            EXPECT_EQ(got.spread, rows[i].spread) << set.name << " row " << i;
            EXPECT_EQ(got.reports, rows[i].reports) << set.name << " row " << i;
            EXPECT_EQ(got.settled, rows[i].settled) << set.name << " row " << i;
        }
    }
}

// The exact header texts for each column set, tabs included, that parseSweepTable must accept.
TEST(SweepTableText, HeadersAreDutyrampsTexts) {
    EXPECT_EQ(tableHeader({}), "Duty(%)\tSpeed(rpm)");
    EXPECT_EQ(tableHeader({true, false}), "Duty(%)\tSpeed(rpm)\tMin(rpm)\tMax(rpm)\tMedian(rpm)");
    EXPECT_EQ(tableHeader({false, true}), "Duty(%)\tSpeed(rpm)\tReports\tSettled");
    EXPECT_EQ(tableHeader({true, true}),
              "Duty(%)\tSpeed(rpm)\tMin(rpm)\tMax(rpm)\tMedian(rpm)\tReports\tSettled");
}

}  // namespace
}  // namespace fanbench::sweeptable
