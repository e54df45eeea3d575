/*
 * Runs a hold at one duty. Reports arrive through onReport on the receive thread, each becoming a
 * table row timed from the first report. HoldWatch turns those rows into stall and recovery
 * notices and into the figures that findings() and exitStatus() read. figures() locks the same
 * mutex as onReport, so the figures can be read while reports are still arriving. The clocks are
 * injectable, with the steady and local clocks used as defaults.
 */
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

// The epoch is arbitrary, and only differences from the first report are used.
double steadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// splitTime fills both the local and UTC times, and only the local one is printed.
std::string localTimeOfDay() {
    std::tm local{}, utc{};
    reportlog::splitTime(std::time(nullptr), local, utc);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

}  // namespace

// Each piece is a number directly followed by s, m or h, so "1h30m" gives 3600 + 1800 = 5400.
// "90", "m5" and "0s" all give nothing.
std::optional<double> parseHoldDuration(const std::string& text) {
    if (text.empty()) return std::nullopt;
    double total = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t digits = i;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
        // No digits, a number with no unit after it, or a number longer than 7 digits rejects the
        // whole text.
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
    // A total under one second, such as "0s", is refused.
    if (!(total >= 1)) return std::nullopt;
    return total;
}

// options_ is declared first, so it is set before watch_ reads its duty and stall threshold.
HoldPlan::HoldPlan(HoldOptions options, Seconds now, TimeOfDay timeOfDay)
    : options_(options),
      now_(now ? std::move(now) : Seconds(steadySeconds)),
      timeOfDay_(timeOfDay ? std::move(timeOfDay) : TimeOfDay(localTimeOfDay)),
      watch_(options_.dutyIndex * 5, options_.stallBelowRpm) {}

std::string HoldPlan::firstProgress() const {
    return stepLabel("Hold", options_.dutyIndex * 5);
}

Decision HoldPlan::onReport(const protocol::FanReport& report) {
    const std::uint64_t rpm = protocol::tachCountToRpm(report.tachCount);
    const double now = now_();
    std::lock_guard lock(mutex_);
    // The first report fixes time zero, so every row's time counts from it.
    if (firstSeconds_ < 0) firstSeconds_ = now;
    // The figures are of the times the table has, to the tenth: a stored hold says what
    // this one says.
    const sweeptable::HoldRow row{std::llround((now - firstSeconds_) * 10),
                                  protocol::dutyIndexToPercent(report.dutyIndex), rpm};
    ++reports_;
    Decision d;
    d.progress = "*";
    // Every 60th report ends the star line with the speed and time, then starts a new labelled
    // line.
    if (reports_ % 60 == 0) {
        d.progress += " " + std::to_string(rpm) + "rpm " +
                      clockText(static_cast<double>(row.tenths) / 10) + "\r\n" +
                      stepLabel("Hold", options_.dutyIndex * 5);
    }
    d.row = RecordedRow{sweeptable::holdRowLine(row), sweeptable::storedHoldRow(row)};
    switch (watch_.add(row)) {
        case sweeptable::HoldWatch::Event::Recovered:
            d.progressAfter = "\r\nTurning again at " + timeOfDay_() + " (" + std::to_string(rpm) +
                              " rpm)\r\n" + stepLabel("Hold", options_.dutyIndex * 5);
            break;
        case sweeptable::HoldWatch::Event::Stalled:
            d.progressAfter = "\r\nSTALL at " + timeOfDay_() + " (" + std::to_string(rpm) +
                              " rpm for " + std::to_string(kStallReports) + " reports)\r\n";
            // Without --keep-going the run loop sets 0 % at once.
            if (!options_.keepGoing) {
                d.finish = true;
                // The stall line is not followed by a new label, because the hold ends here.
                return d;
            }
            d.progressAfter += stepLabel("Hold", options_.dutyIndex * 5);
            break;
        case sweeptable::HoldWatch::Event::None:
            break;
    }
    // For example, with seconds = 90 the hold finishes at the first report whose rounded time
    // reaches 900 tenths.
    d.finish = static_cast<double>(row.tenths) / 10 >= options_.seconds;
    return d;
}

HoldPlan::Figures HoldPlan::figures() const {
    std::lock_guard lock(mutex_);
    return watch_.figures();
}

std::vector<std::string> HoldPlan::findings() const {
    return sweeptable::holdFindings(figures(), options_.dutyIndex * 5);
}

// plan_ refers to the HoldPlan that the runner owns, so the downcast holds for the runner's life.
HoldSequencer::HoldSequencer(HoldOptions options, SendCommand send, std::FILE* progress,
                             std::FILE* table, std::function<void()> onFinished, Seconds now,
                             TimeOfDay timeOfDay)
    : PlanRunner(std::make_unique<HoldPlan>(options, std::move(now), std::move(timeOfDay)),
                 std::move(send), progress, table, std::move(onFinished), {}),
      plan_(static_cast<HoldPlan&>(plan())) {}

}  // namespace fanbench::sweep
