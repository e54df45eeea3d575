/*
 * Writes progress to its stream and table rows one line each, flushing after every write and
 * keeping the errno of a failed row.
 */
#include "sweep/run_output.h"

#include <cerrno>

namespace fanbench::sweep {

void RunOutput::progress(const std::string& text) {
    if (text.empty()) return;
    std::fputs(text.c_str(), progress_);
    std::fflush(progress_);
    midLine_ = text.back() != '\n';
}

bool RunOutput::row(const std::string& line) {
    errno = 0;
    if (std::fprintf(table_, "%s\n", line.c_str()) < 0 || std::fflush(table_) != 0) {
        // A failed write that set no errno is still reported, as EIO.
        error_ = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

}  // namespace fanbench::sweep
