#include <windows.h>

#include <cstdlib>

#include "store/store_platform.h"
#include "wintext/wide_text.h"

namespace fanbench::store::platform {

namespace {
std::string utf8(const wchar_t* wide) {
    return wintext::narrow(wide);
}
}  // namespace

std::tm localTime(std::time_t t) {
    std::tm tm{};
    ::localtime_s(&tm, &t);
    return tm;
}

std::tm utcTime(std::time_t t) {
    std::tm tm{};
    ::gmtime_s(&tm, &t);
    return tm;
}

std::string defaultStorePath() {
    const wchar_t* local = ::_wgetenv(L"LOCALAPPDATA");
    const std::string base = local != nullptr && *local != L'\0' ? utf8(local) : ".";
    return base + "\\fanbench\\runs.sqlite";
}

std::string hostName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    return GetComputerNameW(name, &size) ? utf8(name) : "";
}

std::string linkTarget(const std::string&) {
    return {};  // COM n is the system's own port
}

}  // namespace fanbench::store::platform
