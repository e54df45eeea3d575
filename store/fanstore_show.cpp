#include <ostream>

#include "safetext/safe_text.h"
#include "store/fanstore_session.h"
#include "store/run_text.h"

namespace fanbench::store {

int showRun(FanstoreSession& s) {
    const std::optional<std::string> prefix = s.single(1, "show");
    if (!prefix) return kStoreUsage;
    if (!s.open()) return kStoreFail;
    const std::optional<RunRecord> run = s.loadRun(*prefix);
    if (!run) return kStoreFail;
    const RunRecord& r = *run;
    using safetext::printable;
    s.out() << "Run:      " << r.id << "\n"
            << "Fan:      " << printable(r.fan) << "\n"
            << "Model:    " << printable(r.model) << "\n"
            << "Started:  " << localTimeText(r.startedMs) << "\n"
            << "Ended:    " << localTimeText(r.endedMs) << "\n"
            << (r.importedMs ? "Imported: " + localTimeText(r.importedMs) + "\n" : "")
            << "Outcome:  " << outcomeText(r.outcome, r.signal) << "\n"
            << "Host:     " << r.host << "\n"
            << "Port:     COM" << r.comPort << (r.device.empty() ? "" : " (" + r.device + ")")
            << (r.linkTarget.empty() ? "" : " -> " + r.linkTarget)
            << (r.usbIdentity.empty() ? "" : ", USB " + r.usbIdentity) << "\n"
            << "Version:  fanbench " << r.version << "\n"
            << (r.kind == RunKind::Sweep ? "" : "Kind:     " + std::string(kindWord(r.kind)) + "\n")
            << "Options:  " << setupText(r) << "\n"
            << "Note:     " << printable(r.note) << "\n"
            << "Rows:     " << r.table.rows.size() << "\n";
    for (std::size_t i = 0; i < r.findings.size(); ++i)
        s.out() << (i == 0 ? "Found:    " : "          ") << printable(r.findings[i]) << "\n";
    s.out() << "\n" << tableText(r);
    return kStoreOk;
}

}  // namespace fanbench::store
