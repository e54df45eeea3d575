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

HoldSequencer::HoldSequencer(HoldOptions options, SendCommand send, std::FILE* progress,
                             std::FILE* table, std::function<void()> onFinished, Seconds now,
                             TimeOfDay timeOfDay)
    : options_(options),
      send_(std::move(send)),
      progress_(progress),
      table_(table),
      onFinished_(std::move(onFinished)),
      now_(now ? std::move(now) : Seconds(steadySeconds)),
      timeOfDay_(timeOfDay ? std::move(timeOfDay) : TimeOfDay(localTimeOfDay)),
      watch_(options_.dutyIndex * 5, options_.stallBelowRpm) {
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
    // The figures are of the times the table has, to the tenth: a stored hold says what
    // this one says.
    const sweeptable::HoldRow row{std::llround((now - firstSeconds_) * 10),
                                  protocol::dutyIndexToPercent(report.dutyIndex), rpm};
    ++reports_;
    std::fputc('*', progress_);
    if (reports_ % 60 == 0) {
        std::fprintf(progress_, " %" PRIu64 "rpm %s\r\nHold %3d%% ", rpm,
                     clockText(static_cast<double>(row.tenths) / 10).c_str(),
                     options_.dutyIndex * 5);
    }
    std::fflush(progress_);
    errno = 0;
    if (std::fprintf(table_, "%s\n", sweeptable::holdRowLine(row).c_str()) < 0 ||
        std::fflush(table_) != 0) {
        // Not finished: the run loop says the write error and ends with status 1.
        tableError_.store(errno != 0 ? errno : EIO, std::memory_order_release);
        if (onFinished_) onFinished_();
        return;
    }
    if (observer_) observer_(sweeptable::storedHoldRow(row));

    switch (watch_.add(row)) {
        case sweeptable::HoldWatch::Event::Recovered:
            std::fprintf(progress_, "\r\nTurning again at %s (%" PRIu64 " rpm)\r\nHold %3d%% ",
                         timeOfDay_().c_str(), rpm, options_.dutyIndex * 5);
            std::fflush(progress_);
            break;
        case sweeptable::HoldWatch::Event::Stalled:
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
            break;
        case sweeptable::HoldWatch::Event::None:
            break;
    }
    if (static_cast<double>(row.tenths) / 10 >= options_.seconds) finish();
}

HoldSequencer::Figures HoldSequencer::figures() const {
    std::lock_guard lock(mutex_);
    return watch_.figures();
}

std::vector<std::string> HoldSequencer::findings() const {
    return sweeptable::holdFindings(figures(), options_.dutyIndex * 5);
}

int HoldSequencer::conclude(std::FILE* progress) {
    std::fputs("\r\n", progress);
    for (const std::string& line : findings()) std::fprintf(progress, "%s\r\n", line.c_str());
    std::fflush(progress);
    return figures().stalls > 0 ? kExitStalled : 0;
}

}  // namespace fanbench::sweep
