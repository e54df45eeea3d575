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

std::unique_ptr<ReportLog> ReportLog::open(const std::string& path, std::string& error,
                                           Complain complain) {
    // Text mode: lines end as the platform's text files do.
    std::FILE* file = openForAppend(path);
    if (file == nullptr) {
        error = "cannot open the log " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    if (std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) == 0) {
        if (std::fprintf(file, "%s\n", kLogHeader) < 0 || std::fflush(file) != 0) {
            error = "cannot write the log " + path + ": " + std::strerror(errno);
            std::fclose(file);
            return nullptr;
        }
    }
    if (!complain) {
        complain = [](const std::string& message) {
            std::fprintf(stderr, "%s\n", message.c_str());
            std::fflush(stderr);
        };
    }
    return std::unique_ptr<ReportLog>(new ReportLog(file, path, std::move(complain)));
}

ReportLog::ReportLog(std::FILE* file, std::string path, Complain complain)
    : file_(file), path_(std::move(path)), complain_(std::move(complain)) {
    writer_ = std::thread([this] { writeLoop(); });
}

ReportLog::~ReportLog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    writer_.join();
    std::fclose(file_);
}

void ReportLog::add(int comPort, protocol::FrameView frame) {
    Entry entry{std::chrono::system_clock::now(), comPort, {}};
    std::copy(frame.begin(), frame.end(), entry.frame.begin());
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= kMostQueued) return;
        queue_.push_back(entry);
    }
    wake_.notify_one();
}

void ReportLog::flush() {
    std::unique_lock lock(mutex_);
    written_.wait(lock, [this] { return queue_.empty() && inFlight_ == 0; });
}

void ReportLog::writeLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty() && stopping_) return;
        std::deque<Entry> batch;
        batch.swap(queue_);
        inFlight_ = batch.size();
        lock.unlock();
        for (const Entry& entry : batch) {
            if (failed_) break;
            const std::string line = logLine(entry.when, entry.comPort, entry.frame) + "\n";
            // One line at a time on disk: a crash loses at most the line being written.
            errno = 0;
            if (std::fputs(line.c_str(), file_) < 0 || std::fflush(file_) != 0) {
                failed_ = true;
                complain_("write error on the log " + path_ + ": " +
                          std::strerror(errno != 0 ? errno : EIO) +
                          "; the program goes on without logging");
            }
        }
        lock.lock();
        inFlight_ = 0;
        written_.notify_all();
    }
}

}  // namespace fanbench::reportlog
