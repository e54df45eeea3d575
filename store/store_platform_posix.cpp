#include <limits.h>
#include <unistd.h>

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

std::string defaultStorePath() {
    std::string base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
        base = xdg;  // the XDG rules ignore a relative path
    } else if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        base = std::string(home) + "/.local/share";
    } else {
        base = ".local/share";
    }
    return base + "/fanbench/runs.sqlite";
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

}  // namespace fanbench::store::platform
