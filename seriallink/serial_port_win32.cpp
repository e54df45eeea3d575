#include <windows.h>

#include "seriallink/port_map.h"
#include "seriallink/serial_native_win32.h"
#include "wintext/wide_text.h"

namespace fanbench::seriallink {

SerialPort::SerialPort() : native_(std::make_unique<Native>()) {}

SerialPort::~SerialPort() {
    close();
}

Outcome SerialPort::open(int portNumber, int baudRate, PortSharing sharing) {
    close();
    const std::optional<std::string> path = portDevicePath(portNumber);
    if (!path) return Failure{"open", "", "no such port number", {}};
    return openDevice(*path, baudRate, sharing);
}

Outcome SerialPort::openDevice(const std::string& devicePath, int baudRate, PortSharing sharing) {
    close();
    devicePath_ = devicePath;
    const std::string* path = &devicePath_;
    const DWORD share = sharing == PortSharing::Shared ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
    // Synchronous I/O: each read and write ends by itself, bounded by the port's total
    // timeouts. Under wine a synchronous read is answered in the calling thread, where an
    // overlapped one takes several trips through the wine server; on Windows both are
    // equally quick. The price on Windows: a write from another thread waits for the
    // worker's pending read: at most the 20 ms of a one-byte read while no frame is under
    // way, else until the frame is in (16.7 ms at 9600 baud) or the line pauses 100 ms.
    HANDLE h = CreateFileA(path->c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return Failure{"open",
                       *path,
                       wintext::systemErrorText(error),
                       {static_cast<int>(error), std::system_category()}};
    }
    // Refused settings do not fail the open: the line stays usable as the driver keeps it.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (GetCommState(h, &dcb)) {
        dcb.BaudRate = static_cast<DWORD>(baudRate);
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        // Left on by another program, one framing error or break would fail every later
        // read and write until the error is cleared.
        dcb.fAbortOnError = FALSE;
        SetCommState(h, &dcb);
    }
    // A read ends when its bytes are in, after 100 ms without a byte, or after 10 ms per
    // byte asked for plus 10 ms; a write after 10 ms per byte plus 10 ms. The reader asks
    // for exactly what can complete the frame under way (one byte while it looks for a
    // start), so a frame is seen the moment its last byte arrives, and a read waiting for
    // a start ends within 20 ms: a stop or a loss is noticed that soon.
    COMMTIMEOUTS timeouts{100, 10, 10, 10, 10};
    SetCommTimeouts(h, &timeouts);
    PurgeComm(h, PURGE_RXCLEAR);
    native_->handle = h;
    return {};
}

bool SerialPort::isOpen() const {
    return native_->handle != INVALID_HANDLE_VALUE;
}

void SerialPort::close() {
    if (native_->handle == INVALID_HANDLE_VALUE) return;
    CloseHandle(native_->handle);
    native_->handle = INVALID_HANDLE_VALUE;
}

void SerialPort::discardInput() {
    if (native_->handle != INVALID_HANDLE_VALUE) PurgeComm(native_->handle, PURGE_RXCLEAR);
}

Outcome SerialPort::write(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(writeMutex_);
    HANDLE h = native_->handle;
    if (h == INVALID_HANDLE_VALUE)
        return Failure{"write to", devicePath_, "the port is not open", {}};
    // The port's total write timeout ends a write the line does not take.
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
        const DWORD error = GetLastError();
        return Failure{"write to",
                       devicePath_,
                       wintext::systemErrorText(error),
                       {static_cast<int>(error), std::system_category()}};
    }
    if (written < bytes.size())
        return Failure{"write to", devicePath_,
                       "the line took " + std::to_string(written) + " of " +
                           std::to_string(bytes.size()) + " bytes (is the tester connected?)",
                       std::make_error_code(std::errc::timed_out)};
    return {};
}

}  // namespace fanbench::seriallink
