#pragma once
// Writes a capture as the session goes: each event is on disk when add() returns, so a
// crash loses at most the line being written.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "simulator/capture.h"

namespace fanbench::simulator {

class Recorder {
  public:
    Recorder() = default;
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Creates `path`, which must not exist: a capture is never written over a file.
    bool create(const std::string& path, std::string& error);
    // Records an event at the time since create(); a failed write is said once on
    // `failure` (standard error) and the session goes on.
    void add(CaptureEvent::Kind kind, std::span<const std::uint8_t> bytes = {});
    bool failed() const { return failed_; }

  private:
    int fd_ = -1;
    std::string path_;
    std::chrono::steady_clock::time_point start_;
    bool failed_ = false;
};

}  // namespace fanbench::simulator
