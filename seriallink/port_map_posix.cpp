#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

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

std::string simulatorLockPath(int portNumber) {
    return portMapDirectory() + "/.com" + std::to_string(portNumber) + ".fantester-sim";
}

std::optional<std::string> staleSimulatorLink(int portNumber) {
    const std::string link = portMapDirectory() + "/com" + std::to_string(portNumber);
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return std::nullopt;
    target[n] = '\0';
    // A simulator's link is one whose target its lock file records; any other link is
    // the user's own and none of our business here.
    const int lock =
        ::open(simulatorLockPath(portNumber).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (lock < 0) return std::nullopt;
    char recorded[4096] = {};
    const ssize_t m = ::pread(lock, recorded, sizeof recorded - 1, 0);
    bool stale = false;
    if (m == n && std::string_view(recorded, static_cast<std::size_t>(m)) == target) {
        // A running simulator holds the lock: only a dead one's can be taken.
        stale = ::flock(lock, LOCK_SH | LOCK_NB) == 0;
    }
    ::close(lock);  // releases the probe's lock at once
    if (!stale) return std::nullopt;
    return "left by a fantester-sim that is no longer running; " + std::string(target) +
           " may now be another terminal. Start the simulator again, or remove " + link;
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
