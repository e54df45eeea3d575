/*
 * Decides which settings file path to use. chooseSettingsPath holds the rule as a function of the
 * two folders and the system-folder flag; settingsPath feeds it this process's folders;
 * settingsRule puts the same rule into words for the help text.
 */
#include "monitor/core/settings_location.h"

#include <system_error>

#include "monitor/core/platform.h"

namespace fanbench::monitor {

namespace fs = std::filesystem;

fs::path chooseSettingsPath(const fs::path& executableDir, const fs::path& userConfigDir,
                            bool systemFolder) {
    const fs::path beside = executableDir / kSettingsFileName;
    // A system folder wins only when a user folder is known; with none, the choice falls through
    // to the executable's folder.
    if (systemFolder && !userConfigDir.empty()) return userConfigDir / kSettingsFileName;
    std::error_code ec;
    // symlink_status counts a link to a missing target as present; an error leaves present false.
    const bool present = fs::exists(fs::symlink_status(beside, ec));
    if (executableDir.empty() || userConfigDir.empty() || present ||
        platform::canCreateFilesIn(executableDir)) {
        return beside;
    }
    return userConfigDir / kSettingsFileName;
}

std::string settingsRule() {
    return "beside the program when that file exists or the folder can be written (a "
           "portable copy), otherwise, and always for a program installed in a system "
           "folder (" +
           platform::systemFolderNames() + "), in " +
           platform::userConfigDescription(kSettingsFileName) + ".";
}

fs::path settingsPath() {
    const fs::path executableDir = platform::executableDirectory();
    return chooseSettingsPath(executableDir, platform::userConfigDirectory(),
                              platform::isSystemFolder(executableDir));
}

}  // namespace fanbench::monitor
