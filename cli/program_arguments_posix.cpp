/*
 * Returns the program's arguments exactly as `argv` holds them.
 */
#include "cli/program_arguments.h"

namespace fanbench::cli {

std::vector<std::string> programArguments(int argc, char** argv) {
    return {argv, argv + argc};
}

}  // namespace fanbench::cli
