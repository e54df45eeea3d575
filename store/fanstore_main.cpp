/*
 * Hands argv, cout and cerr to runFanstore and returns its status.
 */
#include <iostream>

#include "store/fanstore.h"

int main(int argc, char** argv) {
    return fanbench::store::runFanstore({argv, static_cast<std::size_t>(argc)}, std::cout,
                                        std::cerr);
}
