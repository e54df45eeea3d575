#include <windows.h>

#include <algorithm>
#include <vector>

#include "seriallink/receive_backend.h"
#include "seriallink/serial_native_win32.h"

namespace fanbench::seriallink::backend {

struct ReceiveHandles {
    HANDLE port = INVALID_HANDLE_VALUE;  // a duplicate: the controller may close its own
    HANDLE stopEvent = nullptr;
    HANDLE readEvent = nullptr;  // the reader's own completion record event
    ~ReceiveHandles() {
        for (HANDLE h : {port, stopEvent, readEvent}) {
            if (h != nullptr && h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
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
    h->stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    h->readEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (h->stopEvent == nullptr || h->readEvent == nullptr) return nullptr;
    return h;
}

void wakeReceiver(ReceiveHandles& handles) {
    SetEvent(handles.stopEvent);
}

namespace {

// A failed read either means the device is gone, or was a line error (framing, parity,
// break, overrun) that leaves the port usable once its error state is cleared.
bool deviceGone(HANDLE port, DWORD error) {
    switch (error) {
        case ERROR_BROKEN_PIPE:  // wine, when the line hangs up
        case ERROR_INVALID_HANDLE:
        case ERROR_ACCESS_DENIED:  // a USB adapter pulled out
        case ERROR_BAD_COMMAND:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_GEN_FAILURE:
        case ERROR_FILE_NOT_FOUND:
            return true;
        default:
            break;
    }
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(port, &errors, &status) == 0;
}

constexpr int kLineErrorsInARow = 50;  // more than that, and the line is not coming back

}  // namespace

bool receiveUntilStopped(ReceiveHandles& h, const WorkerFlags& flags, std::size_t chunkSize,
                         protocol::FrameAssembler& assembler) {
    std::vector<std::uint8_t> chunk(chunkSize);
    auto stopped = [&flags] { return flags.stopRequested.load(std::memory_order_acquire); };
    int lineErrors = 0;
    while (!stopped()) {
        OVERLAPPED ov{};
        ov.hEvent = h.readEvent;
        ResetEvent(h.readEvent);
        DWORD got = 0;
        bool failed = false;
        DWORD error = 0;
        // Exactly what can complete the frame under way, so the read returns the moment
        // a frame is whole, without waiting on an interval timeout.
        const DWORD want =
            static_cast<DWORD>(std::min(chunk.size(), assembler.bytesToNextPossibleFrame()));
        if (!ReadFile(h.port, chunk.data(), want, &got, &ov)) {
            error = GetLastError();
            if (error != ERROR_IO_PENDING) {
                failed = true;
            } else {
                HANDLE waits[2] = {h.readEvent, h.stopEvent};
                if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                    CancelIoEx(h.port, &ov);
                }
                // Wait for the read itself to finish, cancelled or not, before `ov` goes.
                if (!GetOverlappedResult(h.port, &ov, &got, TRUE)) {
                    error = GetLastError();
                    if (error == ERROR_OPERATION_ABORTED && stopped()) continue;  // our stop
                    failed = true;
                }
            }
        }
        if (failed) {
            if (deviceGone(h.port, error) || ++lineErrors > kLineErrorsInARow) return true;
            Sleep(1);  // a line error was cleared: read on, without spinning
            continue;
        }
        lineErrors = 0;
        for (DWORD i = 0; i < got && !stopped(); ++i) assembler.push(chunk[i]);
    }
    return false;
}

}  // namespace fanbench::seriallink::backend
