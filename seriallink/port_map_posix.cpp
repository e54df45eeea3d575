#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "seriallink/port_map.h"

namespace fanbench::seriallink {

std::string portMapDirectory() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        base = std::string(home) + "/.config";
    } else {
        base = ".config";
    }
    return base + "/fanbench/ports";
}

std::string describePortNumbers() {
    return portMapDirectory() + "/com<n> when that entry exists (a link to your adapter), " +
           "/dev/ttyS<n-1> otherwise";
}

std::optional<std::string> portDevicePath(int portNumber) {
    if (portNumber < 1) return std::nullopt;
    // An entry in the map wins even when it dangles: the user then sees which link failed.
    // Only an entry that is not there falls back to the built-in port; one that cannot be
    // looked up (a folder that cannot be searched, a name too long) is opened as it is,
    // so the user sees why, instead of quietly driving another device.
    std::string mapped = portMapDirectory() + "/com" + std::to_string(portNumber);
    struct stat st {};
    if (::lstat(mapped.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return mapped;
    return "/dev/ttyS" + std::to_string(portNumber - 1);
}

}  // namespace fanbench::seriallink
