#pragma once
// Where a measurement's output goes: the progress (standard error) and the table
// (standard output, each row flushed as it is written). The first row that cannot be
// written is remembered: the run ends with its error.

#include <cstdio>
#include <string>

namespace fanbench::sweep {

class RunOutput {
  public:
    RunOutput(std::FILE* progress, std::FILE* table) : progress_(progress), table_(table) {}

    void progress(const std::string& text);
    // The row's line and its newline; false, with error(), when it could not be written.
    bool row(const std::string& line);
    int error() const { return error_; }
    // Whether the progress stands in the middle of a line.
    bool midLine() const { return midLine_; }

  private:
    std::FILE* progress_;
    std::FILE* table_;
    int error_ = 0;
    bool midLine_ = false;
};

}  // namespace fanbench::sweep
