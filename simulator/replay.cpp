#include "simulator/replay.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace fanbench::simulator {

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

// The host sets up its line and discards what arrived before; nothing is played sooner.
constexpr double kSettleMs = 200;
// How long to wait for the host's last bytes once the recording has been played.
constexpr double kGraceMs = 1000;

std::string hex(std::uint8_t b) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    return {kHex[b >> 4], kHex[b & 15]};
}

}  // namespace

ReplayPlan planReplay(const std::vector<CaptureEvent>& events) {
    ReplayPlan plan;
    auto it = std::find_if(events.begin(), events.end(), [](const CaptureEvent& e) {
        return e.kind == CaptureEvent::Kind::Open;
    });
    double base = 0;
    double lastHostMs = 0;
    if (it != events.end()) {
        base = it->ms;
        ++it;
    } else {
        it = events.begin();
    }
    for (; it != events.end(); ++it) {
        plan.lengthMs = it->ms - base;
        if (it->kind == CaptureEvent::Kind::Close) break;
        if (it->kind == CaptureEvent::Kind::ToHost) {
            CaptureEvent chunk = *it;
            chunk.ms -= base;
            plan.toHost.push_back(std::move(chunk));
            plan.hostBytesBefore.push_back(plan.fromHost.size());
            plan.hostMsBefore.push_back(lastHostMs);
        } else if (it->kind == CaptureEvent::Kind::ToTester) {
            lastHostMs = it->ms - base;
            plan.fromHost.insert(plan.fromHost.end(), it->bytes.begin(), it->bytes.end());
            plan.fromHostLines.insert(plan.fromHostLines.end(), it->bytes.size(), it->line);
        }
    }
    return plan;
}

int runReplay(const ReplayPlan& plan, const HostLine& host, ReplaySettings settings,
              const std::atomic<bool>& stop, std::FILE* log) {
    while (!host.hostHasOpen()) {
        if (stop.load()) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto start = Clock::now();
    auto elapsedMs = [&start] { return Ms(Clock::now() - start).count(); };
    std::vector<double> hostByteMs;  // when each host byte came, in arrival order
    // When a chunk is due: at its recorded time, or at the recorded gap after the host
    // byte it answers; never while that byte is still to come (then: nothing).
    auto dueMs = [&](std::size_t i) -> std::optional<double> {
        const CaptureEvent& chunk = plan.toHost[i];
        const std::size_t after = plan.hostBytesBefore[i];
        if (after == 0) return std::max(kSettleMs, chunk.ms / settings.speed);
        if (hostByteMs.size() < after) return std::nullopt;
        const double gap = (chunk.ms - plan.hostMsBefore[i]) / settings.speed;
        return std::max(kSettleMs, hostByteMs[after - 1] + gap);
    };
    // The end: the rest of the recording after the last chunk played, plus a grace.
    double endMs = std::max(kSettleMs, plan.lengthMs / settings.speed) + kGraceMs;

    std::size_t next = 0;      // the next tester chunk to play
    std::size_t received = 0;  // host bytes so far
    double waitingSince = -1;  // since when the next chunk waits for a host byte
    std::uint8_t buffer[4096];
    while (!stop.load()) {
        for (std::optional<double> due;
             next < plan.toHost.size() && (due = dueMs(next)).has_value() && *due <= elapsedMs();) {
            host.send(plan.toHost[next].bytes);
            const double late = elapsedMs() - plan.toHost[next].ms / settings.speed;
            endMs = std::max(endMs,
                             std::max(kSettleMs, plan.lengthMs / settings.speed + late) + kGraceMs);
            ++next;
        }
        double until = endMs;
        if (next < plan.toHost.size()) {
            const std::optional<double> due = dueMs(next);
            if (due) {
                until = *due;
                waitingSince = -1;
            } else {
                if (waitingSince < 0) waitingSince = elapsedMs();
                if (elapsedMs() - waitingSince >= settings.hostWaitMs)
                    break;  // the host went quiet
                until = waitingSince + settings.hostWaitMs;
            }
        }
        const int timeout = std::clamp(static_cast<int>(until - elapsedMs()) + 1, 0, 100);
        pollfd pfd{host.fd(), POLLIN, 0};
        if (::poll(&pfd, 1, timeout) < 0 && errno != EINTR) return 1;
        if ((pfd.revents & POLLIN) != 0) {
            const ssize_t n = ::read(host.fd(), buffer, sizeof buffer);
            if (n > 0) {
                CaptureEvent got;
                got.kind = CaptureEvent::Kind::ToTester;
                got.ms = elapsedMs();
                got.bytes.assign(buffer, buffer + n);
                std::fputs(formatCaptureEvent(got).c_str(), log);
                std::fflush(log);
                for (const std::uint8_t b : got.bytes) {
                    if (settings.expect && received >= plan.fromHost.size()) {
                        std::fprintf(stderr,
                                     "fantester-sim: the host sent more than the recording: its "
                                     "byte %zu is %s, the recording ends after %zu bytes\n",
                                     received + 1, hex(b).c_str(), plan.fromHost.size());
                        return 1;
                    }
                    if (settings.expect && b != plan.fromHost[received]) {
                        std::fprintf(stderr,
                                     "fantester-sim: the host's byte %zu is %s, the recording has "
                                     "%s (capture line %d)\n",
                                     received + 1, hex(b).c_str(),
                                     hex(plan.fromHost[received]).c_str(),
                                     plan.fromHostLines[received]);
                        return 1;
                    }
                    ++received;
                    hostByteMs.push_back(got.ms);
                }
                continue;  // read all the host sent before looking at a hang-up
            }
        }
        if ((pfd.revents & POLLHUP) != 0) break;  // the host closed the port
        if (next == plan.toHost.size() && elapsedMs() >= endMs) break;
    }
    if (settings.expect && received < plan.fromHost.size()) {
        std::fprintf(stderr,
                     "fantester-sim: the host sent %zu of the %zu recorded bytes; the next would "
                     "be %s (capture line %d)\n",
                     received, plan.fromHost.size(), hex(plan.fromHost[received]).c_str(),
                     plan.fromHostLines[received]);
        return 1;
    }
    return 0;
}

}  // namespace fanbench::simulator
