#pragma once
// The duty/rpm table Dutyramp writes, fancurve plots and the results store exports: its
// columns, its rows, and writing and reading it, in one place so they cannot drift.

#include <cstdint>
#include <istream>
#include <memory>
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

// An optional value kept on the heap: a row without it costs a pointer, not the value.
// Copies copy the value, as std::optional's do.
template <typename T>
class BoxedOptional {
  public:
    BoxedOptional() = default;
    BoxedOptional(const T& value) : value_(std::make_unique<T>(value)) {}
    BoxedOptional(const BoxedOptional& other)
        : value_(other.value_ ? std::make_unique<T>(*other.value_) : nullptr) {}
    BoxedOptional(BoxedOptional&&) noexcept = default;
    BoxedOptional& operator=(const BoxedOptional& other) {
        if (this != &other) value_ = other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
        return *this;
    }
    BoxedOptional& operator=(BoxedOptional&&) noexcept = default;
    BoxedOptional& operator=(const T& value) {
        value_ = std::make_unique<T>(value);
        return *this;
    }
    bool has_value() const { return value_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return value_.get(); }
    T value_or(const T& otherwise) const { return value_ ? *value_ : otherwise; }
    void reset() { value_.reset(); }
    friend bool operator==(const BoxedOptional& a, const BoxedOptional& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || *a == *b);
    }

  private:
    std::unique_ptr<T> value_;
};

// 32 bytes: a table of a million rows takes 32 MB.
struct TableRow {
    std::uint64_t rpm = 0;
    BoxedOptional<Spread> spread;  // the --stats columns; most tables have none
    // With the settle columns: how many reports the step took, and whether its speed
    // had settled.
    std::optional<int> reports;
    int duty = 0;  // percent, 0..100, as the tester reported it
    std::optional<bool> settled;
};
static_assert(sizeof(TableRow) <= 32, "a long table keeps every row in memory");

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
