#pragma once
// A duty/rpm table exactly as Dutyramp writes it.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace fanbench::curve {

// The readings of one step, from a table with the --stats columns.
struct Spread {
    std::uint64_t min = 0, max = 0, median = 0;
};

struct Row {
    int duty = 0;  // percent, 0..100
    int line = 0;  // where it stood in its file
    std::uint64_t rpm = 0;
    std::optional<Spread> spread;
    // From a table with the --settle columns: how many reports the step took, and
    // whether its speed had settled.
    std::optional<int> reports;
    std::optional<bool> settled;
};

// The highest speed a report can carry: ten tach digits, 30 rpm a count.
inline constexpr std::uint64_t kMostReportableRpm = 9999999999ULL * 30;

struct SweepTable {
    std::string name;       // the file name given, "-" for standard input
    std::vector<Row> rows;  // in file order; a duty may repeat
    bool withSpread = false;
    bool withSettle = false;
};

// Reads a table; on a malformed one returns nothing and sets `error` to
// "NAME:LINE: what is wrong". `expectedRows` (when known) sizes the rows once, so a long
// table takes no more memory than its rows.
std::optional<SweepTable> parseSweepTable(std::istream& in, const std::string& name,
                                          std::string& error, std::size_t expectedRows = 0);

}  // namespace fanbench::curve
