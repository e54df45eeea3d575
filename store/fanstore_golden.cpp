/*
 * Marks a stored run as the golden run of its fan or, with --model, of its model. The store is
 * opened for writing, and the new mark is reported.
 */
#include <ostream>

#include "safetext/safe_text.h"
#include "store/fanstore_session.h"

namespace fanbench::store {

int markGolden(FanstoreSession& s) {
    const FanstoreArgs& args = s.args();
    // "golden --model RUN": --model is a flag here, and RUN its neighbour.
    const bool forModel = args.given("--model");
    std::optional<std::string> prefix;
    if (forModel) {
        if (args.positional.size() != 1 || args.value("--model").empty())
            return s.usage("golden takes one run");
        prefix = args.value("--model");
    } else {
        prefix = s.single(1, "golden");
        if (!prefix) return kStoreUsage;
    }
    if (!s.open(ResultsStore::Access::ReadWrite)) return kStoreFail;
    const std::optional<RunRecord> run = s.loadRun(*prefix);
    if (!run) return kStoreFail;
    // forModel tells the store to set the mark under the run's model instead of its fan.
    if (const Outcome set = s.store().setGolden(run->id, forModel); !set)
        return s.fail(set.failure());
    s.out() << "The golden run of "
            << (forModel ? "model " + safetext::printable(run->model)
                         : "fan " + safetext::printable(run->fan))
            << " is now " << run->id << "\n";
    return kStoreOk;
}

}  // namespace fanbench::store
