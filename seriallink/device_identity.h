#pragma once
// Which physical adapter is behind a serial device, so a connection that was lost can
// be reopened on the same adapter and not on another that took the same name.

#include <optional>
#include <string>

namespace fanbench::seriallink {

struct DeviceIdentity {
    std::string vendor;   // USB vendor ID, hex as the system shows it
    std::string product;  // USB product ID
    std::string serial;   // the adapter's serial number; empty when it has none
    bool operator==(const DeviceIdentity&) const = default;
    // "0403:6001 A1234567" for the user.
    std::string describe() const {
        return vendor + ":" + product + (serial.empty() ? "" : " " + serial);
    }
};

// The USB identity of the adapter behind `devicePath` (links followed). Nothing for a
// device without one (a pseudo-terminal, a built-in port), and on Windows, where a COM
// number already stays with its adapter. `sysRoot` is for tests.
std::optional<DeviceIdentity> deviceIdentity(const std::string& devicePath,
                                             const std::string& sysRoot = "/sys");

}  // namespace fanbench::seriallink
