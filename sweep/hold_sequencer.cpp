#include "sweep/hold_sequencer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <ctime>

#include "protocol/report.h"
#include "reportlog/log_platform.h"

namespace fanbench::sweep {

namespace {

double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string localTimeOfDay() {
    std::tm local{}, utc{};
    reportlog::splitTime(std::time(nullptr), local, utc);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

double meanRpm(const std::vector<std::uint64_t>& rpms) {
    if (rpms.empty()) return 0;
    double sum = 0;
    for (const std::uint64_t r : rpms) sum += static_cast<double>(r);
    return sum / static_cast<double>(rpms.size());
}

}  // namespace

std::optional<double> parseHoldDuration(const std::string& text) {
    if (text.empty()) return std::nullopt;
    double total = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t digits = i;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
        if (digits == i || digits == text.size() || digits - i > 7) return std::nullopt;
        const double n = std::stod(text.substr(i, digits - i));
        const char unit = text[digits];
        if (unit == 's')
            total += n;
        else if (unit == 'm')
            total += n * 60;
        else if (unit == 'h')
            total += n * 3600;
        else
            return std::nullopt;
        i = digits + 1;
    }
    if (!(total >= 1)) return std::nullopt;
    return total;
}

std::string clockText(double seconds) {
    const long long whole = std::llround(seconds);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

HoldSequencer::HoldSequencer(HoldOptions options, SendCommand send, std::FILE* progress,
                             std::FILE* table, std::function<void()> onFinished, Seconds now,
                             TimeOfDay timeOfDay)
    : options_(options),
      send_(std::move(send)),
      progress_(progress),
      table_(table),
      onFinished_(std::move(onFinished)),
      now_(now ? std::move(now) : Seconds(steadySeconds)),
      timeOfDay_(timeOfDay ? std::move(timeOfDay) : TimeOfDay(localTimeOfDay)) {
    startGate_.lock();
    gateHeld_ = true;
}

HoldSequencer::~HoldSequencer() {
    if (gateHeld_) startGate_.unlock();
}

void HoldSequencer::sendFirstDuty() {
    send_(protocol::dutyCommand(static_cast<std::uint8_t>(options_.dutyIndex)));
}

void HoldSequencer::announceFirstDuty() {
    std::fprintf(progress_, "Hold %3d%% ", options_.dutyIndex * 5);
    std::fflush(progress_);
    if (gateHeld_) {
        gateHeld_ = false;
        startGate_.unlock();
    }
}

void HoldSequencer::finish() {
    finished_.store(true, std::memory_order_release);
    if (onFinished_) onFinished_();
}

void HoldSequencer::onFrame(protocol::FrameView frame) {
    std::lock_guard gate(startGate_);
    reportsAccepted_.fetch_add(1, std::memory_order_release);
    if (finished() || tableError() != 0) return;
    const protocol::FanReport report = protocol::decodeReport(frame);
    const std::uint64_t rpm = protocol::tachCountToRpm(report.tachCount);
    const double now = now_();
    std::lock_guard lock(mutex_);
    if (firstSeconds_ < 0) firstSeconds_ = now;
    const double at = now - firstSeconds_;
    lastSeconds_ = at;
    ++reports_;
    std::fputc('*', progress_);
    if (reports_ % 60 == 0) {
        std::fprintf(progress_, " %" PRIu64 "rpm %s\r\nHold %3d%% ", rpm, clockText(at).c_str(),
                     options_.dutyIndex * 5);
    }
    std::fflush(progress_);
    errno = 0;
    if (std::fprintf(table_, "%.1f\t%d\t%" PRIu64 "\n", at,
                     protocol::dutyIndexToPercent(report.dutyIndex), rpm) < 0 ||
        std::fflush(table_) != 0) {
        // Not finished: the run loop says the write error and ends with status 1.
        tableError_.store(errno != 0 ? errno : EIO, std::memory_order_release);
        if (onFinished_) onFinished_();
        return;
    }

    const bool atHeldDuty = report.dutyIndex == options_.dutyIndex;
    if (rpm >= options_.stallBelowRpm) {
        below_ = 0;
        if (atHeldDuty) {
            turned_ = true;
            turning_.push_back({at, rpm});
        }
        if (stalled_) {
            stalled_ = false;
            ++recoveries_;
            std::fprintf(progress_, "\r\nTurning again at %s (%" PRIu64 " rpm)\r\nHold %3d%% ",
                         timeOfDay_().c_str(), rpm, options_.dutyIndex * 5);
            std::fflush(progress_);
        }
    } else if (++below_ >= kStallReports && turned_ && !stalled_) {
        stalled_ = true;
        ++stalls_;
        std::fprintf(progress_, "\r\nSTALL at %s (%" PRIu64 " rpm for %d reports)\r\n",
                     timeOfDay_().c_str(), rpm, kStallReports);
        std::fflush(progress_);
        if (!options_.keepGoing) {
            // The run loop sets 0 % at once.
            finish();
            return;
        }
        std::fprintf(progress_, "Hold %3d%% ", options_.dutyIndex * 5);
        std::fflush(progress_);
    }
    if (at >= options_.seconds) finish();
}

HoldSequencer::Figures HoldSequencer::figures() const {
    std::lock_guard lock(mutex_);
    Figures f;
    f.reports = reports_;
    f.turning = static_cast<int>(turning_.size());
    f.heldSeconds = lastSeconds_;
    f.stalls = stalls_;
    f.recoveries = recoveries_;
    if (turning_.empty()) return f;
    // The first and the last tenth of the hold as held (a hold cut short by q: of what
    // there was).
    const double tenth = lastSeconds_ / 10;
    std::vector<std::uint64_t> first, last;
    double n = 0, st = 0, sr = 0, stt = 0, str = 0;
    f.minRpm = f.maxRpm = turning_.front().rpm;
    for (const Sample& s : turning_) {
        if (s.seconds <= tenth) first.push_back(s.rpm);
        if (s.seconds >= lastSeconds_ - tenth) last.push_back(s.rpm);
        f.minRpm = std::min(f.minRpm, s.rpm);
        f.maxRpm = std::max(f.maxRpm, s.rpm);
        const double r = static_cast<double>(s.rpm);
        n += 1;
        st += s.seconds;
        sr += r;
        stt += s.seconds * s.seconds;
        str += s.seconds * r;
    }
    f.firstTenthRpm = meanRpm(first);
    f.lastTenthRpm = meanRpm(last);
    // Least squares over the whole hold, per hour.
    const double denominator = n * stt - st * st;
    if (n >= 2 && denominator > 0) f.driftRpmPerHour = (n * str - st * sr) / denominator * 3600;
    return f;
}

int HoldSequencer::conclude(std::FILE* progress) {
    const Figures f = figures();
    std::fprintf(progress, "\r\nHeld %d%% for %s (%d reports", options_.dutyIndex * 5,
                 clockText(f.heldSeconds).c_str(), f.reports);
    if (f.turning == 0) {
        std::fprintf(progress, "): the fan did not turn at %d%%.\r\n", options_.dutyIndex * 5);
    } else {
        if (f.turning != f.reports)
            std::fprintf(progress, "; the figures are of the %d turning at %d%%", f.turning,
                         options_.dutyIndex * 5);
        std::fprintf(progress,
                     "): first tenth %.0f rpm, last tenth %.0f rpm, drift %+.1f rpm an hour, "
                     "min %" PRIu64 " rpm, max %" PRIu64 " rpm.\r\n",
                     f.firstTenthRpm, f.lastTenthRpm, f.driftRpmPerHour, f.minRpm, f.maxRpm);
    }
    if (f.stalls == 0) {
        std::fputs("No stall.\r\n", progress);
    } else {
        std::fprintf(progress, "%d stall%s, %d recover%s.\r\n", f.stalls, f.stalls == 1 ? "" : "s",
                     f.recoveries, f.recoveries == 1 ? "y" : "ies");
    }
    std::fflush(progress);
    return f.stalls > 0 ? kExitStalled : 0;
}

}  // namespace fanbench::sweep
