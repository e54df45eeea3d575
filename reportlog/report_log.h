#pragma once
// A log of every accepted report, one tab-separated line each, appended to a file the
// user names. The receive thread only queues the report; a thread of the log formats
// and writes it, so a slow disk never delays reading the port.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "outcome/outcome.h"
#include "protocol/frame_assembler.h"

namespace fanbench::reportlog {

struct LogFile;

inline constexpr const char* kLogHeader = "Time\tCOM\tFanType\tDuty(%)\tSpeed(rpm)\tBytes";

// "2026-12-12T17:52:12.345+01:00": local time with milliseconds and the UTC offset.
std::string isoLocalTime(std::chrono::system_clock::time_point when);

// One line of the log, without its line end.
std::string logLine(std::chrono::system_clock::time_point when, int comPort,
                    protocol::FrameView frame);
// A mark's line, without its line end.
std::string markLine(std::chrono::system_clock::time_point when, int comPort,
                     const std::string& text);

class ReportLog {
  public:
    // Where a write error is said, once (standard error unless given).
    using Complain = std::function<void(const std::string&)>;

    // Opens `path` for appending, writing the header when the file is empty.
    static Result<std::unique_ptr<ReportLog>> open(const std::string& path, Complain complain = {});
    // Writes what is queued, then closes; waits at most a few seconds for a disk that
    // does not take the lines, then leaves the writer to finish on its own.
    ~ReportLog();
    ReportLog(const ReportLog&) = delete;
    ReportLog& operator=(const ReportLog&) = delete;

    // Receive thread: queues one accepted report with the time now. Never waits for the
    // disk, only for the queue's lock.
    void add(int comPort, protocol::FrameView frame);
    // Queues a mark between the reports (a stall, the fan turning again), written as a
    // comment line that tools reading the reports skip: "# TIME<TAB>COM<TAB>TEXT".
    void addMark(int comPort, std::string text);

    const std::string& path() const { return shared_->path; }

  private:
    struct Entry {
        std::chrono::system_clock::time_point when;
        int comPort;
        protocol::ReportFrame frame;
        std::string mark;  // a mark's text; empty for a report
    };
    // Shared with the writer thread, which may outlive this object when the disk hangs.
    struct Shared {
        LogFile* file = nullptr;
        std::string path;
        Complain complain;
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable finishedSignal;  // the writer has closed the file
        std::deque<Entry> queue;
        bool stopping = false;
        bool finished = false;
        bool failed = false;
    };
    explicit ReportLog(std::shared_ptr<Shared> shared);
    static void writeLoop(const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::thread writer_;
};

}  // namespace fanbench::reportlog
