#include "simulator/tap.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "seriallink/serial_native_posix.h"

namespace fanbench::simulator {

int runTap(seriallink::SerialPort& tester, const HostLine& host, Recorder& recorder,
           const std::atomic<bool>& stop) {
    const int device = tester.native().fd;
    bool hostOpen = false;
    std::uint8_t buffer[4096];
    while (!stop.load()) {
        // A host that opens or closes the port is part of the session.
        if (const bool open = host.hostHasOpen(); open != hostOpen) {
            hostOpen = open;
            recorder.add(open ? CaptureEvent::Kind::Open : CaptureEvent::Kind::Close);
        }
        // Without a host the master only reports its hang-up: look again soon instead.
        pollfd fds[2] = {{device, POLLIN, 0}, {hostOpen ? host.fd() : -1, POLLIN, 0}};
        if (::poll(fds, 2, hostOpen ? 200 : 20) < 0) {
            if (errno == EINTR) continue;
            std::perror("fantester-sim: poll");
            return 1;
        }
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = ::read(device, buffer, sizeof buffer);
            if (n > 0) {
                const std::span<const std::uint8_t> bytes(buffer, static_cast<std::size_t>(n));
                recorder.add(CaptureEvent::Kind::ToHost, bytes);
                if (hostOpen) host.send(bytes);
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                std::fprintf(stderr, "fantester-sim: the tester on %s is gone (%s)\n",
                             tester.devicePath().c_str(),
                             n == 0 ? "end of file" : std::strerror(errno));
                return 1;
            }
        }
        if ((fds[1].revents & POLLIN) != 0) {
            const ssize_t n = ::read(host.fd(), buffer, sizeof buffer);
            if (n > 0) {
                const std::span<const std::uint8_t> bytes(buffer, static_cast<std::size_t>(n));
                recorder.add(CaptureEvent::Kind::ToTester, bytes);
                // Recorded as the host sent them; the capture's reader should know that
                // the tester may not have had them.
                if (const Outcome sent = tester.write(bytes); !sent)
                    std::fprintf(stderr, "fantester-sim: %s (the capture has them as sent)\n",
                                 sent.failure().describe().c_str());
            }
        }
    }
    return recorder.failed() ? 1 : 0;
}

}  // namespace fanbench::simulator
