/*
 * Copies each of argv's argc entries, the first included, into a string.
 */
#include "sweep/program_arguments.h"

namespace fanbench::sweep {

std::vector<std::string> programArguments(int argc, char** argv) {
    return {argv, argv + argc};
}

}  // namespace fanbench::sweep
