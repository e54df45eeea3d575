/*
 * Runs the simulated tester on the master end of a pseudo-terminal. run() polls for host bytes
 * until the next report is due. takeCommands() applies fan-type and duty bytes to the fan model.
 * sendReport() builds each frame, applies the requested faults and writes it. The duty a report
 * shows is kept apart from the duty last commanded, so the lag fault can delay what reports show.
 */
#include "simulator/simulated_tester.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

namespace fanbench::simulator {

namespace {
using Clock = std::chrono::steady_clock;
// Pause between the two halves of a split report, capped at a third of the interval: an interval
// of 60 ms pauses 20 ms.
constexpr int kSplitPauseMs = 30;
}  // namespace

// FourPinStop starts with the 4-pin type code, like FourPin; only ThreePin starts with the 3-pin
// code.
SimulatedTester::SimulatedTester(const SimOptions& options, int masterFd, std::FILE* log)
    : options_(options),
      masterFd_(masterFd),
      log_(log),
      fan_(options.fan, options.seed),
      random_(options.seed + 1),
      fanTypeCode_(options.fan.kind == FanKind::ThreePin ? protocol::kFanType3Pin
                                                         : protocol::kFanType4Pin) {}

// Takes bytes one at a time, so a chunk may hold several commands and the last duty in it wins. A
// fan-type byte changes only the code that reports carry. A duty byte drives the fan model at once
// and restarts the lag count.
void SimulatedTester::takeCommands(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        if (options_.logCommands && log_ != nullptr) {
            std::fprintf(log_, "rx %02X\n", b);
            std::fflush(log_);
        }
        if (b == protocol::kFanType3Pin || b == protocol::kFanType4Pin) {
            fanTypeCode_ = b;
        } else if (protocol::isDutyCommand(b)) {
            // Example: byte 0x85 gives duty 5.
            pendingDuty_ = b - 0x80;
            fan_.drive(pendingDuty_, secondsSinceStart());
            lagLeft_ = options_.lagReports;
            // With no lag, the next report shows the new duty; otherwise sendReport switches it
            // after lagReports reports.
            if (lagLeft_ == 0) shownDuty_ = pendingDuty_;
        }
        // Anything else is not a command of ours and is ignored, as the device does.
    }
}

double SimulatedTester::secondsSinceStart() const {
    return std::chrono::duration<double>(Clock::now() - started_).count();
}

// A partial write continues from where it stopped. A zero return, or an error other than EINTR,
// drops the rest of the chunk without a word.
void SimulatedTester::writeAll(std::span<const std::uint8_t> bytes) {
    // A real line sends into the void when nobody listens; never block on a full pty.
    while (!bytes.empty()) {
        const ssize_t n = ::write(masterFd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

// Builds the output in order: junk, then the frame (possibly corrupted, possibly truncated). It
// writes the output whole or in two parts, and finally steps the lag count.
void SimulatedTester::sendReport() {
    ++reportsSent_;
    // A counting tester's fan runs at the duty it was given, whatever the report shows.
    const int drivenDuty = fan_.countsPulses() ? pendingDuty_ : shownDuty_;
    protocol::FanReport report{fanTypeCode_, static_cast<std::uint8_t>(shownDuty_),
                               fan_.tachCount(drivenDuty, secondsSinceStart())};
    protocol::ReportFrame frame = protocol::encodeReport(report);
    std::vector<std::uint8_t> out;

    if (options_.junkBytes > 0) {
        // A burst of noise; it ends in an end marker, so the framer is back in step.
        std::uniform_int_distribution<int> byte(0, 0xFD);
        // N junk bytes in total: N - 1 random ones, none above 0xFD, then the end marker; N = 1
        // sends only the marker.
        for (int i = 0; i + 1 < options_.junkBytes; ++i)
            out.push_back(static_cast<std::uint8_t>(byte(random_)));
        out.push_back(protocol::kEndMarker);
    }
    if (options_.corruptEvery > 0 && reportsSent_ % options_.corruptEvery == 0) {
        frame[7] = 0x0B;
    }
    if (options_.truncateEvery > 0 && reportsSent_ % options_.truncateEvery == 0) {
        // 10 of the frame's bytes plus an end marker: 11 bytes instead of the 16-byte frame.
        out.insert(out.end(), frame.begin(), frame.begin() + 10);
        out.push_back(protocol::kEndMarker);
    } else {
        out.insert(out.end(), frame.begin(), frame.end());
    }

    // The last 6 bytes go in the second write, so a 16-byte frame without junk splits into 10 and
    // 6. Output of 6 bytes or fewer is never split.
    if (options_.split && out.size() > 6) {
        const std::size_t cut = out.size() - 6;
        writeAll({out.data(), cut});
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::min(kSplitPauseMs, options_.intervalMs / 3)));
        writeAll({out.data() + cut, out.size() - cut});
    } else {
        writeAll(out);
    }

    // Steps the lag only after a report went out with the old duty; when it reaches 0, the next
    // report shows the commanded one.
    if (lagLeft_ > 0 && --lagLeft_ == 0) shownDuty_ = pendingDuty_;
}

void SimulatedTester::run(const std::atomic<bool>& stop) {
    const auto interval = std::chrono::milliseconds(options_.intervalMs);
    auto nextReport = Clock::now() + interval;
    std::uint8_t buffer[64];
    while (!stop.load()) {
        // Rounded up, so the poll does not wake just before the report is due and loop again with
        // no wait.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextReport - Clock::now());
        pollfd pfd{masterFd_, POLLIN, 0};
        const int ready = ::poll(
            &pfd, 1, options_.silent ? 1000 : std::max<int>(0, static_cast<int>(wait.count())));
        // A poll failure other than EINTR ends the service.
        if (ready < 0 && errno != EINTR) return;
        if (ready > 0 && (pfd.revents & POLLIN) != 0) {
            const ssize_t n = ::read(masterFd_, buffer, sizeof buffer);
            if (n > 0) takeCommands({buffer, static_cast<std::size_t>(n)});
        }
        if (options_.silent || Clock::now() < nextReport) continue;
        sendReport();
        // Advancing from the previous deadline keeps the cadence even when a report goes out late.
        nextReport += interval;
        // More than ten intervals behind, the schedule restarts from now rather than sending a
        // burst of catch-up reports.
        if (Clock::now() > nextReport + 10 * interval) nextReport = Clock::now() + interval;
        // The hang-up fault: the loop ends right after the K-th report.
        if (options_.hangupAfter > 0 && reportsSent_ >= options_.hangupAfter) return;
    }
}

}  // namespace fanbench::simulator
