/*
 * Answers the platform questions on POSIX systems. It reads the local clock, finds the
 * executable's folder through /proc/self/exe, and tests whether a folder lies under a system
 * prefix or can take new files. INI reads and writes go to the portable profile-file code, with
 * the path as its byte string.
 */
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "monitor/core/platform.h"
#include "monitor/core/profile_file.h"
#include "userfile/user_file.h"

namespace fanbench::monitor::platform {

namespace fs = std::filesystem;

LocalTime localTimeNow() {
    const time_t now = ::time(nullptr);
    tm local{};
    ::localtime_r(&now, &local);
    return {local.tm_hour, local.tm_min, local.tm_sec};
}

fs::path executableDirectory() {
    // The link's bytes as they are: a folder name that is not UTF-8 must stay intact.
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink does not terminate the buffer, and it fills the whole buffer when the name may have
    // been cut, so a full buffer is treated as unknown, like an error.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return {};
    buffer.resize(static_cast<std::size_t>(n));
    return fs::path(buffer).parent_path();
}

fs::path userConfigDirectory() {
    return userfile::userConfigFolder();
}

std::string userConfigDescription(const std::string& fileName) {
    return "${XDG_CONFIG_HOME:-~/.config}/fanbench/" + fileName;
}

namespace {
// Where packages and `make install` put programs.
constexpr const char* kSystemPrefixes[] = {"/usr", "/bin", "/sbin", "/lib", "/opt", "/snap"};
}  // namespace

bool isSystemFolder(const fs::path& folder) {
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(folder, ec);
    // Symlinks are resolved, so a link into /usr counts; if that fails, the path is checked as
    // given.
    const std::string path = (ec ? folder : real).string();
    for (const std::string_view prefix : kSystemPrefixes) {
        // The check after the prefix keeps "/optimal" from matching "/opt", while "/opt" itself
        // and "/opt/x" match.
        if (path.starts_with(prefix) &&
            (path.size() == prefix.size() || path[prefix.size()] == '/'))
            return true;
    }
    return false;
}

std::string systemFolderNames() {
    return "/usr, /opt and the like";
}

bool canCreateFilesIn(const fs::path& folder) {
    // Creating an entry needs write and search permission on the folder, and access() checks both
    // for the real user.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

int readProfileInt(const fs::path& file, const char* section, const char* key, int fallback) {
    return fanbench::monitor::readProfileInt(file.string(), section, key, fallback);
}

Outcome writeProfileString(const fs::path& file, const char* section, const char* key,
                           const std::string& value) {
    return fanbench::monitor::writeProfileString(file.string(), section, key, value);
}

}  // namespace fanbench::monitor::platform
