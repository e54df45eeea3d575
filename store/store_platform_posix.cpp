#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "store/store_platform.h"

namespace fanbench::store::platform {

std::tm localTime(std::time_t t) {
    std::tm tm{};
    ::localtime_r(&t, &tm);
    return tm;
}

std::tm utcTime(std::time_t t) {
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    return tm;
}

std::optional<std::string> dataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/')
        return std::string(xdg) + "/fanbench";  // the XDG rules ignore a relative path
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
        return std::string(home) + "/.local/share/fanbench";
    return std::nullopt;
}

const char* const kDataFolderUnset = "neither HOME nor XDG_DATA_HOME is set";

std::string pathIn(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

std::string hostName() {
    char host[HOST_NAME_MAX + 1] = {};
    return ::gethostname(host, sizeof host - 1) == 0 ? host : "";
}

std::string linkTarget(const std::string& device) {
    std::error_code ec;
    if (!std::filesystem::is_symlink(device, ec)) return {};
    return std::filesystem::read_symlink(device, ec).string();
}

namespace {

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The hold is an flock on the open file: the kernel drops it when the process ends.
class PosixHeldFile : public HeldFile {
  public:
    PosixHeldFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~PosixHeldFile() override {
        if (fd_ >= 0) ::close(fd_);
    }

    Outcome append(const std::string& bytes) override {
        return writeAll(fd_, bytes) ? Outcome{} : failure("write to");
    }
    Outcome sync() override { return ::fsync(fd_) == 0 ? Outcome{} : failure("write to"); }
    Result<std::string> readAll() override {
        std::string all;
        char chunk[65536];
        for (off_t at = 0;;) {
            const ssize_t n = ::pread(fd_, chunk, sizeof chunk, at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return failure("read");
            if (n == 0) return all;
            all.append(chunk, static_cast<std::size_t>(n));
            at += n;
        }
    }
    Outcome remove() override {
        if (::unlink(path_.c_str()) != 0) return failure("remove");
        ::close(fd_);
        fd_ = -1;
        return {};
    }
    const std::string& path() const override { return path_; }

  private:
    Failure failure(const char* action) const {
        return Failure::fromCode(action, path_, std::error_code(errno, std::generic_category()));
    }
    int fd_;
    std::string path_;
};

}  // namespace

Result<std::unique_ptr<HeldFile>> HeldFile::create(const std::string& path,
                                                   const std::string& first) {
    // Written under a name of its own first, then moved into place held: whoever looks
    // for a journal to take never sees one that is not held yet.
    const std::string fresh = path + ".new";
    const int fd =
        ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return Failure::fromCode("create", fresh, {errno, std::generic_category()});
    auto undo = [&](const char* action, const std::string& target) {
        const int error = errno;
        ::unlink(fresh.c_str());
        ::close(fd);
        return Failure::fromCode(action, target, {error, std::generic_category()});
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return undo("hold", fresh);
    if (!writeAll(fd, first)) return undo("write to", fresh);
    // link() refuses an existing name, where rename() would replace it.
    if (::link(fresh.c_str(), path.c_str()) != 0) return undo("create", path);
    ::unlink(fresh.c_str());
    return {std::unique_ptr<HeldFile>(std::make_unique<PosixHeldFile>(fd, path).release())};
}

std::unique_ptr<HeldFile> HeldFile::take(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PosixHeldFile>(fd, path);
}

}  // namespace fanbench::store::platform
