#include <windows.h>

#include <algorithm>
#include <vector>

#include "seriallink/receive_backend.h"
#include "seriallink/serial_native_win32.h"

namespace fanbench::seriallink::backend {

struct ReceiveHandles {
    HANDLE port = INVALID_HANDLE_VALUE;  // a duplicate: the controller may close its own
    ~ReceiveHandles() {
        if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    }
};

void ReceiveHandlesDeleter::operator()(ReceiveHandles* handles) const {
    delete handles;
}

ReceiveHandlesPtr openReceiveHandles(const SerialPort& port) {
    ReceiveHandlesPtr h(new ReceiveHandles);
    HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, port.native().handle, self, &h->port, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return h;
}

void wakeReceiver(ReceiveHandles&) {
    // Nothing to wake: every read ends within the port's total read timeout (20 ms while
    // looking for a frame's start), and the reader looks at the stop flag after each.
}

namespace {

// Fails once the device is gone: a read that times out cannot tell a quiet line from a
// pulled adapter (or, under wine, a line that hung up). Also clears a line error.
bool portAnswers(HANDLE port) {
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(port, &errors, &status) != 0;
}

// A failed read either means the device is gone, or was a line error (framing, parity,
// break, overrun) that leaves the port usable once its error state is cleared.
bool deviceGone(HANDLE port, DWORD error) {
    switch (error) {
        case ERROR_BROKEN_PIPE:
        case ERROR_INVALID_HANDLE:
        case ERROR_ACCESS_DENIED:  // a USB adapter pulled out
        case ERROR_BAD_COMMAND:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_GEN_FAILURE:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_NOT_READY:
            return true;
        default:
            return !portAnswers(port);
    }
}

constexpr int kLineErrorsInARow = 50;  // more than that, and the line is not coming back

}  // namespace

std::size_t queuedInput(ReceiveHandles& h) {
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(h.port, &errors, &status) ? status.cbInQue : 0;
}

bool receiveUntilStopped(ReceiveHandles& h, const WorkerFlags& flags, ReadProgress& progress,
                         std::size_t chunkSize, protocol::FrameAssembler& assembler) {
    std::vector<std::uint8_t> chunk(chunkSize);
    auto stopped = [&flags] { return flags.stopRequested.load(std::memory_order_acquire); };
    int lineErrors = 0;
    while (!stopped()) {
        // Exactly what can complete the frame under way, so the read returns the moment
        // a frame is whole.
        const DWORD want =
            static_cast<DWORD>(std::min(chunk.size(), assembler.bytesToNextPossibleFrame()));
        DWORD got = 0;
        if (!ReadFile(h.port, chunk.data(), want, &got, nullptr)) {
            if (deviceGone(h.port, GetLastError()) || ++lineErrors > kLineErrorsInARow) return true;
            Sleep(1);  // a line error was cleared: read on, without spinning
            continue;
        }
        lineErrors = 0;
        for (DWORD i = 0; i < got && !stopped(); ++i) {
            ++progress.fed;
            progress.unfedInChunk = got - i - 1;
            assembler.push(chunk[i]);
        }
        progress.unfedInChunk = 0;
        if (got < want && !portAnswers(h.port)) return true;  // timed out: still there?
    }
    return false;
}

}  // namespace fanbench::seriallink::backend
