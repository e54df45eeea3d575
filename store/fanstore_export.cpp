/*
 * Writes one stored run to standard output as a tab-separated table or, with --json, as a JSON
 * record. In both forms the rows are streamed from the store one at a time.
 */
#include <ostream>

#include "store/fanstore_session.h"
#include "store/run_text.h"

namespace fanbench::store {

int exportRun(FanstoreSession& s) {
    const std::optional<std::string> prefix = s.single(1, "export");
    if (!prefix) return kStoreUsage;
    if (!s.open()) return kStoreFail;
    // Row by row as the store hands them over: a run of a million rows is never held.
    const std::optional<RunRecord> run = s.loadRun(*prefix, false);
    if (!run) return kStoreFail;
    std::ostream& out = s.out();
    Outcome written;
    if (s.args().has("--json")) {
        out << recordJsonOpening(*run);
        // first puts a comma before every row except the first.
        bool first = true;
        written = s.store().eachRow(run->id, [&](const TableRow& row) {
            out << (first ? "" : ",") << rowJson(*run, row);
            first = false;
        });
        // The closing is written even when eachRow fails part way. The failure is then reported
        // and the exit status is a failure.
        out << "]}\n";
    } else {
        out << tableHeaderLine(*run);
        written = s.store().eachRow(run->id,
                                    [&](const TableRow& row) { out << tableRowLine(*run, row); });
    }
    if (!written) return s.fail(written.failure());
    return kStoreOk;
}

}  // namespace fanbench::store
