/*
 * Answers the same platform questions on Windows. It reads local time, finds the executable's
 * folder through a growing buffer, and tests whether a folder lies under the Program Files or
 * system root folders named by the environment. It tests whether a file can be created by trying
 * one, and reaches INI files through the system's private profile functions with UTF-16 arguments.
 */
#include <windows.h>

#include <string>

#include "monitor/core/platform.h"
#include "userfile/user_file.h"
#include "wintext/wide_text.h"

namespace fanbench::monitor::platform {

namespace fs = std::filesystem;

using wintext::widen;

LocalTime localTimeNow() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return {now.wHour, now.wMinute, now.wSecond};
}

fs::path executableDirectory() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A result equal to the buffer size means the name was cut, so the loop doubles the
        // buffer, starting from MAX_PATH, and asks again; zero means an error.
        if (n < buffer.size()) {
            buffer.resize(n);
            return fs::path(buffer).parent_path();
        }
        buffer.resize(buffer.size() * 2);  // a long path: ask again with more room
    }
}

fs::path userConfigDirectory() {
    return userfile::userConfigFolder();
}

std::string userConfigDescription(const std::string& fileName) {
    return "%APPDATA%\\fanbench\\" + fileName;
}

namespace {
// Is `folder` the folder named by environment variable `name`, or inside it?
bool within(const fs::path& folder, const wchar_t* name) {
    const wchar_t* base = _wgetenv(name);
    if (base == nullptr || base[0] == L'\0') return false;
    std::wstring f = fs::path(folder).make_preferred().wstring();
    std::wstring b = fs::path(base).make_preferred().wstring();
    while (!b.empty() && b.back() == L'\\') b.pop_back();
    if (f.size() < b.size() ||
        CompareStringOrdinal(f.c_str(), static_cast<int>(b.size()), b.c_str(),
                             static_cast<int>(b.size()), TRUE) != CSTR_EQUAL)
        return false;
    // The prefix is compared ignoring case and must then end at a backslash or at the end. With
    // ProgramFiles set to C:\Program Files, C:\Program Files (x86)\App fails here because a space
    // follows, and ProgramFiles(x86) catches it instead.
    return f.size() == b.size() || f[b.size()] == L'\\';
}
}  // namespace

bool isSystemFolder(const fs::path& folder) {
    for (const wchar_t* name :
         {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432", L"SystemRoot"})
        if (within(folder, name)) return true;
    return false;
}

std::string systemFolderNames() {
    return "Program Files, Windows";
}

bool canCreateFilesIn(const fs::path& folder) {
    // Permissions on Windows are more than a mode: try it with a probe that vanishes.
    const fs::path probe = folder / (L"~rotalyx-probe-" + std::to_wstring(GetCurrentProcessId()));
    // CREATE_NEW never opens an existing file, and FILE_FLAG_DELETE_ON_CLOSE removes the probe at
    // CloseHandle. The process ID in the name keeps two running copies apart.
    HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

int readProfileInt(const fs::path& file, const char* section, const char* key, int fallback) {
    return static_cast<int>(
        GetPrivateProfileIntW(widen(section).c_str(), widen(key).c_str(), fallback, file.c_str()));
}

Outcome writeProfileString(const fs::path& file, const char* section, const char* key,
                           const std::string& value) {
    if (WritePrivateProfileStringW(widen(section).c_str(), widen(key).c_str(),
                                   widen(value.c_str()).c_str(), file.c_str()))
        return {};
    const DWORD error = GetLastError();
    const std::u8string name = file.u8string();
    // The failure carries the path as UTF-8, the system's text for the error and the error code in
    // the system category.
    return Failure{"write",
                   std::string(name.begin(), name.end()),
                   wintext::systemErrorText(error),
                   {static_cast<int>(error), std::system_category()}};
}

}  // namespace fanbench::monitor::platform
