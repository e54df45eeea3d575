/*
 * Converts capture events to and from the text lines described in capture.h. formatCaptureEvent
 * writes the time with three decimals, the kind, and for data lines each byte as two uppercase hex
 * digits. parseCapture reads line by line, skips blank and '#' lines, and checks the time, the
 * kind and the bytes. It stops at the first bad line and reports that line's number.
 */
#include "simulator/capture.h"

#include <charconv>
#include <cstdio>
#include <sstream>

namespace fanbench::simulator {

std::string formatCaptureEvent(const CaptureEvent& event) {
    char time[32];
    // "%.3f" gives e.g. 1.5 → "1.500"; open and close return here with no bytes.
    std::snprintf(time, sizeof time, "%.3f", event.ms);
    std::string line = time;
    switch (event.kind) {
        case CaptureEvent::Kind::Open:
            return line + " open\n";
        case CaptureEvent::Kind::Close:
            return line + " close\n";
        case CaptureEvent::Kind::ToTester:
            line += " >";
            break;
        case CaptureEvent::Kind::ToHost:
            line += " <";
            break;
    }
    // Each byte becomes a space and two digits, e.g. 0x8A → " 8A".
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const std::uint8_t b : event.bytes) {
        line += ' ';
        line += kHex[b >> 4];
        line += kHex[b & 15];
    }
    return line + "\n";
}

std::optional<std::vector<CaptureEvent>> parseCapture(std::istream& in, std::string& error) {
    std::vector<CaptureEvent> events;
    std::string raw;
    int lineNumber = 0;
    double previousMs = 0;
    // Sets `error` to "LINE: what", e.g. "7: time goes backwards", and returns nullopt for the
    // whole parse.
    auto fail = [&](const std::string& what) {
        error = std::to_string(lineNumber) + ": " + what;
        return std::nullopt;
    };
    while (std::getline(in, raw)) {
        ++lineNumber;
        // Drops a trailing CR so files saved with CRLF line ends parse the same.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        if (raw.empty() || raw.front() == '#') continue;
        std::istringstream words(raw);
        std::string time, kind;
        words >> time >> kind;
        CaptureEvent event;
        event.line = lineNumber;
        // The whole token must be consumed, so "12ms" fails. The negated comparisons also reject
        // NaN, for which both comparisons are false.
        const auto [end, ec] = std::from_chars(time.data(), time.data() + time.size(), event.ms);
        // At most 1e12 ms (some 30 years): any sane session, and always a finite number.
        if (ec != std::errc() || end != time.data() + time.size() || !(event.ms >= 0) ||
            !(event.ms <= 1e12))
            return fail("expected a time in milliseconds, got \"" + time + "\"");
        // Equal times pass; only a decrease is rejected.
        if (event.ms < previousMs) return fail("time goes backwards");
        previousMs = event.ms;
        if (kind == "open" || kind == "close") {
            event.kind = kind == "open" ? CaptureEvent::Kind::Open : CaptureEvent::Kind::Close;
            std::string extra;
            // "open" or "close" followed by anything else fails.
            if (words >> extra) return fail("nothing may follow \"" + kind + "\"");
        } else if (kind == ">" || kind == "<") {
            event.kind = kind == ">" ? CaptureEvent::Kind::ToTester : CaptureEvent::Kind::ToHost;
            for (std::string hex; words >> hex;) {
                unsigned value = 0;
                const auto [hexEnd, hexEc] =
                    std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
                // Each token must be exactly two hex digits; "8a" is accepted, but "8", "0x8A" and
                // "8A9" are not.
                if (hex.size() != 2 || hexEc != std::errc() || hexEnd != hex.data() + 2)
                    return fail("expected a byte as two hex digits, got \"" + hex + "\"");
                event.bytes.push_back(static_cast<std::uint8_t>(value));
            }
            // A > or < line must carry at least one byte.
            if (event.bytes.empty()) return fail("no bytes after \"" + kind + "\"");
        } else {
            return fail("expected >, <, open or close after the time, got \"" + kind + "\"");
        }
        events.push_back(std::move(event));
    }
    return events;
}

}  // namespace fanbench::simulator
