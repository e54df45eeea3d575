/*
 * Compares one stored sweep run with a reference sweep and writes the fancurve report. The
 * reference is the run named by --against, else the golden run the store gives for this run. The
 * run argument and the tolerance are checked before the store is opened, so bad input is refused
 * without reading the store.
 */
#include <ostream>

#include "curve/fancurve.h"
#include "store/fanstore_session.h"
#include "store/run_text.h"

namespace fanbench::store {

int compareRun(FanstoreSession& s) {
    const std::optional<std::string> prefix = s.single(1, "compare");
    if (!prefix) return kStoreUsage;
    // An empty --tolerance means 10%. The text is kept as well as the parsed value because the
    // report prints it.
    const std::string toleranceText =
        s.args().value("--tolerance").empty() ? "10%" : s.args().value("--tolerance");
    const std::optional<curve::Tolerance> tolerance = curve::parseTolerance(toleranceText);
    if (!tolerance) return s.usage("--tolerance takes N% or Nrpm");
    if (!s.open()) return kStoreFail;
    // A run that is not there, or no reference, is bad input, as a missing table is for
    // fancurve.
    const std::optional<RunRecord> run = s.loadRun(*prefix);
    if (!run) return kStoreUsage;
    if (const auto refused = notASweep(*run, "compare")) {
        s.fail(*refused);
        return kStoreUsage;
    }
    std::string referenceId = s.args().value("--against");
    if (referenceId.empty()) {
        // A Result holding an empty optional means the store answered but no golden run is set.
        // That is reported as bad input, not as a store failure.
        const Result<std::optional<std::string>> golden = s.store().goldenFor(*run);
        if (!golden) return s.fail(golden.failure());
        if (!golden.value()) {
            s.fail("fan " + run->fan + (run->model.empty() ? "" : " (model " + run->model + ")") +
                   " has no golden run: name one with fanstore golden RUN, or give --against "
                   "RUN");
            return kStoreUsage;
        }
        referenceId = *golden.value();
    }
    const std::optional<RunRecord> against = s.loadRun(referenceId);
    if (!against) return kStoreUsage;
    if (const auto refused = notASweep(*against, "compare --against")) {
        s.fail(*refused);
        return kStoreUsage;
    }
    // writeReport takes a set of tables, so the one run is passed as an array of one.
    const SweepTable tables[] = {asTable(*run, runLabel(*run))};
    const SweepTable reference = asTable(*against, runLabel(*against));
    return curve::writeReport(s.out(), tables, &reference, *tolerance, toleranceText, false);
}

}  // namespace fanbench::store
