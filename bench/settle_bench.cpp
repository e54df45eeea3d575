// How close each row of a sweep comes to the fan's steady speed, and how long the sweep
// takes, for every fixed WaitSec and for --settle: the real Dutyramp against the real
// simulator, whose tester counts tach pulses, running fans of several time constants.
//
//   settle-bench [--scale X] [--taus 0.5,1,2,4,8] [--noise 0,1] [--longest-wait N]
//                [--jobs N]
//
// Time constants are in reports (one report a second). The simulator reports every
// 1000/X ms and its fan has the time constant TAU/X s: the same sweep X times faster.
// Durations are given as the sweep would take at one report a second.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_table.h"
#include "child_process.h"
#include "pty_tester.h"
#include "simulator/fan_model.h"

namespace {

using namespace fanbench;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// One run of Dutyramp against one simulated fan, written only by run(); worstRpm stays -1 when the
// simulator never announces its terminal or Dutyramp exits non-zero, and the table in main reads
// that as a failed sweep.
struct Sweep {
    double tau = 0;  // reports
    int noise = 0;   // +- tach counts
    int waitSec = 0;
    bool settle = false;
    // Results.
    double worstRpm = -1;  // largest |row - steady speed|, of the settled rows with --settle
    // Measured wall time multiplied by --scale, so 30 s at --scale 10 is given as 300 s; it is set
    // even when Dutyramp fails.
    double seconds = 0;    // at one report a second
    // Rows whose line ends in a "no" column; they are counted here and kept out of worstRpm.
    int unsettled = 0;
};

// Starts the simulator with com as both its port number and its seed, then runs Dutyramp on that
// port and times it. When Dutyramp succeeds, run() compares each settled row of its table with the
// model's steady speed.
void run(Sweep& s, double scale, int com) {
    // The report interval shrinks with the scale: --scale 4 gives 250 ms, and --scale 3 gives
    // lround(333.3) = 333 ms.
    const int intervalMs = static_cast<int>(std::lround(1000 / scale));
    char inertia[32];
    // The fan's time constant in seconds at the faster pace: tau 8 at --scale 4 is passed as "2".
    std::snprintf(inertia, sizeof inertia, "%.6g", s.tau / scale);
    testsupport::ChildProcess sim(
        testsupport::programPath("fantester-sim"),
        {"--com", std::to_string(com), "--interval", std::to_string(intervalMs), "--noise",
         std::to_string(s.noise), "--inertia", inertia, "--seed", std::to_string(com)});
    // Without the pseudo-terminal announcement within 5 s the sweep keeps worstRpm -1 and seconds
    // 0.
    if (!sim.waitForOutput(" is /dev/pts/", 5s)) return;
    std::vector<std::string> args;
    if (s.settle) args.push_back("--settle");
    args.push_back(std::to_string(com));
    args.push_back(std::to_string(s.waitSec));
    const auto start = Clock::now();
    testsupport::ChildProcess dutyramp(testsupport::programPath("Dutyramp"), args);
    const testsupport::ChildResult r = dutyramp.finish(std::chrono::hours(2));
    // Scaled back to the duration the sweep would take at one report a second.
    s.seconds = std::chrono::duration<double>(Clock::now() - start).count() * scale;
    sim.signal(SIGTERM);
    // The simulator is stopped before the exit status is checked, so a failed run leaves no
    // simulator behind.
    if (r.exitStatus != 0) return;

    // A noise-free model built here only to supply the reference steady speed for each row.
    const simulator::FanModel model({.noiseCounts = 0}, 1);
    std::istringstream table(r.out);
    std::string line;
    // The first line of Dutyramp's output is discarded before the rows are read.
    std::getline(table, line);
    // 0 marks success, even if no row parses.
    s.worstRpm = 0;
    while (std::getline(table, line)) {
        int duty = 0;
        long rpm = 0;
        // Lines that do not start with two tab-separated integers are skipped.
        if (std::sscanf(line.c_str(), "%d\t%ld", &duty, &rpm) != 2) continue;
        if (line.ends_with("\tno")) {
            ++s.unsettled;
            continue;
        }
        // The duty is integer-divided by 5 before the lookup, so duty 47 asks for steadyRpm(9).
        s.worstRpm =
            std::max(s.worstRpm, std::fabs(static_cast<double>(rpm) - model.steadyRpm(duty / 5)));
    }
}

// Splits on commas and converts with atof, so an item that is not a number becomes 0.
std::vector<double> numbers(const std::string& list) {
    std::vector<double> out;
    std::stringstream in(list);
    for (std::string item; std::getline(in, item, ',');) out.push_back(std::atof(item.c_str()));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    double scale = 1;
    std::vector<double> taus{0.5, 1, 2, 4, 8}, noises{0, 1};
    int longestWait = 24, jobs = 2;
    // Arguments are read in name/value pairs. An unknown name is skipped silently, and a last name
    // with no value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--scale") scale = std::atof(argv[i + 1]);
        if (a == "--taus") taus = numbers(argv[i + 1]);
        if (a == "--noise") noises = numbers(argv[i + 1]);
        if (a == "--longest-wait") longestWait = std::atoi(argv[i + 1]);
        if (a == "--jobs") jobs = std::atoi(argv[i + 1]);
    }
    // A NaN scale also fails here, because !(scale > 0) is true for it.
    if (!(scale > 0) || taus.empty() || noises.empty() || longestWait < 1 || jobs < 1) {
        std::fputs(
            "usage: settle-bench [--scale X] [--taus 0.5,1,2,4,8] [--noise 0,1] "
            "[--longest-wait N] [--jobs N]\n",
            stderr);
        return 2;
    }
    testsupport::TempConfigHome home;
    ::signal(SIGPIPE, SIG_IGN);

    std::vector<Sweep> sweeps;
    for (const double tau : taus) {
        for (const double noise : noises) {
            // Each tau/noise pair gets one fixed sweep for each WaitSec from 1 to longestWait,
            // plus one --settle sweep at WaitSec 3. The defaults give 5 × 2 × 25 = 250 sweeps.
            for (int w = 1; w <= longestWait; ++w)
                sweeps.push_back({.tau = tau, .noise = static_cast<int>(noise), .waitSec = w});
            sweeps.push_back(
                {.tau = tau, .noise = static_cast<int>(noise), .waitSec = 3, .settle = true});
        }
    }
    // The longest first, so that the jobs end together.
    std::vector<std::size_t> order(sweeps.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The sort is stable, so equal WaitSec keep their build order; the --settle sweeps fall among
    // the WaitSec 3 ones.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return sweeps[a].waitSec > sweeps[b].waitSec;
    });
    std::mutex next;
    std::size_t taken = 0;
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j) {
        workers.emplace_back([&, j] {
            for (;;) {
                std::size_t i = 0;
                {
                    std::lock_guard lock(next);
                    // The counter hands each index to exactly one worker. Each Sweep is therefore
                    // written by one thread and read by main only after the joins.
                    if (taken == order.size()) return;
                    i = order[taken++];
                }
                // Each worker uses its own port, 90 + j, so two simulators never share one.
                run(sweeps[i], scale, 90 + j);
            }
        });
    }
    for (std::thread& w : workers) w.join();

    char title[200];
    std::snprintf(title, sizeof title,
                  "Settled readings: a 600..2400 rpm fan, one report a second%s; worst row "
                  "(of the settled ones) and duration",
                  scale != 1 ? " (run faster, see --scale)" : "");
    bench::printHeader(title);
    for (const double tau : taus) {
        for (const double noise : noises) {
            const Sweep* settle = nullptr;
            const Sweep* shortest = nullptr;
            std::string fixed;
            for (const Sweep& s : sweeps) {
                // Noise is truncated to int just as when the sweeps were built, so --noise 0.5
                // matches noise 0.
                if (s.tau != tau || s.noise != static_cast<int>(noise)) continue;
                if (s.settle) {
                    settle = &s;
                    continue;
                }
                char one[48];
                std::snprintf(one, sizeof one, "%s%d:%.0f", fixed.empty() ? "" : " ", s.waitSec,
                              s.worstRpm);
                fixed += one;
                // Fixed sweeps come in ascending WaitSec, so the first one within 30 rpm is the
                // shortest. A failed sweep (-1) is never picked.
                if (!shortest && s.worstRpm >= 0 && s.worstRpm <= 30) shortest = &s;
            }
            char what[96];
            std::snprintf(what, sizeof what, "tau %.3g reports, %s", tau,
                          noise == 0 ? "no noise" : "+-1 count of noise");
            bench::row(what, "fixed WaitSec:worst rpm " + fixed, "");
            char figure[200];
            if (!settle || settle->worstRpm < 0) {
                std::snprintf(figure, sizeof figure, "the sweep failed");
            } else if (shortest) {
                // The ratio compares durations: 40 s with --settle against 80 s for the shortest
                // good fixed WaitSec gives 0.50.
                std::snprintf(figure, sizeof figure,
                              "--settle %.0f rpm off, %.0f s, %d not settled; shortest fixed "
                              "within 30 rpm: WaitSec %d, %.0f s; ratio %.2f",
                              settle->worstRpm, settle->seconds, settle->unsettled,
                              shortest->waitSec, shortest->seconds,
                              settle->seconds / shortest->seconds);
            } else {
                std::snprintf(figure, sizeof figure,
                              "--settle %.0f rpm off, %.0f s, %d not settled; no fixed WaitSec "
                              "up to %d within 30 rpm",
                              settle->worstRpm, settle->seconds, settle->unsettled, longestWait);
            }
            // The last argument names the target for the row: 10 rpm without noise, 20 rpm with
            // noise.
            bench::row(what, figure, noise == 0 ? "within 10 rpm" : "within 20 rpm");
        }
    }
    return bench::exitStatus();
}
