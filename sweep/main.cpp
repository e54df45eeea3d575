#include <cstdio>
#include <string>
#include <vector>

#include "sweep/dutyramp.h"
#include "sweep/program_arguments.h"

namespace {

constexpr const char* kHelp =
    "Usage: Dutyramp [--updown] [--stats] [--settle [--settle-max N]] [--log FILE]\n"
    "                ComPort WaitSec\n"
    "Sweeps the fan tester's PWM duty from 0 %% to 100 %% in steps of 5 %% and prints a\n"
    "tab-separated duty/rpm table on standard output; progress goes to standard error.\n"
    "\n"
    "  ComPort  the COM number of the tester, a number: COM n opens\n"
    "           %s\n"
    "  WaitSec  how many of the tester's reports (about one a second) to wait at each\n"
    "           step, at least 1; the row shows the last of them\n"
    "  --updown after 100 %%, sweep back down 95 %% .. 0 %% (a stopping fan's start and\n"
    "           stop duty differ; fancurve reports both)\n"
    "  --stats  three more columns per row: min, max and median rpm of the step's\n"
    "           reports\n"
    "  --settle wait at each step until the fan has settled: its last WaitSec reports\n"
    "           (at least 2) show the commanded duty, lie within 60 rpm or 2 %% of\n"
    "           their median, and are no longer on their way up or down; two more\n"
    "           columns say how many reports the step took and whether it settled\n"
    "  --settle-max N  give up settling after N reports and mark the row (default 30)\n"
    "  --log FILE  append one line per accepted report to FILE (tab-separated: local\n"
    "           time, COM number, fan type code, duty %%, rpm, bytes 1 to 14 in hex)\n"
    "  --fan ID [--model TEXT] [--note TEXT] [--store URL]\n"
    "           keep the run in the results store (sqlite:PATH or a postgresql:// URL;\n"
    "           default FANBENCH_STORE, else runs.sqlite in the user's data folder),\n"
    "           row by row as it goes; fanstore lists, compares and exports the runs\n"
    "\n"
    "Press q to stop early. The tester is set back to 0 %% duty on every way out.\n"
    "Exit status: 0 done or q, 1 the port could not be opened, the device was lost,\n"
    "the table could not be written or the run could not be stored, 2 usage error,\n"
    "128+n stopped by signal n.\n";

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = fanbench::sweep::programArguments(argc, argv);
    if (args.size() == 2 && args[1] == "--help") {
        std::printf(kHelp, fanbench::sweep::portNumberHelp().c_str());
        return 0;
    }
    if (args.size() == 2 && args[1] == "--version") {
        std::printf("Dutyramp %s\n", FANBENCH_VERSION);
        return 0;
    }
    std::vector<const char*> pointers;
    for (const std::string& arg : args) pointers.push_back(arg.c_str());
    return fanbench::sweep::runDutyramp(pointers);
}
