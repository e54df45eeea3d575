// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "cli/program_arguments.h"
#include "wintext/wide_text.h"

namespace fanbench::cli {

std::vector<std::string> programArguments(int argc, char** argv) {
    int count = 0;
    // Splits the process's wide command line into an array of arguments, with their count in
    // `count`.
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // When the split fails, the ANSI `argv` is returned as it is.
    if (wide == nullptr) return {argv, argv + argc};
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(wintext::narrow(wide[i]));
    // Frees the array that CommandLineToArgvW allocated, after every argument has been converted.
    LocalFree(wide);
    return out;
}

}  // namespace fanbench::cli
