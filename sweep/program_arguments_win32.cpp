// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "sweep/program_arguments.h"

namespace fanbench::sweep {

namespace {

// Converts a zero-terminated wide string to UTF-8. The first call only measures, and its count
// includes the terminator, so a count of 1 or less (empty text, or a failed conversion) gives an
// empty string.
std::string utf8(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.pop_back();  // the terminating zero
    return out;
}

}  // namespace

std::vector<std::string> programArguments(int argc, char** argv) {
    int count = 0;
    // Splits the process's own wide command line again so that each argument arrives as UTF-8. If
    // the split fails, argv is used as given.
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return {argv, argv + argc};
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(utf8(wide[i]));
    LocalFree(wide);
    return out;
}

}  // namespace fanbench::sweep
