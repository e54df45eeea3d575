/*
 * Linux receive side of the worker. Each worker reads its own duplicate of the port descriptor. An
 * eventfd lets stop() end a poll that would otherwise wait forever. receiveUntilStopped polls both
 * descriptors, reads up to one chunk, and pushes the bytes one at a time into the assembler while
 * keeping ReadProgress current, so a consumer can add queuedInput to learn what has arrived.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "seriallink/posix_calls.h"
#include "seriallink/receive_backend.h"
#include "seriallink/serial_native_posix.h"

namespace fanbench::seriallink::backend {

struct ReceiveHandles {
    int portFd = -1;  // a duplicate: the controller may close its own at any time
    int wakeFd = -1;  // eventfd
    ~ReceiveHandles() {
        if (portFd >= 0) ::close(portFd);
        if (wakeFd >= 0) ::close(wakeFd);
    }
};

void ReceiveHandlesDeleter::operator()(ReceiveHandles* handles) const {
    delete handles;
}

ReceiveHandlesPtr openReceiveHandles(const SerialPort& port) {
    ReceiveHandlesPtr handles(new ReceiveHandles);
    handles->portFd = ::fcntl(port.native().fd, F_DUPFD_CLOEXEC, 0);
    handles->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Returning nullptr destroys `handles`, whose destructor closes whichever of the two
    // descriptors did open.
    if (handles->portFd < 0 || handles->wakeFd < 0) return nullptr;
    return handles;
}

void wakeReceiver(ReceiveHandles& handles) {
    const std::uint64_t one = 1;
    // The eventfd is never read, so its count stays readable and a wake-up written before the poll
    // starts still ends it.
    [[maybe_unused]] const ssize_t n = ::write(handles.wakeFd, &one, sizeof one);
}

namespace {
bool isLossError(int error) {
    // EINTR and EAGAIN are passing conditions; any other read error counts as the device gone.
    return error != EINTR && error != EAGAIN && error != EWOULDBLOCK;
}
}  // namespace

std::size_t queuedInput(ReceiveHandles& h) {
    int queued = 0;
    return ::ioctl(h.portFd, FIONREAD, &queued) == 0 && queued > 0
               ? static_cast<std::size_t>(queued)
               : 0;
}

bool receiveUntilStopped(ReceiveHandles& h, const WorkerFlags& flags, ReadProgress& progress,
                         std::size_t chunkSize, protocol::FrameAssembler& assembler) {
    std::vector<std::uint8_t> chunk(chunkSize);
    auto stopped = [&flags] { return flags.stopRequested.load(std::memory_order_acquire); };
    while (!stopped()) {
        pollfd fds[2] = {{h.portFd, POLLIN, 0}, {h.wakeFd, POLLIN, 0}};
        // The timeout of -1 waits without bound: only data, a hang-up, an error or the wake-up
        // ends it.
        const int ready = posix::calls().poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return true;
        }
        // Checked before reading, so a wake-up pushes no further bytes into the assembler.
        if (stopped()) break;
        const short events = fds[0].revents;
        if ((events & POLLIN) != 0) {
            const ssize_t n = posix::calls().read(h.portFd, chunk.data(), chunk.size());
            if (n > 0) {
                const auto got = static_cast<std::size_t>(n);
                for (std::size_t i = 0; i < got && !stopped(); ++i) {
                    ++progress.fed;
                    // Example: a read of 5 bytes, while pushing the third (i = 2), has fed
                    // counting it and unfedInChunk at 2.
                    progress.unfedInChunk = got - i - 1;
                    assembler.push(chunk[i]);
                }
                progress.unfedInChunk = 0;
                continue;
            }
            // A zero-byte read after poll reported input means the line hung up.
            if (n == 0 || isLossError(errno)) return true;
            continue;
        }
        // Hang-up or error without data: the device is gone; polling on would spin.
        if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
    }
    return false;
}

}  // namespace fanbench::seriallink::backend
