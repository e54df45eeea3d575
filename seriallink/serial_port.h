#pragma once
// The one serial connection to the fan tester: open by COM number with fixed line
// settings (8N1, raw), bounded writes, close.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "outcome/outcome.h"

namespace fanbench::seriallink {

enum class PortSharing {
    Shared,     // other shared openers may use the port at the same time
    Exclusive,  // nobody else may open it while we hold it
};

class SerialPort {
  public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens COM `portNumber`. A failure's target is the device tried (a port map entry
    // as "com3 -> /dev/ttyUSB0"; empty when there is none for that number), its reason
    // the system's, with what to do when known.
    Outcome open(int portNumber, int baudRate, PortSharing sharing);
    // The same for a device named by its path (a tap in front of a real tester).
    Outcome openDevice(const std::string& path, int baudRate, PortSharing sharing);
    bool isOpen() const;
    void close();

    // Sends all bytes or gives up when the line had time for them (10 ms a byte plus
    // 10 ms) and did not take them, or on an error; a closed port takes nothing.
    // Safe from two threads: one write's bytes never interleave with another's.
    Outcome write(std::span<const std::uint8_t> bytes);

    // Drops whatever the line has delivered that nobody has read yet.
    void discardInput();

    const std::string& devicePath() const { return devicePath_; }

    struct Native;  // the platform's handle, shared with the receive worker of that platform
    const Native& native() const { return *native_; }

  private:
    std::unique_ptr<Native> native_;
    std::mutex writeMutex_;
    std::string devicePath_;
};

}  // namespace fanbench::seriallink
