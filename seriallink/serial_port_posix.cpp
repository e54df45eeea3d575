/*
 * Opens the tester's tty on POSIX. open() turns a COM number into a path through the port map and
 * refuses a stale simulator link. openDevice then opens the device without blocking, checks that
 * it is a tty and not this program's own terminal, takes a shared or exclusive flock, and applies
 * raw 8N1. Native keeps the descriptor and whether close() must undo exclusive mode. write() sends
 * in a loop under a mutex, polling for room until a deadline sized by the byte count.
 */
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "seriallink/port_map.h"
#include "seriallink/posix_calls.h"
#include "seriallink/serial_native_posix.h"

namespace fanbench::seriallink {

namespace {

// A write may take as long as the line needs for its bytes: 10 ms each plus 10 ms.
std::chrono::milliseconds writeBound(std::size_t bytes) {
    // Example: 20 bytes give 10 * 20 + 10 = 210 ms.
    return std::chrono::milliseconds(10 * static_cast<long>(bytes) + 10);
}

// `known` is false for any rate not listed; the caller then leaves the driver's speed as it is,
// and the returned B9600 is not applied.
speed_t speedFor(int baudRate, bool& known) {
    known = true;
    switch (baudRate) {
        case 110:
            return B110;
        case 300:
            return B300;
        case 600:
            return B600;
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            known = false;
            return B9600;
    }
}

// 8N1, raw, receiver on, modem lines ignored; flow control stays as the driver has it.
// A refused setting does not fail the open: the line stays usable as the driver keeps it.
void applyLineSettings(int fd, int baudRate) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return;
    // Saved because the mask below clears CRTSCTS; it is ORed back in so the driver's flow control
    // survives.
    const tcflag_t flowControl = tio.c_cflag & CRTSCTS;
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD | flowControl;
    tio.c_iflag &= ~(INPCK | IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    bool known = false;
    const speed_t speed = speedFor(baudRate, known);
    if (known) {
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
    }
    ::tcsetattr(fd, TCSANOW, &tio);
    // What arrived before we opened belongs to nobody.
    ::tcflush(fd, TCIFLUSH);
}

// What was tried and what to do about it, in the user's words.
Failure describeOpenFailure(const std::string& path, int error) {
    Failure failure{"open", path, std::strerror(error), {error, std::generic_category()}};
    // A port map entry is a link: name where it points, which is what is missing.
    char target[4096];
    // readlink writes no terminator, so one byte is kept free for the one added below. For a path
    // that is no link it fails, and the target stays the plain path.
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n > 0) {
        target[n] = '\0';
        // Example: an entry ending in /com3 that links to /dev/ttyUSB0 gives the target "com3 ->
        // /dev/ttyUSB0". With no slash, npos + 1 wraps to 0 and the whole path is kept.
        const std::size_t slash = path.rfind('/');
        failure.target = path.substr(slash + 1) + " -> " + target;
    }
    switch (error) {
        case ENOTTY:
            failure.reason = "not a serial port";
            break;
        case EACCES:
        case EPERM: {
            struct stat st {};
            // Used when stat fails or the device's group id has no group entry.
            std::string owner = "dialout";
            if (::stat(path.c_str(), &st) == 0) {
                if (const struct group* g = ::getgrgid(st.st_gid)) owner = g->gr_name;
            }
            failure.reason += " (join the group '" + owner +
                              "' that owns the device: sudo adduser $USER " + owner +
                              ", then log in again)";
            break;
        }
        case EBUSY:
            failure.reason = "in use by another program (close it, then try again)";
            break;
        default:
            break;
    }
    return failure;
}

}  // namespace

SerialPort::SerialPort() : native_(std::make_unique<Native>()) {}

SerialPort::~SerialPort() {
    close();
}

Outcome SerialPort::open(int portNumber, int baudRate, PortSharing sharing) {
    close();
    const std::optional<std::string> path = portDevicePath(portNumber);
    if (!path) return Failure{"open", "", "no such port number", {}};
    if (std::optional<std::string> stale = staleSimulatorLink(portNumber)) {
        // Opened, it would set somebody's terminal raw and write commands into it.
        Failure failure = describeOpenFailure(*path, ENOENT);
        failure.reason = std::move(*stale);
        return failure;
    }
    return openDevice(*path, baudRate, sharing);
}

Outcome SerialPort::openDevice(const std::string& devicePath, int baudRate, PortSharing sharing) {
    close();
    devicePath_ = devicePath;
    const std::string* path = &devicePath_;
    auto fail = [&](int error) -> Outcome { return describeOpenFailure(*path, error); };

    // O_NONBLOCK keeps the open from waiting on modem lines and lets write() bound its waits with
    // poll. O_NOCTTY keeps the tty from becoming this process's controlling terminal.
    const int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(errno);
    if (::isatty(fd) == 0) {
        ::close(fd);
        return fail(ENOTTY);
    }
    // The terminal this program runs in is no tester: raw mode would take its keys.
    if (::tcgetsid(fd) == ::getsid(0)) {
        ::close(fd);
        return Failure{
            "open", *path, "this is the terminal the program runs in, not a serial port", {}};
    }
    const bool exclusive = sharing == PortSharing::Exclusive;
    if (::flock(fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        // A non-blocking flock fails with EWOULDBLOCK when another process holds a conflicting
        // lock. It is reported as EBUSY so the message says the port is in use.
        const int error = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return fail(error);
    }
    // flock binds only openers that also lock; TIOCEXCL makes the tty itself refuse further opens.
    if (exclusive) ::ioctl(fd, TIOCEXCL);

    applyLineSettings(fd, baudRate);
    native_->fd = fd;
    native_->exclusive = exclusive;
    return {};
}

bool SerialPort::isOpen() const {
    return native_->fd >= 0;
}

void SerialPort::close() {
    if (native_->fd < 0) return;
    // Exclusive mode is a property of the tty, not of our descriptor: it would outlive us.
    if (native_->exclusive) ::ioctl(native_->fd, TIOCNXCL);
    ::close(native_->fd);
    // Reset so isOpen() turns false and a second close() does nothing.
    native_->fd = -1;
    native_->exclusive = false;
}

void SerialPort::discardInput() {
    if (native_->fd >= 0) ::tcflush(native_->fd, TCIFLUSH);
}

Outcome SerialPort::write(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(writeMutex_);
    const int fd = native_->fd;
    if (fd < 0) return Failure{"write to", devicePath_, "the port is not open", {}};
    const auto bound = writeBound(bytes.size());
    const auto deadline = std::chrono::steady_clock::now() + bound;
    auto failed = [&](int error) -> Outcome {
        return Failure::fromCode("write to", devicePath_, {error, std::generic_category()});
    };
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = posix::calls().write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Only EAGAIN and EWOULDBLOCK are left here: the output buffer is full, so the code waits
        // for room below.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return failed(errno);

        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Example: 20 bytes with 12 taken when the 210 ms run out give "the line took 12 of 20
        // bytes in 210 ms".
        if (left.count() <= 0)
            return Failure{"write to", devicePath_,
                           "the line took " + std::to_string(done) + " of " +
                               std::to_string(bytes.size()) + " bytes in " +
                               std::to_string(bound.count()) + " ms (is the tester connected?)",
                           std::make_error_code(std::errc::timed_out)};
        pollfd pfd{fd, POLLOUT, 0};
        // duration_cast truncates, for example 3.7 ms to 3 ms. The added millisecond keeps the
        // poll from ending just before the deadline and looping once more for nothing.
        const int ready = posix::calls().poll(&pfd, 1, static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno != EINTR) return failed(errno);
        // A poll timeout (ready 0) or EINTR loops back to write and to the deadline check. An
        // error or hang-up on the descriptor fails as EIO.
        if (ready > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return failed(EIO);
    }
    return {};
}

}  // namespace fanbench::seriallink
