#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "seriallink/port_choice.h"
#include "seriallink/port_map.h"
#include "userfile/user_file.h"

namespace fanbench::seriallink {

std::string portMapDirectory() {
    const std::filesystem::path folder = userfile::userConfigFolder();
    return folder.empty() ? std::string() : (folder / "ports").string();
}

std::string describePortNumbers() {
    if (portMapDirectory().empty())
        return "/dev/ttyS<n-1> (there is no port map: neither HOME nor XDG_CONFIG_HOME names "
               "a folder for it)";
    return portMapDirectory() + "/com<n> when that entry exists (a link to your adapter), " +
           "/dev/ttyS<n-1> otherwise";
}

std::string portChoiceForms() {
    return "a COM number from 1 (3 or COM3) or a device path (/dev/ttyUSB0, "
           "/dev/serial/by-id/...)";
}

bool isDevicePath(std::string_view text) {
    return text.find('/') != std::string_view::npos;
}

std::vector<std::string> portOpenAdvice(int portNumber) {
    const std::string n = std::to_string(portNumber);
    const std::string entry = portMapDirectory() + "/com" + n;
    const std::optional<std::string> device = portDevicePath(portNumber);
    if (portMapDirectory().empty())
        return {
            "There is no port map: set HOME (or XDG_CONFIG_HOME to an absolute path) to "
            "keep one, or give the device itself: Dutyramp /dev/ttyUSB0 ..."};
    if (!device || *device == entry) return {};  // the entry's own failure says enough
    return {"COM" + n + " has no port-map entry (" + entry + "), so it opens the built-in " +
                *device + ".",
            "For an adapter, link the entry to it: mkdir -p " + portMapDirectory() +
                " && ln -s /dev/serial/by-id/... " + entry,
            "To try without hardware: fantester-sim --com " + n + " &"};
}

std::string simulatorLockPath(int portNumber) {
    return portMapDirectory() + "/.com" + std::to_string(portNumber) + ".fantester-sim";
}

namespace {

std::string linkTarget(const std::string& link) {
    char target[4096];
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

SimulatorLink simulatorLinkState(int portNumber) {
    const std::string target = linkTarget(portMapDirectory() + "/com" + std::to_string(portNumber));
    if (target.empty()) return SimulatorLink::None;
    // A simulator's link is one whose target its lock file records; any other link is
    // the user's own.
    const int lock =
        ::open(simulatorLockPath(portNumber).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (lock < 0) return SimulatorLink::None;
    char recorded[4096] = {};
    const ssize_t m = ::pread(lock, recorded, sizeof recorded - 1, 0);
    SimulatorLink state = SimulatorLink::None;
    if (m >= 0 && std::string_view(recorded, static_cast<std::size_t>(m)) == target) {
        // A running simulator holds the lock: only a dead one's can be taken.
        state =
            ::flock(lock, LOCK_SH | LOCK_NB) == 0 ? SimulatorLink::Stale : SimulatorLink::Running;
    }
    ::close(lock);  // releases the probe's lock at once
    return state;
}

std::optional<std::string> staleSimulatorLink(int portNumber) {
    if (simulatorLinkState(portNumber) != SimulatorLink::Stale) return std::nullopt;
    const std::string link = portMapDirectory() + "/com" + std::to_string(portNumber);
    return "left by a fantester-sim that is no longer running; " + linkTarget(link) +
           " may now be another terminal. Start the simulator again, or remove " + link;
}

std::optional<std::string> portDevicePath(int portNumber) {
    if (portNumber < 1) return std::nullopt;
    // An entry in the map wins even when it dangles: the user then sees which link failed.
    // Only an entry that is not there falls back to the built-in port; one that cannot be
    // looked up (a folder that cannot be searched, a name too long) is opened as it is,
    // so the user sees why, instead of quietly driving another device.
    if (portMapDirectory().empty()) return "/dev/ttyS" + std::to_string(portNumber - 1);
    std::string mapped = portMapDirectory() + "/com" + std::to_string(portNumber);
    struct stat st {};
    if (::lstat(mapped.c_str(), &st) == 0 || (errno != ENOENT && errno != ENOTDIR)) return mapped;
    return "/dev/ttyS" + std::to_string(portNumber - 1);
}

}  // namespace fanbench::seriallink
