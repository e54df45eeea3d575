#pragma once
// The serial ports this machine offers, for `Dutyramp --list-ports` and the port dialog.

#include <string>
#include <vector>

namespace fanbench::seriallink {

enum class EntryState {
    Present,           // the entry leads to a device
    Missing,           // a link to nothing (an adapter unplugged, a path mistyped)
    StaleSimulator,    // published by a fantester-sim that no longer runs
    ServedBySimulator  // a running fantester-sim serves it
};

// One entry of the user's port map (COM n -> a device).
struct PortMapEntry {
    int number = 0;
    std::string path;    // the entry itself
    std::string target;  // where it leads (the entry itself when it is not a link)
    EntryState state = EntryState::Present;
};

// The port map's entries, by COM number; none where the platform has no port map.
std::vector<PortMapEntry> portMapEntries();

// The serial devices found on the machine, one line each ("/dev/ttyUSB0", or on Windows
// "COM22 (\Device\VCP0)").
std::vector<std::string> serialDevices();

// Every COM number that exists here: the port map's entries, or the system's COM ports.
std::vector<int> existingPortNumbers();

// The whole listing as `--list-ports` prints it, lines ending in "\n".
std::string portListing();

}  // namespace fanbench::seriallink
