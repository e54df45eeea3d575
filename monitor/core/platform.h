#pragma once
// The few things the monitor asks of the operating system, one file per platform.

#include <filesystem>
#include <string>

#include "monitor/core/report_display.h"

#include "outcome/outcome.h"

namespace fanbench::monitor::platform {

LocalTime localTimeNow();

// The folder of the running executable, exactly as the system names it (bytes on
// POSIX, UTF-16 on Windows); empty when it cannot be found.
std::filesystem::path executableDirectory();

// The user's own configuration folder for fanbench (may not exist yet); empty when the
// system names none.
std::filesystem::path userConfigDirectory();

// How a file in the user's configuration folder is named in help texts.
std::string userConfigDescription(const std::string& fileName);

// True for a folder that belongs to the system, where packages install programs.
bool isSystemFolder(const std::filesystem::path& folder);
// Those folders, for help texts.
std::string systemFolderNames();

// True when a new file can be created in `folder`.
bool canCreateFilesIn(const std::filesystem::path& folder);

// The profile (INI) functions of the platform: the integer of section/key, `fallback`
// when missing; writing a value, which may fail.
int readProfileInt(const std::filesystem::path& file, const char* section, const char* key,
                   int fallback);
Outcome writeProfileString(const std::filesystem::path& file, const char* section, const char* key,
                           const std::string& value);

}  // namespace fanbench::monitor::platform
