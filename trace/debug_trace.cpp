/*
 * Prints a printf-style message to standard error when FANBENCH_TRACE is set.
 */
#include "trace/debug_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace fanbench {

void writeDebugTrace(const char* format, ...) {
    // The environment is read on the first call only, so setting FANBENCH_TRACE later changes
    // nothing.
    static const bool enabled = std::getenv("FANBENCH_TRACE") != nullptr;
    if (!enabled) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

}  // namespace fanbench
