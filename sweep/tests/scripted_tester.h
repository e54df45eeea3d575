#pragma once
// A tester that answers the sweep's duty commands with reports, for end-to-end tests.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include <poll.h>
#include <unistd.h>

#include <algorithm>

#include "pty_tester.h"

namespace fanbench::sweep {

using namespace testsupport;
using Clock = std::chrono::steady_clock;
inline constexpr int kCom = 3;

// Tach count the scripted tester reports for a duty index: 600 rpm plus 90 per step.
inline std::uint64_t countFor(int duty) {
    return 20 + 3 * static_cast<std::uint64_t>(duty);
}

// The command bytes a test's tester received, to check and to wait for.
class CommandLog {
  public:
    void add(std::uint8_t byte) {
        std::lock_guard lock(mutex_);
        bytes_.push_back(byte);
    }
    Bytes bytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }
    // Waits until `n` bytes have come.
    bool waitFor(std::size_t n, std::chrono::milliseconds limit) const {
        const auto deadline = Clock::now() + limit;
        while (bytes().size() < n && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
        return bytes().size() >= n;
    }

  private:
    mutable std::mutex mutex_;
    Bytes bytes_;
};

// Answers each duty command of the sweep with `waitSec` reports, the first `lag` of
// which still show the previous duty. Stops answering after `answerLimit` commands.
class ScriptedTester {
  public:
    struct Options {
        int waitSec = 1;
        int lag = 0;
        bool noisy = false;
        int answerLimit = 21;
        std::chrono::milliseconds delay{0};  // before answering, as a line's report takes
    };

    // Published as COM3 in the port map, or at `linkPath` (a wine prefix's dosdevices).
    // The pseudo-terminal itself, for opening it by its path.
    const std::string& devicePath() const { return tester_.slavePath(); }

    explicit ScriptedTester(Options options, const std::string& linkPath = {}) : options_(options) {
        if (linkPath.empty()) {
            tester_.linkAs(kCom);
        } else {
            tester_.linkAt(linkPath);
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedTester() { stopServing(); }

    void stopServing() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    void hangUp() {
        stopServing();
        tester_.hangUp();
    }
    Bytes commands() const { return commands_.bytes(); }
    // Waits until the host has sent `n` command bytes.
    bool waitForCommands(std::size_t n, std::chrono::milliseconds limit = 3000ms) const {
        return commands_.waitFor(n, limit);
    }

  private:
    void sendNoise() {
        tester_.send(Bytes{0x01, 0x02, 0x03, 0xFE});  // junk that ends in an end marker
        protocol::ReportFrame cut = protocol::encodeReport({2, 9, 999});
        cut[10] = 0xFE;
        tester_.send(std::span(cut.data(), 11));  // a frame cut short
        protocol::ReportFrame bad = protocol::encodeReport({2, 9, 999});
        bad[8] = 0x0C;
        tester_.send(bad);  // a bad digit
    }

    void serve() {
        int answered = 0;
        int previousDuty = 0;
        while (!stop_) {
            const Bytes got = tester_.receive(1, 20ms);
            if (got.empty()) continue;
            commands_.add(got[0]);
            if (!protocol::isDutyCommand(got[0]) || answered >= options_.answerLimit) continue;
            ++answered;
            if (options_.delay.count() > 0) std::this_thread::sleep_for(options_.delay);
            const int duty = got[0] - 0x80;
            for (int i = 0; i < options_.waitSec; ++i) {
                const int shown = i < options_.lag ? previousDuty : duty;
                if (options_.noisy) sendNoise();
                tester_.sendReport(
                    {protocol::kFanType4Pin, static_cast<std::uint8_t>(shown), countFor(shown)});
            }
            previousDuty = duty;
        }
    }

    Options options_;
    PtyTester tester_;
    std::atomic<bool> stop_{false};
    CommandLog commands_;
    std::thread thread_;
};

// A tester that reports on its own clock, as a real one does: every `interval` it sends
// `burst` reports of the duty it was last commanded (a USB adapter may deliver ten at
// once), whether or not the host reads them. Commands are taken just before each report.
class FreeRunningTester {
  public:
    explicit FreeRunningTester(std::chrono::milliseconds interval, int burst = 1)
        : interval_(interval), burst_(burst) {
        tester_.linkAs(kCom);
        thread_ = std::thread([this] { run(); });
    }
    ~FreeRunningTester() {
        stop_ = true;
        thread_.join();
    }
    Bytes commands() const { return commands_.bytes(); }
    // Waits until the host has sent `n` command bytes.
    bool waitForCommands(std::size_t n, std::chrono::milliseconds limit = 3000ms) const {
        return commands_.waitFor(n, limit);
    }

  private:
    // Takes the commands that have arrived, waiting at most `wait` for the first.
    void takeCommands(int waitMs) {
        pollfd p{tester_.masterFd(), POLLIN, 0};
        if (::poll(&p, 1, waitMs) <= 0) return;
        std::uint8_t buffer[64];
        const ssize_t n = ::read(tester_.masterFd(), buffer, sizeof buffer);
        for (ssize_t i = 0; i < n; ++i) {
            if (protocol::isDutyCommand(buffer[i])) duty_ = buffer[i] - 0x80;
            commands_.add(buffer[i]);
        }
    }
    void run() {
        auto next = Clock::now();
        while (!stop_) {
            const auto wait =
                std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now());
            if (wait.count() > 0) {
                takeCommands(static_cast<int>(std::min<long>(wait.count(), 20)));
                continue;
            }
            for (int i = 0; i < burst_; ++i) {
                takeCommands(0);
                tester_.trySend(
                    protocol::encodeReport({protocol::kFanType4Pin,
                                            static_cast<std::uint8_t>(duty_), countFor(duty_)}),
                    200ms);
            }
            next += interval_;
        }
    }

    std::chrono::milliseconds interval_;
    int burst_;
    PtyTester tester_;
    std::atomic<bool> stop_{false};
    int duty_ = 0;  // the thread's own
    CommandLog commands_;
    std::thread thread_;
};

// What Dutyramp prints for a full sweep against ScriptedTester; `newline` is how "\n"
// reaches the stream ("\r\n" from a Windows build in text mode).
inline std::string expectedStderr(int waitSec, int lag, const std::string& comLine,
                                  const std::string& newline = "\n") {
    std::string err = comLine;
    char buf[64];
    for (int step = 0; step <= 20; ++step) {
        const int shown = waitSec <= lag ? (step == 0 ? 0 : step - 1) : step;
        std::snprintf(buf, sizeof buf, "Set Duty %3d%% ", step * 5);
        err += buf;
        err += std::string(static_cast<std::size_t>(waitSec), '*');
        std::snprintf(buf, sizeof buf, " %llurpm",
                      static_cast<unsigned long long>(countFor(shown) * 30));
        err += buf + newline;
    }
    return err;
}

inline std::string expectedStdout(int waitSec, int lag, const std::string& newline = "\n") {
    std::string out = "Duty(%)\tSpeed(rpm)" + newline;
    char buf[64];
    for (int step = 0; step <= 20; ++step) {
        const int shown = waitSec <= lag ? (step == 0 ? 0 : step - 1) : step;
        std::snprintf(buf, sizeof buf, "%d\t%llu", shown * 5,
                      static_cast<unsigned long long>(countFor(shown) * 30));
        out += buf + newline;
    }
    return out;
}

inline Bytes fullSweepCommands() {
    Bytes b = {0x02};
    for (int i = 0; i <= 20; ++i) b.push_back(static_cast<std::uint8_t>(0x80 + i));
    b.push_back(0x80);
    return b;
}

}  // namespace fanbench::sweep
