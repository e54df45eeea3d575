/*
 * Turns a RunRecord into one JSON object in three pieces, so a caller can write a long run row by
 * row. recordJsonOpening writes every field and the kind's options, and stops just inside the rows
 * array; rowJson writes one row in the shape its run's kind uses; recordJson joins them with
 * commas and closes with "]}". Times are written as UTC text through utcText, and the options a
 * start test or a hold keeps in its setup string are read back with setupNumber and setupWord.
 */
#include <sstream>

#include "safetext/safe_text.h"
#include "store/run_text.h"

namespace fanbench::store {

std::string recordJsonOpening(const RunRecord& r) {
    using safetext::jsonString;
    std::ostringstream s;
    // Missing end and import times become JSON null rather than a string; signal is a number only
    // for RunEnd::Signal and null for every other outcome.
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
      << ",\"version\":" << jsonString(r.version)
      << ",\"kind\":" << jsonString(std::string(kindWord(r.kind)));
    // A setup key that is absent or not a whole integer prints null, so a hold setup with no
    // "stall-below=" still gives valid JSON.
    const auto number = [&r](const char* key) {
        const std::optional<std::int64_t> n = setupNumber(r.setup, key);
        return n ? std::to_string(*n) : std::string("null");
    };
    switch (r.kind) {
        case RunKind::StartTest:
            s << ",\"options\":{\"wait_sec\":" << r.waitSec << ",\"tries\":" << number("tries")
              << ",\"start_within\":" << number("start-within") << "}";
            break;
        case RunKind::Hold:
            s << ",\"options\":{\"duty\":" << number("duty") << ",\"seconds\":" << number("seconds")
              << ",\"stall_below\":" << number("stall-below") << ",\"keep_going\":"
              << (setupWord(r.setup, "keep-going") == "yes" ? "true" : "false") << "}";
            break;
        case RunKind::Sweep:
            s << ",\"options\":{\"wait_sec\":" << r.waitSec
              << ",\"updown\":" << (r.upDown ? "true" : "false")
              << ",\"stats\":" << (r.stats ? "true" : "false")
              << ",\"settle\":" << (r.settle ? "true" : "false");
            // settle_max is written only with settle on; otherwise the key is left out rather than
            // given as 0.
            if (r.settle) s << ",\"settle_max\":" << r.settleMax;
            s << "}";
            break;
    }
    // Sweeps get no findings key at all; start tests and holds always get an array, empty when
    // nothing was concluded.
    if (r.kind != RunKind::Sweep) {
        s << ",\"findings\":[";
        for (std::size_t i = 0; i < r.findings.size(); ++i)
            s << (i ? "," : "") << jsonString(r.findings[i]);
        s << "]";
    }
    s << ",\"rows\":[";
    return s.str();
}

std::string rowJson(const RunRecord& run, const TableRow& w) {
    std::ostringstream s;
    if (run.kind == RunKind::StartTest) {
        const sweeptable::StartRow row = startTestRow(run, w);
        s << "{\"duty\":" << row.duty << ",\"starts\":" << row.starts << ",\"tries\":" << row.tries
          << ",\"reports\":" << (row.medianReports ? std::to_string(*row.medianReports) : "null")
          << "}";
        return s.str();
    }
    if (run.kind == RunKind::Hold) {
        const sweeptable::HoldRow row = sweeptable::holdRowOf(w);
        // A hold's time is kept in tenths of a second and printed with one decimal: 12345 tenths
        // print as 1234.5.
        s << "{\"time\":" << row.tenths / 10 << "." << row.tenths % 10 << ",\"duty\":" << row.duty
          << ",\"rpm\":" << row.rpm << "}";
        return s.str();
    }
    // A sweep row's optional columns appear only when the row has them: min, max and median with a
    // spread, then reports, then settled as a JSON boolean.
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
    // Only the first row goes without a leading comma, so an empty table gives "rows":[] and a
    // one-row table gives no stray comma.
    for (std::size_t i = 0; i < r.table.rows.size(); ++i)
        text += (i ? "," : "") + rowJson(r, r.table.rows[i]);
    return text + "]}";
}

}  // namespace fanbench::store
