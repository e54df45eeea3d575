#include "simulator/host_line.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace fanbench::simulator {

HostLine::~HostLine() {
    if (master_ >= 0) ::close(master_);
}

bool HostLine::create(std::string& error) {
    termios raw{};
    ::cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&raw, B9600);
    ::cfsetospeed(&raw, B9600);
    int slave = -1;
    char device[256] = {};
    if (::openpty(&master_, &slave, device, &raw, nullptr) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    // Closed at once: the master reports a hang-up for as long as no host has it open.
    ::close(slave);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    device_ = device;
    return true;
}

bool HostLine::hostHasOpen() const {
    pollfd pfd{master_, 0, 0};
    return ::poll(&pfd, 1, 0) >= 0 && (pfd.revents & POLLHUP) == 0;
}

void HostLine::send(std::span<const std::uint8_t> bytes) const {
    for (int stalls = 0; !bytes.empty() && stalls < 100;) {
        const ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // A host that does not read: wait a little, as a line would, then give up.
            pollfd pfd{master_, POLLOUT, 0};
            ::poll(&pfd, 1, 10);
            ++stalls;
        } else {
            return;
        }
    }
}

}  // namespace fanbench::simulator
