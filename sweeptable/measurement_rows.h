#pragma once
// The start test's and the hold's tables: their rows, their lines as Dutyramp prints
// them, and what each measurement concludes from its rows. The program that measures and
// the store that keeps the rows draw their figures from here, so a stored run says what
// its run said.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sweeptable/sweep_table.h"

namespace fanbench::sweeptable {

// A duty of the start test: how often the fan started from rest there, of how many
// tries, and the median number of reports a start took (none when it never started).
struct StartRow {
    int duty = 0;  // percent
    int starts = 0;
    int tries = 0;
    std::optional<int> medianReports;
};

// A report of a hold: its time since the hold's first report in tenths of a second (as
// the table prints it), the duty the tester reported and the speed.
struct HoldRow {
    std::int64_t tenths = 0;
    int duty = 0;  // percent
    std::uint64_t rpm = 0;
};

inline constexpr const char* kStartTestHeader = "Duty(%)\tStarts\tTries\tReports";
inline constexpr const char* kHoldHeader = "Time(s)\tDuty(%)\tSpeed(rpm)";

// A row's line as printed, without its newline.
std::string startRowLine(const StartRow& row);
std::string holdRowLine(const HoldRow& row);

// The store and its journal carry every run's rows as TableRows. A start test's row is
// kept as duty, rpm = starts, reports = the median (its tries are the run's); a hold's as
// duty, rpm, reports = tenths of a second. Only these four functions know it.
TableRow storedStartRow(const StartRow& row);
StartRow startRowOf(const TableRow& stored, int tries);
TableRow storedHoldRow(const HoldRow& row);
HoldRow holdRowOf(const TableRow& stored);

// The lowest duty from which every tried duty started every time, when the test ended
// on a duty at which every try started; nothing otherwise.
std::optional<int> reliableStartDuty(std::span<const StartRow> rows);
// "starts reliably from D %", and the duties where it started only sometimes: the start
// test's findings, a line each. Nothing for no rows.
std::vector<std::string> startFindings(std::span<const StartRow> rows);

// Reports in a row below the threshold that make a stall.
inline constexpr int kStallReports = 3;

// What a hold found.
struct HoldFigures {
    int reports = 0;              // every report of the hold
    int turning = 0;              // of them at the held duty and turning: the speed figures'
    std::int64_t heldTenths = 0;  // the last report's time
    double firstTenthRpm = 0, lastTenthRpm = 0, driftRpmPerHour = 0;
    std::uint64_t minRpm = 0, maxRpm = 0;
    int stalls = 0, recoveries = 0;
};

// A hold's reports, one at a time: the stall rule (kStallReports readings in a row below
// the threshold once the fan had turned at the held duty; turning again recovers) and
// the figures so far.
class HoldWatch {
  public:
    HoldWatch(int heldDuty, std::uint64_t stallBelowRpm)
        : heldDuty_(heldDuty), stallBelowRpm_(stallBelowRpm) {}
    enum class Event { None, Stalled, Recovered };
    Event add(const HoldRow& row);
    bool stalled() const { return stalled_; }
    HoldFigures figures() const;

  private:
    int heldDuty_;
    std::uint64_t stallBelowRpm_;
    int reports_ = 0;
    std::int64_t lastTenths_ = 0;
    std::vector<HoldRow> turning_;
    bool turned_ = false;
    int below_ = 0;
    bool stalled_ = false;
    int stalls_ = 0, recoveries_ = 0;
};

HoldFigures holdFigures(std::span<const HoldRow> rows, int heldDuty, std::uint64_t stallBelowRpm);
// "Held 50% for 1:30 (...): first tenth ...", then the stalls: the hold's findings.
std::vector<std::string> holdFindings(const HoldFigures& figures, int heldDuty);

// 90 s -> "1:30", 3600 s -> "1:00:00".
std::string clockText(double seconds);

}  // namespace fanbench::sweeptable
