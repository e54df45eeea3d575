/*
 * Reads the COM ports from the registry's SERIALCOMM values. There is no port map, so the listing,
 * the device lines and the existing numbers all come from that one list, sorted by number.
 */
#include <windows.h>

#include <algorithm>
#include <charconv>

#include "seriallink/port_list.h"

namespace fanbench::seriallink {

namespace {

struct SystemPort {
    int number = 0;
    std::string device;  // the driver's device name, such as \Device\VCP0
};

// The COM ports the system lists: values of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, each a
// driver's device name with the port's name ("COM22") as its data.
std::vector<SystemPort> systemPorts() {
    std::vector<SystemPort> ports;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return ports;
    // Enumerates by index until no values remain; values that fail to read or are not strings are
    // skipped.
    for (DWORD i = 0;; ++i) {
        char name[256];
        BYTE data[256];
        DWORD nameSize = sizeof name;
        // One byte is held back so that a terminator can always be written after the data.
        DWORD dataSize = sizeof data - 1;
        DWORD type = 0;
        const LONG r = RegEnumValueA(key, i, name, &nameSize, nullptr, &type, data, &dataSize);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS || type != REG_SZ) continue;
        data[dataSize] = 0;
        const std::string port(reinterpret_cast<const char*>(data));
        int n = 0;
        // Accepts a COM or com prefix followed by at least one character.
        if (port.size() < 4 || (port.compare(0, 3, "COM") != 0 && port.compare(0, 3, "com") != 0))
            continue;
        const auto [end, ec] = std::from_chars(port.data() + 3, port.data() + port.size(), n);
        // Only the leading digits after the prefix are read; nameSize now holds the name's length
        // without its terminator.
        if (ec == std::errc() && n >= 1) ports.push_back({n, std::string(name, nameSize)});
    }
    RegCloseKey(key);
    std::sort(ports.begin(), ports.end(),
              [](const SystemPort& a, const SystemPort& b) { return a.number < b.number; });
    return ports;
}

}  // namespace

std::vector<PortMapEntry> portMapEntries() {
    return {};  // COM n is the system's own COM n
}

std::vector<std::string> serialDevices() {
    std::vector<std::string> devices;
    for (const SystemPort& p : systemPorts())
        devices.push_back("COM" + std::to_string(p.number) + " (" + p.device + ")");
    return devices;
}

std::vector<int> existingPortNumbers() {
    std::vector<int> numbers;
    for (const SystemPort& p : systemPorts()) numbers.push_back(p.number);
    // The list is already sorted, so unique drops every repeat of a number claimed by two devices.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

std::string portListing() {
    std::string text = "COM ports on this machine:\n";
    const std::vector<std::string> devices = serialDevices();
    if (devices.empty()) text += "  none found (is the adapter plugged in?)\n";
    for (const std::string& d : devices) text += "  " + d + "\n";
    return text;
}

}  // namespace fanbench::seriallink
