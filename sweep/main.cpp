/*
 * Dutyramp's entry point passes the program's arguments and the environment's run periods to
 * runDutyramp, lets Console decide whether to keep its console open, and then returns the status.
 */
#include <string>
#include <vector>

#include "cli/program_arguments.h"
#include "sweep/console.h"
#include "sweep/dutyramp.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args = fanbench::cli::programArguments(argc, argv);
    const int status =
        fanbench::sweep::runDutyramp(args, fanbench::sweep::runPeriodsFromEnvironment());
    fanbench::sweep::Console::holdOwnConsoleOpen(status);
    return status;
}
