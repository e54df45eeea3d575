/*
 * Publishes a device as COM<n> by making a symbolic link in the port map folder, and marks the
 * link as ours with a lock file that holds an exclusive flock and records the device the link
 * points at. publish() makes the folder, takes the lock, replaces an old entry only if the lock
 * file's record matches it, makes the link and then writes the record. remove() undoes this while
 * the lock is still held, and the destructor calls it, so the link lasts as long as the object.
 */
#include "simulator/port_link.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "seriallink/port_map.h"

namespace fanbench::simulator {

namespace fs = std::filesystem;

// Safe after an explicit remove() or a failed publish(): remove() does nothing when `path_` is
// empty.
PortLink::~PortLink() {
    remove();
}

namespace {

// The device a simulator recorded in its lock file: the link it made points there.
std::string recordedDevice(int fd) {
    // Reads at most 511 bytes from the start of the file. A read error or an empty file gives an
    // empty string, which publish() treats as "not a simulator's link".
    char buffer[512] = {};
    const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

bool PortLink::publish(int comPort, const std::string& device, std::string& error) {
    const std::string dir = seriallink::portMapDirectory();
    if (dir.empty()) {
        error = "no folder for the port map: set HOME (or XDG_CONFIG_HOME to an absolute path)";
        return false;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        error = "cannot create " + dir + ": " + ec.message();
        return false;
    }
    const std::string name = "com" + std::to_string(comPort);
    const std::string link = dir + "/" + name;
    const std::string lockPath = seriallink::simulatorLockPath(comPort);
    // O_NOFOLLOW refuses a symbolic link at the lock path, and mode 0600 keeps the record private.
    // The file is opened before locking, so it may already hold an older simulator's record.
    const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0) {
        error = "cannot create " + lockPath + ": " + std::strerror(errno);
        return false;
    }
    // A program checking whether the link is stale holds the lock for an instant: a
    // simulator that runs holds it for good.
    bool locked = false;
    // Five tries 20 ms apart, about 100 ms in all, outlast a checker's brief hold; a lock that is
    // still held after that belongs to a running simulator.
    for (int attempt = 0; attempt < 5 && !locked; ++attempt) {
        locked = ::flock(lock, LOCK_EX | LOCK_NB) == 0;
        if (!locked) ::usleep(20000);
    }
    if (!locked) {
        ::close(lock);
        error = "COM" + std::to_string(comPort) +
                " is served by another fantester-sim that is running; choose another --com";
        return false;
    }
    struct stat st {};
    // lstat, not stat, so a dangling link still counts as an entry in the way.
    if (::lstat(link.c_str(), &st) == 0) {
        std::error_code readError;
        const std::string target = fs::read_symlink(link, readError).string();
        const std::string left = recordedDevice(lock);
        // We now hold the lock, so the simulator that recorded `left` is gone. Its link is
        // replaced only when it still points exactly at the recorded device.
        if (readError || left.empty() || target != left) {
            ::close(lock);
            error = link + " is not a simulator's link" +
                    (readError ? std::string() : " (it points at " + target + ")") +
                    ": it is left alone; choose another --com";
            return false;
        }
        ::unlink(link.c_str());  // ours, from a simulator that did not get to remove it
    }
    if (::symlink(device.c_str(), link.c_str()) != 0) {
        ::close(lock);
        error = "cannot create " + link + ": " + std::strerror(errno);
        return false;
    }
    // The record is written only after the link exists. If writing fails, the link is removed
    // again, so no link is ever left without a matching record.
    if (::ftruncate(lock, 0) != 0 ||
        ::pwrite(lock, device.data(), device.size(), 0) != static_cast<ssize_t>(device.size())) {
        ::unlink(link.c_str());
        ::close(lock);
        error = "cannot write " + lockPath + ": " + std::strerror(errno);
        return false;
    }
    // Members are set only on full success, so remove() acts only on a link this object made.
    path_ = link;
    device_ = device;
    lockPath_ = lockPath;
    lockFd_ = lock;
    return true;
}

// The lock file is unlinked before it is closed, so the flock stays held until the very end. A
// link that now points elsewhere is left in place.
void PortLink::remove() {
    if (path_.empty()) return;
    std::error_code ec;
    if (fs::is_symlink(path_, ec) && fs::read_symlink(path_, ec) == device_) {
        ::unlink(path_.c_str());
    }
    ::unlink(lockPath_.c_str());
    ::close(lockFd_);
    lockFd_ = -1;
    path_.clear();
}

}  // namespace fanbench::simulator
