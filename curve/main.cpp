#include <iostream>
#include <string>
#include <vector>

#include "cli/program_arguments.h"
#include "curve/fancurve.h"

int main(int argc, char** argv) {
    // UTF-8 arguments: on Windows from the wide command line, so any file name works.
    const std::vector<std::string> args = fanbench::cli::programArguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& a : args) pointers.push_back(a.c_str());
    return fanbench::curve::runFancurve(pointers, std::cin, std::cout, std::cerr);
}
