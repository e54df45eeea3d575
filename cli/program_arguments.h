#pragma once
// The program's command-line arguments as UTF-8 text.

#include <string>
#include <vector>

namespace fanbench::cli {

// On Windows they come from the wide command line: the ANSI `argv` holds only what the
// code page can, so a file name such as "fän-ログ.log" would arrive as "f?n-??.log".
// Elsewhere they are `argv` as given.
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace fanbench::cli
