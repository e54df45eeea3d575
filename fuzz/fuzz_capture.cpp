// Fuzz target: the capture reader on arbitrary text. Whatever it accepts must come back
// the same after being written in the capture format and read again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "simulator/capture.h"

namespace {
void check(bool condition) {
    if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fanbench::simulator;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    std::string error;
    const auto events = parseCapture(in, error);
    if (!events) {
        check(!error.empty());
        return 0;
    }
    std::string text;
    for (const CaptureEvent& e : *events) text += formatCaptureEvent(e);
    std::istringstream again(text);
    const auto back = parseCapture(again, error);
    check(back.has_value() && back->size() == events->size());
    for (std::size_t i = 0; i < events->size(); ++i) {
        check((*back)[i].kind == (*events)[i].kind);
        check((*back)[i].bytes == (*events)[i].bytes);
    }
    return 0;
}
