#pragma once
// The duty/rpm table Dutyramp writes, fancurve plots and the results store exports: its
// columns, its rows, and writing and reading it, in one place so they cannot drift.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace fanbench::sweeptable {

// The readings of one step (the --stats columns): min, max and median rpm.
struct Spread {
    std::uint64_t min = 0, max = 0, median = 0;
    friend bool operator==(const Spread&, const Spread&) = default;
};

// Which columns follow duty and speed: the spread's three (Dutyramp --stats), then the
// settle columns (--settle).
struct TableColumns {
    bool spread = false;
    bool settle = false;
};

struct TableRow {
    int duty = 0;  // percent, 0..100, as the tester reported it
    std::uint64_t rpm = 0;
    std::optional<Spread> spread;
    // With the settle columns: how many reports the step took, and whether its speed
    // had settled.
    std::optional<int> reports;
    std::optional<bool> settled;
    int line = 0;  // where it stood in its file, when read from one
};

// The table's first line, without its newline.
std::string tableHeader(TableColumns columns);
// One row as written, without its newline. A column the row lacks a value for is 0 (or
// "no").
std::string formatTableRow(const TableRow& row, TableColumns columns);

// The highest speed a report can carry: ten tach digits, 30 rpm a count.
inline constexpr std::uint64_t kMostReportableRpm = 9999999999ULL * 30;

struct SweepTable {
    std::string name;            // the file name given, "-" for standard input
    std::vector<TableRow> rows;  // in file order; a duty may repeat
    bool withSpread = false;
    bool withSettle = false;
    TableColumns columns() const { return {withSpread, withSettle}; }
};

// Reads a table; on a malformed one returns nothing and sets `error` to
// "NAME:LINE: what is wrong". `expectedRows` (when known) sizes the rows once, so a long
// table takes no more memory than its rows.
std::optional<SweepTable> parseSweepTable(std::istream& in, const std::string& name,
                                          std::string& error, std::size_t expectedRows = 0);

}  // namespace fanbench::sweeptable
