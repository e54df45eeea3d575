#include <sstream>

#include "safetext/safe_text.h"
#include "store/run_text.h"

namespace fanbench::store {

std::string recordJsonOpening(const RunRecord& r) {
    using safetext::jsonString;
    std::ostringstream s;
    s << "{\"id\":" << jsonString(r.id) << ",\"fan\":" << jsonString(r.fan)
      << ",\"model\":" << jsonString(r.model) << ",\"note\":" << jsonString(r.note)
      << ",\"started\":" << jsonString(utcText(r.startedMs))
      << ",\"ended\":" << (r.endedMs ? jsonString(utcText(*r.endedMs)) : "null")
      << ",\"imported\":" << (r.importedMs ? jsonString(utcText(*r.importedMs)) : "null")
      << ",\"outcome\":" << jsonString(std::string(outcomeWord(r.outcome)))
      << ",\"signal\":" << (r.outcome == RunEnd::Signal ? std::to_string(r.signal) : "null")
      << ",\"host\":" << jsonString(r.host) << ",\"com_port\":" << r.comPort
      << ",\"device\":" << jsonString(r.device) << ",\"link_target\":" << jsonString(r.linkTarget)
      << ",\"usb_identity\":" << jsonString(r.usbIdentity)
      << ",\"version\":" << jsonString(r.version) << ",\"options\":{\"wait_sec\":" << r.waitSec
      << ",\"updown\":" << (r.upDown ? "true" : "false")
      << ",\"stats\":" << (r.stats ? "true" : "false")
      << ",\"settle\":" << (r.settle ? "true" : "false");
    if (r.settle) s << ",\"settle_max\":" << r.settleMax;
    s << "},\"rows\":[";
    return s.str();
}

std::string rowJson(const TableRow& w) {
    std::ostringstream s;
    s << "{\"duty\":" << w.duty << ",\"rpm\":" << w.rpm;
    if (w.spread)
        s << ",\"min\":" << w.spread->min << ",\"max\":" << w.spread->max
          << ",\"median\":" << w.spread->median;
    if (w.reports) s << ",\"reports\":" << *w.reports;
    if (w.settled) s << ",\"settled\":" << (*w.settled ? "true" : "false");
    s << "}";
    return s.str();
}

std::string recordJson(const RunRecord& r) {
    std::string text = recordJsonOpening(r);
    for (std::size_t i = 0; i < r.table.rows.size(); ++i)
        text += (i ? "," : "") + rowJson(r.table.rows[i]);
    return text + "]}";
}

}  // namespace fanbench::store
