#pragma once
// What Dutyramp measures, as a plan of steps: each step a duty, a rule for when it ends
// (a number of reports, a settled speed, a start seen, a time) and what it records. A
// plan only decides; PlanRunner sends its commands and writes what it asks for.

#include <optional>
#include <string>
#include <vector>

#include "protocol/report.h"
#include "sweeptable/sweep_table.h"

namespace fanbench::sweep {

// A table row: its line as printed and the row the results store keeps.
struct RecordedRow {
    std::string line;
    sweeptable::TableRow stored;
};

// What the runner does with one report, in this order: sends `commandFirst` (before
// anything is written: a slow terminal then never delays the fan), writes `progress`,
// then the row (a row that cannot be written ends the run there), `progressAfter`, sends
// `commandAfter`, and ends the run when `finish`.
struct Decision {
    std::optional<int> commandFirst;  // duty indices
    std::string progress;
    std::optional<RecordedRow> row;
    std::string progressAfter;
    std::optional<int> commandAfter;
    bool finish = false;
};

// A step's progress label, "Set Duty  50% ": the word and the duty, right-aligned.
std::string stepLabel(const char* word, int percent);

class StepPlan {
  public:
    virtual ~StepPlan() = default;
    // The first step's duty and its progress; the table's header.
    virtual int firstDuty() const = 0;
    virtual std::string firstProgress() const = 0;
    virtual std::string tableHeader() const = 0;
    // One report that answers the current step's command (reports that were on their way
    // before it are not given).
    virtual Decision onReport(const protocol::FanReport& report) = 0;
    // What the plan found, a line each, once it has ended; and the exit status it asks for.
    virtual std::vector<std::string> findings() const { return {}; }
    virtual int exitStatus() const { return 0; }
};

}  // namespace fanbench::sweep
