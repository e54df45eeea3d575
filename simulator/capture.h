#pragma once
// The capture file of a tapped or replayed session: text, one event a line, so a user can
// read it and attach it to a bug report.
//
//   # comment
//   <ms since the start> > HH HH ...   bytes from the host to the tester
//   <ms since the start> < HH HH ...   bytes from the tester to the host
//   <ms since the start> open          a host opened the port
//   <ms since the start> close         the host closed it

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace fanbench::simulator {

struct CaptureEvent {
    enum class Kind { ToTester, ToHost, Open, Close };
    Kind kind = Kind::ToHost;
    double ms = 0;
    std::vector<std::uint8_t> bytes;  // ToTester and ToHost only
    int line = 0;                     // where it stood in its file (parsed events)
};

inline constexpr const char* kCaptureHeader =
    "# fanbench capture: milliseconds since the start, then > host to tester, < tester to "
    "host (bytes in hex), open or close (the host opened or closed the port)\n";

// One line, with its newline.
std::string formatCaptureEvent(const CaptureEvent& event);

// Every event of a capture, in file order; on a malformed line returns nothing and sets
// `error` to "LINE: what is wrong".
std::optional<std::vector<CaptureEvent>> parseCapture(std::istream& in, std::string& error);

}  // namespace fanbench::simulator
