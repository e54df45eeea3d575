#include "monitor/core/settings_location.h"

#include <system_error>

#include "monitor/core/platform.h"

namespace fanbench::monitor {

namespace fs = std::filesystem;

fs::path chooseSettingsPath(const fs::path& executableDir, const fs::path& userConfigDir) {
    const fs::path beside = executableDir / kSettingsFileName;
    std::error_code ec;
    const bool present = fs::exists(fs::symlink_status(beside, ec));
    if (executableDir.empty() || userConfigDir.empty() || present ||
        platform::canCreateFilesIn(executableDir)) {
        return beside;
    }
    return userConfigDir / kSettingsFileName;
}

fs::path settingsPath() {
    return chooseSettingsPath(platform::executableDirectory(), platform::userConfigDirectory());
}

}  // namespace fanbench::monitor
