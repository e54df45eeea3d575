#pragma once
// The tap: a real tester on one side, the host on COM n on the other, every byte
// forwarded both ways and recorded.

#include <atomic>

#include "seriallink/serial_port.h"
#include "simulator/host_line.h"
#include "simulator/recorder.h"

namespace fanbench::simulator {

// Forwards until `stop` or until the tester's device goes; returns the exit status
// (1 when the device was lost or the capture could not be written).
int runTap(seriallink::SerialPort& tester, const HostLine& host, Recorder& recorder,
           const std::atomic<bool>& stop);

}  // namespace fanbench::simulator
