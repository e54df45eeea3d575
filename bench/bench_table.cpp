/*
 * Collects benchmark figures and prints them as a pipe-delimited table on standard output, reading
 * host and process details from uname and /proc. stats sorts samples and picks the median, p99 and
 * max by rounded index. describe formats those figures and, on an empty sample list, sets a
 * file-wide flag. exitStatus turns that flag into exit code 1, so it must be called after the last
 * describe. printHeader prints the column layout that row fills with the same widths. Both flush
 * after printing, so each row shows as soon as its measurement ends.
 */
#include "bench_table.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace fanbench::bench {

namespace {
// Set only by describe on an empty sample list and read only by exitStatus; nothing ever clears
// it.
bool gMissingSamples = false;

// Returns the text after ": " on the first /proc/cpuinfo line starting "model name"; an unreadable
// file or no such line gives the fallback text.
std::string cpuModel() {
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line)) {
        const std::size_t colon = line.find(':');
        if (line.rfind("model name", 0) == 0 && colon != std::string::npos)
            return line.substr(colon + 2);
    }
    return "unknown CPU";
}
}  // namespace

// Takes the vector by value, so the sort never touches the caller's samples.
Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return {};
    // Index for quantile q is q*(n-1) rounded to nearest, clamped to n-1: with 10 samples the
    // median is v[int(4.5+0.5)] = v[5] and p99 is v[int(8.91+0.5)] = v[9].
    auto at = [&](double q) {
        return v[std::min(v.size() - 1,
                          static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5))];
    };
    return {at(0.5), at(0.99), v.back()};
}

// An empty list is reported as text rather than numbers, and it makes the whole run exit 1 through
// exitStatus.
std::string describe(const std::vector<double>& samples, int decimals) {
    if (samples.empty()) {
        gMissingSamples = true;
        return "no samples";
    }
    const Stats s = stats(samples);
    char buf[160];
    std::snprintf(buf, sizeof buf, "median %.*f, p99 %.*f, max %.*f (n=%zu)", decimals, s.median,
                  decimals, s.p99, decimals, s.max, samples.size());
    return buf;
}

int exitStatus() {
    if (gMissingSamples) std::fprintf(stderr, "a measurement took no samples\n");
    return gMissingSamples ? 1 : 0;
}

// snprintf reads only as many of the three doubles as `format` asks for, in order; the result is
// cut at 127 characters.
std::string fmt(const char* format, double a, double b, double c) {
    char buf[128];
    std::snprintf(buf, sizeof buf, format, a, b, c);
    return buf;
}

void printHeader(const char* title) {
    utsname u{};
    ::uname(&u);
    // The host line: title, kernel name, release and machine, online core count and CPU model.
    std::printf("%s on %s %s %s, %ld cores of %s\n\n", title, u.sysname, u.release, u.machine,
                ::sysconf(_SC_NPROCESSORS_ONLN), cpuModel().c_str());
    // Each dash run is its column's width plus the two blanks around it: 48+2=50, 42+2=44,
    // 22+2=24, so the separator lines up with row's cells.
    std::printf("| %-48s | %-42s | %-22s |\n|%s|%s|%s|\n", "what", "measured", "target",
                std::string(50, '-').c_str(), std::string(44, '-').c_str(),
                std::string(24, '-').c_str());
    std::fflush(stdout);
}

void row(const char* what, const std::string& figure, const char* target) {
    // Texts longer than a column widen that cell instead of being cut.
    std::printf("| %-48s | %-42s | %-22s |\n", what, figure.c_str(), target);
    std::fflush(stdout);
}

// Returns the process's user plus system CPU time in seconds, or 0 when the stat file cannot be
// read or is too short.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string s((std::istreambuf_iterator<char>(stat)), {});
    // Fields after the command name, which is in parentheses and may hold blanks.
    const std::size_t close = s.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::string field;
    // Splitting starts after ") ", so fields[0] is the state (field 3 of the stat line), and
    // fields[11] and fields[12] are fields 14 and 15, utime and stime.
    for (char c : s.substr(close + 2)) {
        if (c == ' ') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (fields.size() < 13) return 0;
    const double ticks = std::stod(fields[11]) + std::stod(fields[12]);  // utime, stime
    // Those times are in clock ticks; dividing by ticks per second gives seconds, e.g. 250 ticks
    // at 100 per second is 2.5 s.
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Finds the first status line starting with `key`, such as "VmRSS:", and returns its number in
// KiB; -1 when no line matches, as when the process is gone.
long statusKiB(pid_t pid, const char* key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // atol skips the blanks after the key and stops at the " kB" unit.
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    }
    return -1;
}

}  // namespace fanbench::bench
