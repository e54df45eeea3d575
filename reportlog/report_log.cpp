#include "reportlog/report_log.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "protocol/report.h"
#include "reportlog/log_platform.h"

namespace fanbench::reportlog {

namespace {

// A queue this long means the disk has stopped: later reports are dropped, not hoarded.
constexpr std::size_t kMostQueued = 100000;
// How long the end of the program waits for a disk that does not take the last lines.
constexpr auto kMostWaitAtEnd = std::chrono::seconds(2);

// Minutes east of UTC, from the two broken-down times of one instant.
int utcOffsetMinutes(const std::tm& local, const std::tm& utc) {
    int days = local.tm_yday - utc.tm_yday;
    if (local.tm_year != utc.tm_year) days = local.tm_year > utc.tm_year ? 1 : -1;  // New Year
    return (days * 24 + local.tm_hour - utc.tm_hour) * 60 + local.tm_min - utc.tm_min;
}

}  // namespace

std::string isoLocalTime(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                      when - std::chrono::system_clock::from_time_t(seconds))
                      .count();
    if (millis < 0) millis = 0;  // to_time_t may round up on some platforms
    std::tm local{}, utc{};
    splitTime(seconds, local, utc);
    const int offset = utcOffsetMinutes(local, utc);
    const int magnitude = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, static_cast<int>(millis), offset < 0 ? '-' : '+',
                  magnitude / 60, magnitude % 60);
    return text;
}

std::string logLine(std::chrono::system_clock::time_point when, int comPort,
                    protocol::FrameView frame) {
    const protocol::FanReport report = protocol::decodeReport(frame);
    char fields[96];
    std::snprintf(fields, sizeof fields, "\t%d\t%u\t%d\t%" PRIu64 "\t", comPort,
                  static_cast<unsigned>(report.fanTypeCode),
                  protocol::dutyIndexToPercent(report.dutyIndex),
                  protocol::tachCountToRpm(report.tachCount));
    std::string line = isoLocalTime(when) + fields;
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 1; i <= 14; ++i) {
        if (i > 1) line += ' ';
        line += kHex[frame[i] >> 4];
        line += kHex[frame[i] & 15];
    }
    return line;
}

std::string markLine(std::chrono::system_clock::time_point when, int comPort,
                     const std::string& text) {
    return "# " + isoLocalTime(when) + "\t" + std::to_string(comPort) + "\t" + text;
}

Result<std::unique_ptr<ReportLog>> ReportLog::open(const std::string& path, Complain complain) {
    auto failed = [&](const char* action) {
        return Failure::fromCode(action, path, {errno, std::generic_category()});
    };
    LogFile* file = openLogFile(path);
    if (file == nullptr) return failed("open the log");
    // A log that ends in a cut line gets its line break first: every line we add is whole.
    if ((endsInAFragment(file) && !writeText(file, "\n")) ||
        (isEmpty(file) && !writeText(file, std::string(kLogHeader) + "\n"))) {
        Failure failure = failed("write the log");
        closeLogFile(file);
        return failure;
    }
    if (!complain) {
        complain = [](const std::string& message) {
            std::fprintf(stderr, "%s\n", message.c_str());
            std::fflush(stderr);
        };
    }
    auto shared = std::make_shared<Shared>();
    shared->file = file;
    shared->path = path;
    shared->complain = std::move(complain);
    return {std::unique_ptr<ReportLog>(new ReportLog(std::move(shared)))};
}

ReportLog::ReportLog(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
    writer_ = std::thread([shared = shared_] { writeLoop(shared); });
}

ReportLog::~ReportLog() {
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->wake.notify_one();
    // A disk that hangs must not hang the program's end.
    if (shared_->finishedSignal.wait_for(lock, kMostWaitAtEnd,
                                         [this] { return shared_->finished; })) {
        lock.unlock();
        writer_.join();
    } else {
        lock.unlock();
        writer_.detach();  // it holds the shared state and closes the file when done
    }
}

void ReportLog::add(int comPort, protocol::FrameView frame) {
    Entry entry{std::chrono::system_clock::now(), comPort, {}, {}};
    std::copy(frame.begin(), frame.end(), entry.frame.begin());
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->queue.size() >= kMostQueued) return;
        shared_->queue.push_back(entry);
    }
    shared_->wake.notify_one();
}

void ReportLog::addMark(int comPort, std::string text) {
    Entry entry{std::chrono::system_clock::now(), comPort, {}, std::move(text)};
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->queue.size() >= kMostQueued) return;
        shared_->queue.push_back(std::move(entry));
    }
    shared_->wake.notify_one();
}

void ReportLog::writeLoop(const std::shared_ptr<Shared>& shared) {
    keepBrokenPipesToThisThread();
    Shared& s = *shared;
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&s] { return s.stopping || !s.queue.empty(); });
        if (s.queue.empty() && s.stopping) break;
        std::deque<Entry> batch;
        batch.swap(s.queue);
        lock.unlock();
        for (const Entry& entry : batch) {
            if (s.failed) break;
            const std::string line =
                (entry.mark.empty() ? logLine(entry.when, entry.comPort, entry.frame)
                                    : markLine(entry.when, entry.comPort, entry.mark)) +
                "\n";
            // One line at a time to the system: a crash loses at most the line being written.
            if (!writeText(s.file, line)) {
                s.failed = true;
                s.complain("write error on the log " + s.path + ": " + std::strerror(errno) +
                           "; the program goes on without logging");
            }
        }
        lock.lock();
    }
    closeLogFile(s.file);
    s.finished = true;
    s.finishedSignal.notify_all();
}

}  // namespace fanbench::reportlog
