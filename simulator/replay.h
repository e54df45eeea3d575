#pragma once
// The replay: a recorded tester played back to a host on COM n, with the host's bytes
// logged and, if asked, checked against the recording.

#include <atomic>
#include <cstdio>
#include <vector>

#include "simulator/capture.h"
#include "simulator/host_line.h"

namespace fanbench::simulator {

// What a capture's first host session holds: from the first "open" (or the start) to the
// "close" after it (or the end).
struct ReplayPlan {
    std::vector<CaptureEvent> toHost;  // the tester's chunks, times from the session start
    // For each chunk: how many host bytes the recording has before it, and when the last
    // of them came. A chunk is played only after the host has sent those bytes, at the
    // recorded gap after the last: a replay keeps the recording's cause and effect.
    std::vector<std::size_t> hostBytesBefore;
    std::vector<double> hostMsBefore;
    std::vector<std::uint8_t> fromHost;  // the host's bytes, as one stream
    std::vector<int> fromHostLines;      // the capture line of each of those bytes
    double lengthMs = 0;                 // the session's length
};

ReplayPlan planReplay(const std::vector<CaptureEvent>& events);

// How long a replay waits, by default, for a host byte that the recording has before
// the next tester chunk; a host that does not send it by then ends the replay.
inline constexpr int kHostWaitMs = 5000;

struct ReplaySettings {
    double speed = 1.0;
    bool expect = false;
    int hostWaitMs = kHostWaitMs;
};

// Waits for a host, plays the plan, and returns the exit status: 0 when played (and, with
// `expect`, the host sent exactly the recorded bytes), 1 at the first difference.
int runReplay(const ReplayPlan& plan, const HostLine& host, ReplaySettings settings,
              const std::atomic<bool>& stop, std::FILE* log);

}  // namespace fanbench::simulator
