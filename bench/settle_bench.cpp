// How close each row of a sweep comes to the fan's steady speed, and how long the sweep
// takes, for fixed WaitSec and for --settle: the real Dutyramp against the real simulator
// running a fan with inertia.
//
//   settle-bench [--scale X] [--inertia SECONDS]
//
// The simulator reports every 1000/X ms and its fan has the time constant SECONDS/X (2 s
// by default): the same sweep X times faster, with the same readings. Durations are given
// as the sweep would take at one report a second.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench_table.h"
#include "child_process.h"
#include "pty_tester.h"
#include "simulator/fan_model.h"

namespace {

using namespace fanbench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Fan {
    const char* name;
    int minRpm, maxRpm;
};

struct Outcome {
    double worstRpm = -1;  // largest |row - steady speed at the row's duty|
    double seconds = 0;    // at one report a second
    int rows = 0;
    int unsettled = 0;
};

Outcome sweep(const Fan& fan, double scale, double inertia, const std::vector<std::string>& options,
              int waitSec, int noise, int com) {
    const int intervalMs = static_cast<int>(std::lround(1000 / scale));
    testsupport::ChildProcess sim(
        testsupport::programPath("fantester-sim"),
        {"--com", std::to_string(com), "--interval", std::to_string(intervalMs), "--noise",
         std::to_string(noise), "--inertia", std::to_string(inertia / scale), "--min-rpm",
         std::to_string(fan.minRpm), "--max-rpm", std::to_string(fan.maxRpm)});
    Outcome o;
    if (!sim.waitForOutput(" is /dev/pts/", 5s)) return o;
    std::vector<std::string> args = options;
    args.push_back(std::to_string(com));
    args.push_back(std::to_string(waitSec));
    const auto start = Clock::now();
    testsupport::ChildProcess dutyramp(testsupport::programPath("Dutyramp"), args);
    const testsupport::ChildResult r = dutyramp.finish(std::chrono::seconds(600));
    o.seconds = std::chrono::duration<double>(Clock::now() - start).count() * scale;
    sim.signal(SIGTERM);
    if (r.exitStatus != 0) return o;

    const simulator::FanModel model({.minRpm = fan.minRpm, .maxRpm = fan.maxRpm, .noiseCounts = 0},
                                    1);
    std::istringstream table(r.out);
    std::string line;
    std::getline(table, line);
    o.worstRpm = 0;
    while (std::getline(table, line)) {
        int duty = 0;
        long rpm = 0;
        if (std::sscanf(line.c_str(), "%d\t%ld", &duty, &rpm) != 2) continue;
        ++o.rows;
        if (line.ends_with("\tno")) ++o.unsettled;
        o.worstRpm =
            std::max(o.worstRpm, std::fabs(static_cast<double>(rpm) - model.steadyRpm(duty / 5)));
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    double scale = 1, inertia = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--scale") scale = std::atof(argv[i + 1]);
        if (a == "--inertia") inertia = std::atof(argv[i + 1]);
    }
    if (!(scale > 0) || !(inertia >= 0)) {
        std::fputs("usage: settle-bench [--scale X] [--inertia SECONDS]\n", stderr);
        return 2;
    }
    testsupport::TempConfigHome home;
    ::signal(SIGPIPE, SIG_IGN);
    char title[160];
    std::snprintf(title, sizeof title,
                  "Settled readings: a fan with a %.3g s time constant, one report a second%s",
                  inertia, scale != 1 ? " (run faster, see --scale)" : "");
    bench::printHeader(title);
    const Fan fans[] = {{"600..2400 rpm fan", 600, 2400}, {"1000..6000 rpm fan", 1000, 6000}};
    struct Run {
        const char* label;
        std::vector<std::string> options;
        int waitSec;
        int noise;  // +- tach counts
    };
    const Run runs[] = {{"WaitSec 1", {}, 1, 0},
                        {"WaitSec 3", {}, 3, 0},
                        {"WaitSec 4", {}, 4, 0},
                        {"WaitSec 5", {}, 5, 0},
                        {"WaitSec 6", {}, 6, 0},
                        {"WaitSec 8", {}, 8, 0},
                        {"--settle, WaitSec 3", {"--settle"}, 3, 0},
                        {"--settle, WaitSec 3, +-1 count noise", {"--settle"}, 3, 1}};
    int com = 90;
    for (const Fan& fan : fans) {
        for (const Run& run : runs) {
            const Outcome o =
                sweep(fan, scale, inertia, run.options, run.waitSec, run.noise, com++);
            char what[128];
            std::snprintf(what, sizeof what, "%s, %s", fan.name, run.label);
            char figure[128];
            if (o.worstRpm < 0) {
                std::snprintf(figure, sizeof figure, "the sweep failed");
            } else {
                std::snprintf(figure, sizeof figure, "worst %.0f rpm off, %.0f s, %d rows%s",
                              o.worstRpm, o.seconds, o.rows,
                              run.options.empty()
                                  ? ""
                                  : (", " + std::to_string(o.unsettled) + " not settled").c_str());
            }
            bench::row(what, figure, run.options.empty() || run.noise != 0 ? "" : "within 30 rpm");
        }
    }
    return bench::exitStatus();
}
