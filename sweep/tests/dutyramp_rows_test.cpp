// Every row of the table is a measurement of its own duty: with the output held while
// reports pile up, with a tester that reports every few milliseconds or in bursts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "child_process.h"
#include "scripted_tester.h"

namespace fanbench::sweep {
namespace {

class DutyrampRows : public ::testing::Test {
  protected:
    TempConfigHome home;
    const std::string program = programPath("Dutyramp");
};

// The duty column of a table (its header skipped).
std::vector<int> dutiesOf(const std::string& table) {
    std::istringstream in(table);
    std::vector<int> duties;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) duties.push_back(std::stoi(line));
    return duties;
}

std::vector<int> sweepDuties(bool upDown) {
    std::vector<int> duties;
    for (int i = 0; i <= 20; ++i) duties.push_back(i * 5);
    if (upDown)
        for (int i = 19; i >= 0; --i) duties.push_back(i * 5);
    return duties;
}

// Each row's speed is the one the tester gives for that row's duty.
void expectRowsMatchTheirDuty(const std::string& table) {
    std::istringstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        int duty = 0;
        unsigned long long rpm = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d\t%llu", &duty, &rpm), 2) << line;
        EXPECT_EQ(rpm, countFor(duty / 5) * 30) << line;
    }
}

// One row per step, each of its step's duty; a report the tester sent as the command
// crossed it may still show the duty before (a real tester lags so too), never one from
// further back.
void expectOneRowPerStep(const std::string& table, const std::vector<int>& schedule) {
    const std::vector<int> duties = dutiesOf(table);
    ASSERT_EQ(duties.size(), schedule.size()) << table;
    // A report the tester wrote before it read the command, but after the host sent it,
    // shows an earlier step's duty: counted, as the first report after the command. On a
    // loaded machine the pseudo-terminal may hold a command back for a few reports of a
    // burst, so a row may show one of the last three steps' duty, never a later one.
    int lagged = 0;
    for (std::size_t i = 0; i < duties.size(); ++i) {
        if (duties[i] == schedule[i]) continue;
        ++lagged;
        bool earlier = false;
        for (std::size_t back = 1; back <= 3 && back <= i; ++back)
            earlier = earlier || duties[i] == schedule[i - back];
        EXPECT_TRUE(earlier) << "row " << i << " of\n" << table;
    }
    // How often a report crosses a command depends on the machine's load; most do not.
    EXPECT_LT(lagged, static_cast<int>(schedule.size()) / 2) << table;
    expectRowsMatchTheirDuty(table);
}

TEST_F(DutyrampRows, HeldProgressOnATerminalDoesNotShiftTheTable) {
    FreeRunningTester tester(40ms);
    PtyTester progress(PtyTester::Line::Cooked);
    ChildProcess child("/bin/sh",
                       {"-c", "exec \"$0\" 3 1 2>\"$1\"", program, progress.slavePath()});
    ASSERT_TRUE(child.waitForOutput("15\t", 10s));
    ASSERT_EQ(::tcflow(progress.slaveFd(), TCOOFF), 0);  // Ctrl-S
    std::this_thread::sleep_for(1200ms);                 // some 30 reports pile up
    ::tcflow(progress.slaveFd(), TCOON);                 // Ctrl-Q
    std::atomic<bool> ended{false};
    std::thread reader([&] {
        while (!ended) progress.drain(100ms);  // the progress is read while the sweep runs
    });
    const ChildResult r = child.finish(30s);
    ended = true;
    reader.join();
    EXPECT_EQ(r.exitStatus, 0);
    expectOneRowPerStep(r.out, sweepDuties(false));
    EXPECT_TRUE(tester.waitForCommands(fullSweepCommands().size()));
    EXPECT_EQ(tester.commands(), fullSweepCommands());
}

TEST_F(DutyrampRows, AStandardErrorPipeNobodyReadsForAWhileDoesNotShiftTheTable) {
    FreeRunningTester tester(40ms);
    const std::string fifo = home.path() + "/progress";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Both ends here: the test reads the progress, then fills the pipe and holds it.
    const int pipeFd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(pipeFd, 0);
    std::atomic<bool> holding{false}, done{false};
    std::thread reader([&] {
        char buffer[4096];
        while (!done) {
            if (holding) {
                const std::string fill(4096, 'x');
                while (::write(pipeFd, fill.data(), fill.size()) > 0) {
                }
            } else if (::read(pipeFd, buffer, sizeof buffer) > 0) {
                continue;
            }
            std::this_thread::sleep_for(5ms);
        }
    });
    ChildProcess child("/bin/sh", {"-c", "exec \"$0\" 3 1 2>\"$1\"", program, fifo});
    ASSERT_TRUE(child.waitForOutput("15\t", 10s));
    holding = true;
    std::this_thread::sleep_for(1200ms);  // some 30 reports pile up
    holding = false;
    const ChildResult r = child.finish(30s);
    done = true;
    reader.join();
    ::close(pipeFd);
    EXPECT_EQ(r.exitStatus, 0);
    expectOneRowPerStep(r.out, sweepDuties(false));
}

struct FastCase {
    const char* name;
    std::chrono::milliseconds interval;
    int burst;
    bool upDown;
};
std::ostream& operator<<(std::ostream& os, const FastCase& c) {
    return os << c.name;
}
class FastTester : public DutyrampRows, public ::testing::WithParamInterface<FastCase> {};

TEST_P(FastTester, GetsExactlyOneRowPerStepThenTheClosingZero) {
    const FastCase& c = GetParam();
    FreeRunningTester tester(c.interval, c.burst);
    std::vector<std::string> args = {"3", "1"};
    if (c.upDown) args.insert(args.begin(), "--updown");
    ChildProcess child(program, args);
    const ChildResult r = child.finish(30s);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    expectOneRowPerStep(r.out, sweepDuties(c.upDown));
    Bytes expected = {0x02};
    for (const int duty : sweepDuties(c.upDown))
        expected.push_back(static_cast<std::uint8_t>(0x80 + duty / 5));
    expected.push_back(0x80);
    EXPECT_TRUE(tester.waitForCommands(expected.size()));
    EXPECT_EQ(tester.commands(), expected);
    // The progress ends with the last row's line: nothing counted after it.
    EXPECT_TRUE(r.err.ends_with("rpm\n")) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Rates, FastTester,
                         ::testing::Values(FastCase{"every_millisecond", 1ms, 1, false},
                                           FastCase{"every_5ms", 5ms, 1, false},
                                           FastCase{"bursts_of_ten", 20ms, 10, false},
                                           FastCase{"bursts_of_ten_updown", 20ms, 10, true}),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace fanbench::sweep

namespace fanbench::sweep {
namespace {

// The rows of a --settle sweep against the simulator: duty, speed, whether settled.
struct SettledRow {
    int duty = 0, rpm = 0, reports = 0;
    bool settled = false;
};

std::vector<SettledRow> settledRows(const std::string& table) {
    std::vector<SettledRow> rows;
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "Duty(%)\tSpeed(rpm)\tReports\tSettled");
    while (std::getline(lines, line)) {
        SettledRow row;
        char settled[8] = {};
        EXPECT_EQ(std::sscanf(line.c_str(), "%d\t%d\t%d\t%7s", &row.duty, &row.rpm, &row.reports,
                              settled),
                  4)
            << line;
        row.settled = std::string(settled) == "yes";
        rows.push_back(row);
    }
    return rows;
}

// A fan with inertia and a counting tester, up and down: --settle waits at each step
// until the fan has settled, says how many reports that took, and each row is within a
// count of the fan's steady speed. (A time constant of two reports, as for a fan with a
// 2 s time constant reporting once a second; its steps are 250 to 400 rpm.)
TEST_F(DutyrampRows, SettleWaitsForAFanWithInertiaAndSaysSo) {
    ChildProcess sim(programPath("fantester-sim"),
                     {"--com", "9", "--interval", "25", "--inertia", "0.05", "--noise", "0",
                      "--min-rpm", "1000", "--max-rpm", "6000"});
    ASSERT_TRUE(sim.waitForOutput("fantester-sim: COM9 is /dev/pts/", 5s));
    ChildProcess child(program, {"--settle", "--updown", "--settle-max", "40", "9", "3"});
    const ChildResult r = child.finish(90s);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const std::vector<SettledRow> rows = settledRows(r.out);
    ASSERT_EQ(rows.size(), 41u) << r.out;
    int slowSteps = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SettledRow& row = rows[i];
        EXPECT_EQ(row.duty, i <= 20 ? static_cast<int>(i) * 5 : (40 - static_cast<int>(i)) * 5);
        EXPECT_TRUE(row.settled) << row.duty;
        EXPECT_GE(row.reports, 3) << row.duty;
        if (row.reports > 3) ++slowSteps;
        // The simulator's steady speed: min + (max - min) * (duty/100)^0.85 rpm.
        const double steady = 1000 + 5000 * std::pow(row.duty / 100.0, 0.85);
        EXPECT_NEAR(row.rpm, steady, 30) << row.duty << (i > 20 ? " down" : " up");
    }
    EXPECT_GT(slowSteps, 10) << "the inertia made steps wait:\n" << r.out;
    // One asterisk per report, as without --settle.
    EXPECT_NE(r.err.find("Set Duty   5% **"), std::string::npos) << r.err;
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.finish(5s).exitStatus, 0);
}

// The settled speed is finer than a tach count: a fan at 1005 rpm (33.5 counts) reads
// 990 and 1020 in turn from a counting tester, and its rows say 1005, within 10 rpm
// without noise; with +-1 count of it within the count the rule promises (the benchmark
// measures how close).
TEST_F(DutyrampRows, SettledSpeedIsFinerThanACount) {
    for (const auto& [noise, within] : {std::pair{"0", 10}, std::pair{"1", 30}}) {
        ChildProcess sim(programPath("fantester-sim"),
                         {"--com", "9", "--interval", "15", "--tach-counter", "--noise", noise,
                          "--min-rpm", "1005", "--max-rpm", "1005"});
        ASSERT_TRUE(sim.waitForOutput("fantester-sim: COM9 is /dev/pts/", 5s));
        ChildProcess child(program, {"--settle", "9", "3"});
        const ChildResult r = child.finish(60s);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        const std::vector<SettledRow> rows = settledRows(r.out);
        EXPECT_EQ(rows.size(), 21u) << r.out;
        for (const SettledRow& row : rows) {
            if (row.settled) {
                EXPECT_NEAR(row.rpm, 1005, within) << "noise " << noise;
            }
        }
        sim.signal(SIGTERM);
        EXPECT_EQ(sim.finish(5s).exitStatus, 0);
    }
}

struct SettleUsage {
    std::vector<std::string> args;
    std::string message;
};

TEST_F(DutyrampRows, SettleArgumentsAreChecked) {
    PtyTester tester;
    tester.linkAs(kCom);
    const SettleUsage cases[] = {
        {{"--settle", "--settle-max", "2", "3", "3"}, "--settle-max takes a number of reports"},
        {{"--settle", "--settle-max", "x", "3", "3"}, "--settle-max takes a number of reports"},
        {{"--settle-max", "9", "3", "3"}, "Dutyramp: --settle-max goes with --settle\r\nTry"},
    };
    for (const SettleUsage& c : cases) {
        ChildProcess child(program, c.args);
        const ChildResult r = child.finish(5s);
        EXPECT_EQ(r.exitStatus, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(tester.drain(20ms).empty());
    }
}

}  // namespace
}  // namespace fanbench::sweep
