/*
 * Writes a capture file as the session goes. create() makes a new file exclusively, notes the
 * start time and writes kCaptureHeader. Each add() stamps an event with the milliseconds since
 * create() and writes its formatted text in full. After the first failed write, failed_ is set and
 * every later add() does nothing.
 */
#include "simulator/recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace fanbench::simulator {

namespace {

// Loops over short writes and retries on EINTR. A zero-byte write or any other error returns
// false.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

Recorder::~Recorder() {
    if (fd_ >= 0) ::close(fd_);
}

bool Recorder::create(const std::string& path, std::string& error) {
    // O_EXCL also refuses a link in the way, dangling or not.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        error = "cannot create the capture " + path + ": " + std::strerror(errno) +
                (errno == EEXIST ? " (a capture never replaces a file: give a new name)" : "");
        return false;
    }
    path_ = path;
    // The clock starts before the header is written, so event times count from the file's
    // creation.
    start_ = std::chrono::steady_clock::now();
    if (!writeAll(fd_, kCaptureHeader)) {
        error = "cannot write the capture " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

void Recorder::add(CaptureEvent::Kind kind, std::span<const std::uint8_t> bytes) {
    // Does nothing before a successful create() and after any write failure, so the error is
    // reported only once.
    if (fd_ < 0 || failed_) return;
    CaptureEvent event;
    event.kind = kind;
    event.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_)
                   .count();
    event.bytes.assign(bytes.begin(), bytes.end());
    if (!writeAll(fd_, formatCaptureEvent(event))) {
        failed_ = true;
        // Falls back to EIO when errno is 0, since writeAll also fails on a zero-byte write, which
        // sets no errno.
        std::fprintf(stderr,
                     "fantester-sim: write error on the capture %s: %s; the capture ends here, "
                     "the bytes are still forwarded\n",
                     path_.c_str(), std::strerror(errno != 0 ? errno : EIO));
    }
}

}  // namespace fanbench::simulator
