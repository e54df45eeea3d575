#pragma once
// Where "Rotalyx.ini" lives: beside the executable when it is there already or that
// folder can be written (the portable case); otherwise in the user's configuration
// folder, so an installed monitor in a folder the user cannot write keeps its setting.

#include <filesystem>

namespace fanbench::monitor {

inline constexpr const char* kSettingsFileName = "Rotalyx.ini";

std::filesystem::path chooseSettingsPath(const std::filesystem::path& executableDir,
                                         const std::filesystem::path& userConfigDir);

// The rule above for this process.
std::filesystem::path settingsPath();

}  // namespace fanbench::monitor
