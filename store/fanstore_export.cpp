#include <ostream>

#include "store/fanstore_session.h"
#include "store/run_text.h"

namespace fanbench::store {

int exportRun(FanstoreSession& s) {
    const std::optional<std::string> prefix = s.single(1, "export");
    if (!prefix) return kStoreUsage;
    if (!s.open()) return kStoreFail;
    const std::optional<RunRecord> run = s.loadRun(*prefix);
    if (!run) return kStoreFail;
    s.out() << (s.args().has("--json") ? recordJson(*run) + "\n" : tableText(*run));
    return kStoreOk;
}

}  // namespace fanbench::store
