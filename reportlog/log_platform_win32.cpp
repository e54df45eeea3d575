#include "reportlog/log_platform.h"

#include <windows.h>

namespace fanbench::reportlog {

void splitTime(std::time_t t, std::tm& local, std::tm& utc) {
    ::localtime_s(&local, &t);
    ::gmtime_s(&utc, &t);
}

std::FILE* openForAppend(const std::string& path) {
    // The path is UTF-8; the wide call takes any name, whatever the ANSI code page.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.data(), static_cast<int>(path.size()), wide.data(), n);
    return _wfopen(wide.c_str(), L"a");
}

}  // namespace fanbench::reportlog
