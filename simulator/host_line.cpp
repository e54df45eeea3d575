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

bool openTesterPty(int& master, int& slave, std::string& device, std::string& error) {
    termios raw{};
    ::cfmakeraw(&raw);
    raw.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&raw, B9600);
    ::cfsetospeed(&raw, B9600);
    char name[256] = {};
    if (::openpty(&master, &slave, name, &raw, nullptr) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    device = name;
    return true;
}

bool HostLine::create(std::string& error) {
    int slave = -1;
    if (!openTesterPty(master_, slave, device_, error)) return false;
    // Closed at once: the master reports a hang-up for as long as no host has it open.
    ::close(slave);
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
