/*
 * Lists the stored runs as a tab-separated table. The list can be narrowed by fan, model, start
 * date and outcome, and all filters are checked before the store is opened. Each row shows the
 * run's short id, start time, fan, model, outcome, row count and kind.
 */
#include <ostream>

#include "safetext/safe_text.h"
#include "store/fanstore_session.h"
#include "store/run_text.h"

namespace fanbench::store {

int listRuns(FanstoreSession& s) {
    const FanstoreArgs& args = s.args();
    if (args.positional.size() != 1) return s.usage("list takes no run");
    RunFilter filter;
    if (!args.value("--fan").empty()) filter.fan = args.value("--fan");
    if (!args.value("--model").empty()) filter.model = args.value("--model");
    if (!args.value("--since").empty()) {
        filter.sinceMs = parseLocalTime(args.value("--since"));
        // --since must be exactly ten characters, the YYYY-MM-DD form. A value with a time is
        // refused even though parseLocalTime accepts one.
        if (!filter.sinceMs || args.value("--since").size() != 10)
            return s.usage("--since takes a date as YYYY-MM-DD");
    }
    if (!args.value("--outcome").empty()) {
        filter.outcome = parseOutcome(args.value("--outcome"));
        // Any word that parseOutcome does not know is refused, and the usage message lists the
        // accepted words.
        if (!filter.outcome)
            return s.usage(
                "--outcome takes complete, stopped, signal, lost, write-error, incomplete or "
                "recording");
    }
    if (!s.open()) return kStoreFail;
    const Result<std::vector<RunSummary>> runs = s.store().list(filter);
    if (!runs) return s.fail(runs.failure());
    // shortIdsByRun maps each full run id to the short form printed in the Run column.
    Result<std::map<std::string, std::string>> shortOf = s.shortIdsByRun();
    if (!shortOf) return s.fail(shortOf.failure());
    s.out() << "Run\tStarted\tFan\tModel\tOutcome\tRows\tKind\n";
    for (const RunSummary& r : runs.value()) {
        s.out() << shortOf.value()[r.id] << "\t" << localTimeText(r.startedMs) << "\t"
                << safetext::printable(r.fan) << "\t" << safetext::printable(r.model) << "\t"
                << outcomeText(r.outcome, r.signal) << "\t" << r.rows << "\t" << kindWord(r.kind)
                << "\n";
    }
    return kStoreOk;
}

}  // namespace fanbench::store
