#include <algorithm>
#include <ostream>

#include "curve/curve_figures.h"
#include "safetext/safe_text.h"
#include "store/fanstore_session.h"
#include "store/run_text.h"

namespace fanbench::store {

int driftOfFan(FanstoreSession& s) {
    const FanstoreArgs& args = s.args();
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
    std::vector<RunSummary>& runs = listed.value();
    using safetext::printable;
    if (runs.empty()) return s.fail("no run of fan " + printable(fan) + " in " + s.store().where());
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
    std::reverse(runs.begin(), runs.end());                                  // oldest first
    Result<std::map<std::string, std::string>> shortOf = s.shortIdsByRun();  // as list shows
    if (!shortOf) return s.fail(shortOf.failure());
    std::optional<std::string> firstFail;
    if (const std::string duties = unsettledText(reference); !duties.empty())
        s.out() << "The golden run's rows that had not settled: " << duties << "\n";
    s.out() << "Run\tStarted\tVerdict\n";
    for (const RunSummary& summary : runs) {
        if (summary.id == *goldenId.value()) continue;
        const std::optional<RunRecord> r = s.loadRun(summary.id);
        if (!r) return kStoreFail;
        const bool pass = curve::checkAgainst(r->table, reference, *tolerance).empty();
        const std::string unsettled = unsettledText(r->table);
        s.out() << shortOf.value()[summary.id] << "\t" << localTimeText(summary.startedMs) << "\t"
                << (pass ? "PASS" : "FAIL")
                << (unsettled.empty() ? "" : " (not settled: " + unsettled + ")") << "\n";
        if (!pass && !firstFail) firstFail = summary.id;
    }
    if (firstFail) {
        s.out() << "The first run of fan " << printable(fan) << " outside the golden run's band is "
                << *firstFail << "\n";
        return kStoreFail;
    }
    s.out() << "Every run of fan " << printable(fan) << " is within the golden run's band\n";
    return kStoreOk;
}

}  // namespace fanbench::store
