#pragma once
// What the log needs from the platform (each platform in its own file).

#include <cstdio>
#include <ctime>
#include <string>

namespace fanbench::reportlog {

// The broken-down local and UTC times of `t`.
void splitTime(std::time_t t, std::tm& local, std::tm& utc);

// Opens `path` (UTF-8) for appending in text mode; null with errno set on failure.
std::FILE* openForAppend(const std::string& path);

}  // namespace fanbench::reportlog
