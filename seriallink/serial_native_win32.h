#pragma once
// The Win32 handle behind SerialPort, shared by the port and the receive worker.

#include <windows.h>

#include "seriallink/serial_port.h"

namespace fanbench::seriallink {

struct SerialPort::Native {
    HANDLE handle = INVALID_HANDLE_VALUE;
};

}  // namespace fanbench::seriallink
