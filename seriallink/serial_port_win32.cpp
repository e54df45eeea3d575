#include <windows.h>

#include "seriallink/port_map.h"
#include "seriallink/serial_native_win32.h"

namespace fanbench::seriallink {

std::string win32ErrorText(DWORD error) {
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, text, sizeof text, nullptr);
    std::string s(text, n);
    while (!s.empty() &&
           (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '.'))
        s.pop_back();
    return s.empty() ? "error " + std::to_string(error) : s;
}

SerialPort::SerialPort() : native_(std::make_unique<Native>()) {}

SerialPort::~SerialPort() {
    close();
}

bool SerialPort::open(int portNumber, int baudRate, PortSharing sharing) {
    close();
    lastFailure_ = {};
    const std::optional<std::string> path = portDevicePath(portNumber);
    if (!path) {
        lastFailure_.reason = "no such port number";
        return false;
    }
    return openDevice(*path, baudRate, sharing);
}

bool SerialPort::openDevice(const std::string& devicePath, int baudRate, PortSharing sharing) {
    close();
    lastFailure_ = {};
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
        lastFailure_ = {*path, win32ErrorText(GetLastError())};
        return false;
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
    return true;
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

void SerialPort::write(std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(writeMutex_);
    HANDLE h = native_->handle;
    if (h == INVALID_HANDLE_VALUE) return;
    // The port's total write timeout ends a write the line does not take.
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace fanbench::seriallink
