#pragma once
// Where "Rotalyx.ini" lives: beside the executable when it is there already or that
// folder can be written (the portable copy); otherwise in the user's configuration
// folder, so an installed monitor in a folder the user cannot write keeps its setting.
// An executable in a system folder (where packages install) always uses the user's
// folder, whoever runs it: root must not leave a file in /usr/bin.

#include <filesystem>
#include <string>

namespace fanbench::monitor {

inline constexpr const char* kSettingsFileName = "Rotalyx.ini";

std::filesystem::path chooseSettingsPath(const std::filesystem::path& executableDir,
                                         const std::filesystem::path& userConfigDir,
                                         bool systemFolder);

// The rule in a sentence, for --help.
std::string settingsRule();

// The rule above for this process.
std::filesystem::path settingsPath();

}  // namespace fanbench::monitor
