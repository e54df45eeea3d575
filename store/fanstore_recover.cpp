#include <ostream>

#include "store/fanstore_session.h"
#include "store/run_journal.h"

namespace fanbench::store {

int recoverRuns(FanstoreSession& s) {
    if (s.args().positional.size() != 1) return s.usage("recover takes no run");
    s.recoverQuietly();  // said here, with where the journals are
    if (!s.open(ResultsStore::Access::ReadWrite)) return kStoreFail;
    s.out() << "Completed " << s.recovered() << " runs from their journals in "
            << journalFolder().value_or("(no data folder)") << "\n";
    return s.recoveryProblems() == 0 ? kStoreOk : kStoreFail;
}

}  // namespace fanbench::store
