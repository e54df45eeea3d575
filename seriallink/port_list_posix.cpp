/*
 * Builds the port listing from two sources. The first is the com<n> entries in the port map
 * folder, each classified by the simulator's record and then by stat. The second is the serial
 * devices in /dev: by-id links first, then USB and ACM devices, then built-in ports with hardware.
 * portListing prints both with hints, and existingPortNumbers reuses the port map.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

#include "seriallink/port_list.h"
#include "seriallink/port_map.h"

namespace fanbench::seriallink {

namespace {

namespace fs = std::filesystem;

std::optional<int> comNumber(const std::string& name) {
    // Matches lowercase com followed only by digits with a value of at least 1: com3 and com12
    // pass, while com, COM3 and com3x do not.
    if (name.size() < 4 || name.compare(0, 3, "com") != 0) return std::nullopt;
    int n = 0;
    const auto [end, ec] = std::from_chars(name.data() + 3, name.data() + name.size(), n);
    if (ec != std::errc() || end != name.data() + name.size() || n < 1) return std::nullopt;
    return n;
}

std::vector<std::string> sortedNames(const std::string& folder, std::string_view prefix) {
    std::vector<std::string> names;
    std::error_code ec;
    // A missing or unreadable folder sets ec and yields no names.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Names are returned as full paths; an empty prefix keeps every entry.
        if (name.starts_with(prefix)) names.push_back(folder + "/" + name);
    }
    // ttyUSB2 before ttyUSB10.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Shorter names come first, then alphabetical order; with a shared folder and prefix, this
        // puts the numbers in order.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return names;
}

// A built-in port the kernel found hardware for (it names ttyS0..ttyS31 regardless).
bool builtInPortExists(const std::string& device) {
    const std::string name = device.substr(device.rfind('/') + 1);
    std::ifstream type("/sys/class/tty/" + name + "/type");
    int value = 0;
    // A type file that is missing, unreadable or holds 0 counts as no hardware.
    return type >> value && value != 0;
}

const char* stateText(EntryState state) {
    switch (state) {
        case EntryState::Present:
            return "present";
        case EntryState::Missing:
            return "missing: nothing is there";
        case EntryState::StaleSimulator:
            return "stale: left by a fantester-sim that no longer runs";
        case EntryState::ServedBySimulator:
            return "served by a running fantester-sim";
    }
    return "";
}

}  // namespace

std::vector<PortMapEntry> portMapEntries() {
    std::vector<PortMapEntry> entries;
    const std::string folder = portMapDirectory();
    for (const std::string& path : sortedNames(folder, "com")) {
        // Strips the folder and its slash to get the bare entry name.
        const auto n = comNumber(path.substr(folder.size() + 1));
        if (!n) continue;
        PortMapEntry e{*n, path, path, EntryState::Present};
        std::error_code ec;
        // The target is the link text as stored, possibly relative, not the resolved device.
        if (fs::is_symlink(path, ec)) e.target = fs::read_symlink(path, ec).string();
        struct stat st {};
        const SimulatorLink simulator = simulatorLinkState(*n);
        // The simulator's state takes precedence; otherwise a failing stat, which follows links,
        // marks the entry as leading nowhere.
        if (simulator == SimulatorLink::Stale) {
            e.state = EntryState::StaleSimulator;
        } else if (simulator == SimulatorLink::Running) {
            e.state = EntryState::ServedBySimulator;
        } else if (::stat(path.c_str(), &st) != 0) {
            e.state = EntryState::Missing;
        }
        entries.push_back(std::move(e));
    }
    // Sorted by number because the name order differs: com4 sorts before com03 by length, yet 3 is
    // less than 4.
    std::sort(entries.begin(), entries.end(),
              [](const PortMapEntry& a, const PortMapEntry& b) { return a.number < b.number; });
    return entries;
}

std::vector<std::string> serialDevices() {
    std::vector<std::string> devices;
    for (const std::string& link : sortedNames("/dev/serial/by-id", "")) {
        std::error_code ec;
        const fs::path target = fs::canonical(link, ec);
        // A by-id link that resolves is shown with its device; one that does not is shown alone.
        devices.push_back(link + (ec ? "" : " -> " + target.string()));
    }
    for (const char* prefix : {"ttyUSB", "ttyACM"})
        for (const std::string& device : sortedNames("/dev", prefix)) devices.push_back(device);
    for (const std::string& device : sortedNames("/dev", "ttyS"))
        if (builtInPortExists(device)) devices.push_back(device + " (built-in)");
    return devices;
}

std::vector<int> existingPortNumbers() {
    std::vector<int> numbers;
    for (const PortMapEntry& e : portMapEntries()) numbers.push_back(e.number);
    return numbers;
}

std::string portListing() {
    std::string text = "Port map (" +
                       (portMapDirectory().empty() ? "none: HOME is not set" : portMapDirectory()) +
                       "):\n";
    const std::vector<PortMapEntry> entries = portMapEntries();
    if (entries.empty()) text += "  no entries: COM n opens /dev/ttyS<n-1>\n";
    for (const PortMapEntry& e : entries) {
        text += "  COM" + std::to_string(e.number) + "\t";
        // For a link, the device it points to is shown instead of the entry.
        text += e.target == e.path ? e.path : e.target;
        text += "\t" + std::string(stateText(e.state)) + "\n";
    }
    text += "Serial devices on this machine:\n";
    const std::vector<std::string> devices = serialDevices();
    if (devices.empty()) text += "  none found (is the adapter plugged in?)\n";
    for (const std::string& d : devices) text += "  " + d + "\n";
    text += "To give a device a COM number: ln -s /dev/serial/by-id/... " + portMapDirectory() +
            "/com<n>\n"
            "To try without hardware: fantester-sim --com <n> &\n";
    return text;
}

}  // namespace fanbench::seriallink
