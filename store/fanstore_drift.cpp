/*
 * Reports how one fan's stored runs changed over time. First come a table of its start tests and a
 * table of its holds, oldest first. Then each sweep gets a PASS or FAIL against the fan's golden
 * run, within a tolerance. The fan's runs are listed once, reversed to oldest first, and each run
 * is loaded by id when it is reached. The Run column shows the short ids that list shows. The exit
 * status is a failure when any sweep falls outside the golden band, and the oldest such run is
 * named.
 */
#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>

#include "curve/curve_figures.h"
#include "safetext/safe_text.h"
#include "store/fanstore_session.h"
#include "store/run_text.h"

namespace fanbench::store {

namespace {

// The fan's start tests and holds, oldest first: where each start test found the fan to
// start reliably, and how each hold's speed drifted. The figures come from the stored
// rows, by the rules Dutyramp used.
Outcome compareMeasurements(FanstoreSession& s, const std::vector<RunSummary>& oldestFirst,
                            const std::map<std::string, std::string>& shortOf) {
    // Each flag makes its section's header print once, before that section's first row, and only
    // when the fan has a run of that kind. The blank line before the Holds header depends on
    // startSaid.
    bool startSaid = false, holdSaid = false;
    for (const RunSummary& summary : oldestFirst) {
        if (summary.kind != RunKind::StartTest) continue;
        const std::optional<RunRecord> r = s.loadRun(summary.id);
        // A run that is listed but cannot be loaded ends the whole report as a failure.
        if (!r) return Failure{};
        const std::vector<sweeptable::StartRow> rows = startTestRows(*r);
        if (!startSaid)
            s.out() << "Start tests\nRun\tStarted\tOutcome\tStarts reliably from\tOnly "
                       "sometimes at\n";
        startSaid = true;
        const std::optional<int> from = sweeptable::reliableStartDuty(rows);
        std::string sometimes;
        // A duty counts as "only sometimes" when some tries, but not all, started the fan. For
        // example, 3 starts in 5 tries at 30 gives "30 % (3/5)". Duties where no try or every try
        // started the fan are left out.
        for (const sweeptable::StartRow& row : rows)
            if (row.starts > 0 && row.starts < row.tries)
                sometimes += (sometimes.empty() ? "" : ", ") + std::to_string(row.duty) + " % (" +
                             std::to_string(row.starts) + "/" + std::to_string(row.tries) + ")";
        // The reliable-start column shows the duty found. It shows "-" when the run has no rows,
        // and otherwise "not within" the duty of the last row.
        s.out() << shortOf.at(summary.id) << "\t" << localTimeText(summary.startedMs) << "\t"
                << outcomeText(summary.outcome, summary.signal) << "\t"
                << (from           ? std::to_string(*from) + " %"
                    : rows.empty() ? std::string("-")
                                   : "not within " + std::to_string(rows.back().duty) + " %")
                << "\t" << (sometimes.empty() ? "-" : sometimes) << "\n";
    }
    for (const RunSummary& summary : oldestFirst) {
        if (summary.kind != RunKind::Hold) continue;
        const std::optional<RunRecord> r = s.loadRun(summary.id);
        if (!r) return Failure{};
        // A hold with no duty in its setup shows -1. A missing stall-below threshold defaults to 1
        // rpm.
        const int duty = static_cast<int>(setupNumber(r->setup, "duty").value_or(-1));
        const auto below =
            static_cast<std::uint64_t>(setupNumber(r->setup, "stall-below").value_or(1));
        const sweeptable::HoldFigures f = sweeptable::holdFigures(holdRows(*r), duty, below);
        if (!holdSaid)
            s.out() << (startSaid ? "\n" : "")
                    << "Holds\nRun\tStarted\tOutcome\tDuty\tHeld\tFirst tenth (rpm)\tLast "
                       "tenth (rpm)\tDrift (rpm/h)\tStalls\n";
        holdSaid = true;
        // The three speed columns stay "-" when no row turned, so no first, last or drift figure
        // is printed from rows that have no speed.
        char figures[160] = "-\t-\t-";
        if (f.turning > 0)
            std::snprintf(figures, sizeof figures, "%.0f\t%.0f\t%+.1f", f.firstTenthRpm,
                          f.lastTenthRpm, f.driftRpmPerHour);
        s.out() << shortOf.at(summary.id) << "\t" << localTimeText(summary.startedMs) << "\t"
                << outcomeText(summary.outcome, summary.signal) << "\t" << duty << " %\t"
                << sweeptable::clockText(static_cast<double>(f.heldTenths) / 10) << "\t" << figures
                << "\t" << f.stalls << "\n";
    }
    // A blank line separates these tables from the sweep verdicts below.
    if (startSaid || holdSaid) s.out() << "\n";
    return {};
}

}  // namespace

int driftOfFan(FanstoreSession& s) {
    const FanstoreArgs& args = s.args();
    // positional[0] is the command word, so a size of exactly one means no run was given.
    if (args.positional.size() != 1) return s.usage("drift takes no run");
    const std::string fan = args.value("--fan");
    if (fan.empty()) return s.usage("drift needs --fan ID");
    const std::optional<curve::Tolerance> tolerance = curve::parseTolerance(
        args.value("--tolerance").empty() ? "10%" : args.value("--tolerance"));
    if (!tolerance) return s.usage("--tolerance takes N% or Nrpm");
    if (!s.open()) return kStoreFail;
    RunFilter filter;
    filter.fan = fan;
    Result<std::vector<RunSummary>> listed = s.store().list(filter);
    if (!listed) return s.fail(listed.failure());
    std::vector<RunSummary>& all = listed.value();
    using safetext::printable;
    // A fan with no runs at all is a failure, not bad input.
    if (all.empty()) return s.fail("no run of fan " + printable(fan) + " in " + s.store().where());
    Result<std::map<std::string, std::string>> shortOf = s.shortIdsByRun();  // as list shows
    if (!shortOf) return s.fail(shortOf.failure());
    // The listing is reversed for the measurement tables. The listing itself stays in its original
    // order for the sweep filtering below.
    std::vector<RunSummary> oldestFirst(all.rbegin(), all.rend());
    if (!compareMeasurements(s, oldestFirst, shortOf.value())) return kStoreFail;
    // The sweeps, against the golden run.
    std::vector<RunSummary> runs;
    for (const RunSummary& r : all)
        if (r.kind == RunKind::Sweep) runs.push_back(r);
    if (runs.empty()) return kStoreOk;
    // The first sweep of the listing serves as the record through which the store is asked for the
    // golden run.
    const std::optional<RunRecord> any = s.loadRun(runs.front().id);
    if (!any) return kStoreFail;
    const Result<std::optional<std::string>> goldenId = s.store().goldenFor(*any);
    if (!goldenId) return s.fail(goldenId.failure());
    if (!goldenId.value())
        return s.fail("fan " + printable(fan) +
                      " has no golden run: name one with fanstore golden RUN");
    const std::optional<RunRecord> golden = s.loadRun(*goldenId.value());
    if (!golden) return kStoreFail;
    const SweepTable& reference = golden->table;
    std::reverse(runs.begin(), runs.end());  // oldest first
    std::optional<std::string> firstFail;
    // The golden run's unsettled rows are printed before the verdicts, because every verdict below
    // is measured against those rows.
    if (const std::string duties = unsettledText(reference); !duties.empty())
        s.out() << "The golden run's rows that had not settled: " << duties << "\n";
    s.out() << "Run\tStarted\tVerdict\n";
    for (const RunSummary& summary : runs) {
        // The golden run itself is skipped, so it never gets a verdict against itself.
        if (summary.id == *goldenId.value()) continue;
        const std::optional<RunRecord> r = s.loadRun(summary.id);
        if (!r) return kStoreFail;
        // A run passes only when checkAgainst reports no differences.
        const bool pass = curve::checkAgainst(r->table, reference, *tolerance).empty();
        const std::string unsettled = unsettledText(r->table);
        s.out() << shortOf.value()[summary.id] << "\t" << localTimeText(summary.startedMs) << "\t"
                << (pass ? "PASS" : "FAIL")
                << (unsettled.empty() ? "" : " (not settled: " + unsettled + ")") << "\n";
        // Runs are in oldest-first order, so firstFail keeps the oldest failing run. It is printed
        // by its full id, not its short id.
        if (!pass && !firstFail) firstFail = summary.id;
    }
    if (firstFail) {
        s.out() << "The first run of fan " << printable(fan) << " outside the golden run's band is "
                << *firstFail << "\n";
        // The exit status is a failure only after the whole verdict table has been written.
        return kStoreFail;
    }
    s.out() << "Every run of fan " << printable(fan) << " is within the golden run's band\n";
    return kStoreOk;
}

}  // namespace fanbench::store
