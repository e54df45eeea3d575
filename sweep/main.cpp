#include <string>
#include <vector>

#include "sweep/dutyramp.h"
#include "sweep/program_arguments.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args = fanbench::sweep::programArguments(argc, argv);
    return fanbench::sweep::runDutyramp(args);
}
