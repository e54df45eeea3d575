// fancurve on a long table: the time, the peak memory and the plot's size, for the rows
// in sweep order and the same rows shuffled, as SVG, PNG and PDF.
//   fancurve-bench [--rows N]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_table.h"
#include "child_process.h"
#include "scratch_folder.h"

extern char** environ;

namespace {

using namespace fanbench;
namespace fs = std::filesystem;

// -1 in any field means the child could not be spawned or waited for; status is also -1 when it
// did not exit normally.
struct Rusage {
    double seconds = -1;
    long peakKiB = -1;
    int status = -1;
};

// Runs the program with its output thrown away; its own peak resident memory from wait4.
Rusage runMeasured(const std::string& program, const std::vector<std::string>& args) {
    // The argument strings are not changed, even though posix_spawn's argv type is non-const.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    // Timing starts before the spawn, so process start-up counts toward the seconds.
    const int spawned = ::posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (spawned != 0) return {};
    int status = 0;
    rusage use{};
    // wait4 returns this child's own resource use, and ru_maxrss is its peak resident size in KiB.
    if (::wait4(pid, &status, 0, &use) != pid) return {};
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return {took.count(), use.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace

int main(int argc, char** argv) {
    long rows = 1000000;
    // Options come in name-value pairs; a trailing name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--rows") rows = std::atol(argv[i + 1]);
    }
    // Fewer than 21 rows cannot hold one full sweep of duties 0 to 100.
    if (rows < 21) {
        std::fputs("usage: fancurve-bench [--rows N (21 or more)]\n", stderr);
        return 2;
    }
    testsupport::ScratchFolder scratch("fancurve-bench");
    // Sweeps of a fan whose speed wanders by a count or two, appended one after another.
    std::vector<std::pair<int, int>> table;
    std::mt19937 random(1);
    for (long i = 0; i < rows; ++i) {
        // Duty cycles 0, 5, … 100; rpm is 600 + 18×duty plus -30, 0 or +30, so duty 50 gives 1470,
        // 1500 or 1530.
        const int duty = static_cast<int>(i % 21) * 5;
        table.emplace_back(duty, 600 + 18 * duty + 30 * static_cast<int>(random() % 3) - 30);
    }
    // Writes the header line and one tab-separated line per row into the scratch folder and
    // returns the file's path.
    auto write = [&](const char* name) {
        const fs::path path = scratch.path() / name;
        std::ofstream out(path);
        out << "Duty(%)\tSpeed(rpm)\n";
        for (const auto& [duty, rpm] : table) out << duty << '\t' << rpm << '\n';
        return path.string();
    };
    const std::string inOrder = write("in-order.tsv");
    // The shuffle continues the seeded generator, so a given row count gives the same shuffled
    // file each run.
    std::shuffle(table.begin(), table.end(), random);
    const std::string shuffled = write("shuffled.tsv");

    bench::printHeader(("fancurve on a table of " + std::to_string(rows) + " rows").c_str());
    const std::string fancurve = testsupport::programPath("fancurve");
    // Six runs: each table order with each plot format.
    for (const auto& [order, tablePath] :
         {std::pair{"in sweep order", inOrder}, std::pair{"shuffled", shuffled}}) {
        for (const char* suffix : {"svg", "png", "pdf"}) {
            const fs::path plot = scratch.path() / (std::string("plot.") + suffix);
            const Rusage r = runMeasured(fancurve, {tablePath, "-o", plot.string()});
            const std::string what = std::string(order) + ", -o plot." + suffix;
            if (r.status != 0) {
                bench::row(what.c_str(), "fancurve failed", "");
                // The first failure prints its row and ends the bench with code 1.
                return 1;
            }
            bench::row(what.c_str(),
                       bench::fmt("%.2f s, %.0f MB peak, plot %.0f kB", r.seconds,
                                  static_cast<double>(r.peakKiB) / 1024.0,
                                  static_cast<double>(fs::file_size(plot)) / 1000.0),
                       "under 50 MB");
        }
    }
    return 0;
}
