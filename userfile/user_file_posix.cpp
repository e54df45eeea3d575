/*
 * Reads and rewrites user files with POSIX calls. readRegular opens without blocking, checks the
 * opened descriptor with fstat, and reads at most one byte over the limit to catch growth.
 * replaceContentsOrError resolves links to the final file, refuses anything not regular or not
 * writable, rewrites hard-linked files in place, and otherwise writes a fresh mkostemp file beside
 * the target that then replaces it by rename. Descriptor closes each descriptor on every return
 * path.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "userfile/user_file.h"
#include "userfile/user_file_platform.h"

namespace fanbench::userfile {

namespace fs = std::filesystem;

namespace {

// Call right after the failing call, before anything else can change errno.
std::error_code lastError() {
    return {errno, std::generic_category()};
}

// The file a chain of links ends at (the path itself when it is no link).
fs::path finalTarget(fs::path path) {
    // At most 40 hops; after that, or when a link cannot be read, the path reached so far is
    // returned. A relative link resolves from the link's folder: dir/via-link pointing at "shared"
    // gives dir/shared.
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
        const fs::path next = fs::read_symlink(path, ec);
        if (ec) return path;
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    return path;
}

// write may take fewer bytes than asked, so this loops; EINTR retries, and any other error or a
// zero-byte write returns false.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now, so a late write error (NFS, quota) is seen.
    bool close() {
        // fd_ becomes -1 before closing, so the destructor never closes it a second time, even
        // when close fails.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

std::error_code rewriteInPlace(const fs::path& file, std::string_view bytes) {
    // O_NOFOLLOW: if the resolved file has become a link since, open fails instead of writing
    // elsewhere.
    Descriptor fd(::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return lastError();
    // ftruncate after the write cuts off the old tail when the new contents are shorter.
    if (!writeAll(fd.get(), bytes) ||
        ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) != 0 || ::fsync(fd.get()) != 0) {
        return lastError();
    }
    return fd.close() ? std::error_code{} : lastError();
}

// The process's umask, read without changing it (umask() would, for every thread).
mode_t currentUmask() {
    // Parses a line like "Umask:\t0027" as octal 027; any failure to open, read or find that line
    // falls back to 022.
    Descriptor fd(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    char text[4096];
    const ssize_t n = fd.get() >= 0 ? ::read(fd.get(), text, sizeof text - 1) : -1;
    if (n > 0) {
        text[n] = '\0';
        if (const char* line = std::strstr(text, "\nUmask:")) {
            return static_cast<mode_t>(std::strtoul(line + 7, nullptr, 8));
        }
    }
    return 022;
}

}  // namespace

fs::path userConfigFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // Only absolute values count; a relative XDG_CONFIG_HOME falls through to HOME, and a relative
    // or unset HOME gives an empty path.
    if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg) / "fanbench";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return fs::path(home) / ".config" / "fanbench";
    return {};
}

fs::path pathFromUtf8(const std::string& utf8) {
    return fs::path(utf8);
}

ReadResult readRegular(const fs::path& path, std::size_t limit) {
    ReadResult result;
    // Non-blocking, so a FIFO or a terminal cannot hold us up before we look at it.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) {
        // ENOENT covers a dangling link too, so that is Missing; any other failure, such as
        // permission denied, is Refused.
        result.status = errno == ENOENT ? ReadResult::Status::Missing : ReadResult::Status::Refused;
        return result;
    }
    struct stat st {};
    // The check is made on the opened descriptor, so the object tested is the one that is read,
    // even if the name changes meanwhile.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uintmax_t>(st.st_size) > limit) {
        result.status = ReadResult::Status::Refused;
        return result;
    }
    // One byte over the limit is asked for: with limit 1000 and a file that grew from 900 to 1200
    // bytes after fstat, 1001 bytes arrive and the file is refused.
    std::string bytes(limit + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.status = ReadResult::Status::Refused;
            return result;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got > limit) {  // it grew while we read
        result.status = ReadResult::Status::Refused;
        return result;
    }
    bytes.resize(got);
    result.status = ReadResult::Status::Read;
    result.bytes = std::move(bytes);
    return result;
}

std::error_code replaceContentsOrError(const fs::path& path, std::string_view bytes) {
    const fs::path target = finalTarget(path);
    struct stat st {};
    // lstat of the resolved target: a chain longer than 40 hops still ends at a link, which is
    // refused below as not regular.
    const bool exists = ::lstat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return lastError();
    if (exists) {
        if (!S_ISREG(st.st_mode)) return std::make_error_code(std::errc::not_supported);
        // A read-only file stays as it is, whoever we are (root passes access()).
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
            ::access(target.c_str(), W_OK) != 0) {
            return std::make_error_code(std::errc::permission_denied);
        }
        // A rename would give only this name the new bytes and split it from its other names, so
        // the inode is rewritten instead.
        if (st.st_nlink > 1) return rewriteInPlace(target, bytes);
    }

    fs::path folder = target.parent_path();
    // A bare file name has an empty parent; "." puts the temporary file in the working folder.
    if (folder.empty()) folder = ".";
    // dir/Rotalyx.ini gives dir/Rotalyx.ini.XXXXXX; mkostemp fills in the Xs and creates
    // exclusively, so a name that already exists, such as a planted link, is never opened.
    std::string pattern = (folder / (target.filename().string() + ".XXXXXX")).string();
    Descriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
    if (fd.get() < 0) return lastError();
    const fs::path temporary = pattern;
    // Each failure after creation removes the temporary file, so no stray entry is left.
    auto fail = [&temporary](std::error_code ec) {
        ::unlink(temporary.c_str());
        return ec;
    };
    mode_t mode = 0;
    if (exists) {
        mode = st.st_mode & 07777;
        // Keep the owner where we may; a user rewriting a file owned by another (in a
        // folder they can write) cannot, and the file then becomes theirs.
        if (::fchown(fd.get(), st.st_uid, st.st_gid) != 0 && errno != EPERM)
            return fail(lastError());
    } else {
        // The mode open(2) would give a new file, since mkostemp creates with 0600: umask 027
        // gives 0666 & ~027 = 0640.
        mode = 0666 & ~currentUmask();
    }
    // fsync before the rename, so the new bytes are on disk before the name points at them.
    if (::fchmod(fd.get(), mode) != 0 || !writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0)
        return fail(lastError());
    // close can report write errors that were deferred until then.
    if (!fd.close()) return fail(lastError());
    // rename swaps the name in one step; with two writers the last rename wins and the file holds
    // one whole version.
    if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(lastError());
    return {};
}

}  // namespace fanbench::userfile
