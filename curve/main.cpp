#include <iostream>
#include <string>

#include "curve/fancurve.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::cout << "fancurve " << FANBENCH_VERSION << "\n";
        return 0;
    }
    return fanbench::curve::runFancurve(
        {const_cast<const char* const*>(argv), static_cast<std::size_t>(argc)}, std::cin, std::cout,
        std::cerr);
}
