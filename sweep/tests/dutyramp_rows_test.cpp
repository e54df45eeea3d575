// Every row of the table is a measurement of its own duty: with the output held while
// reports pile up, with a tester that reports every few milliseconds or in bursts.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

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

TEST_F(DutyrampRows, HeldProgressOnATerminalDoesNotShiftTheTable) {
    FreeRunningTester tester(100ms);
    PtyTester progress(PtyTester::Line::Cooked);
    ChildProcess child("/bin/sh",
                       {"-c", "exec \"$0\" 3 1 2>\"$1\"", program, progress.slavePath()});
    ASSERT_TRUE(child.waitForOutput("15\t", 10s));
    ASSERT_EQ(::tcflow(progress.slaveFd(), TCOOFF), 0);  // Ctrl-S
    std::this_thread::sleep_for(3s);                      // some 30 reports pile up
    ::tcflow(progress.slaveFd(), TCOON);                  // Ctrl-Q
    std::thread reader([&] { progress.drain(3000ms); });
    const ChildResult r = child.finish(30s);
    reader.join();
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(dutiesOf(r.out), sweepDuties(false)) << r.out;
    expectRowsMatchTheirDuty(r.out);
    EXPECT_TRUE(tester.waitForCommands(fullSweepCommands().size()));
    EXPECT_EQ(tester.commands(), fullSweepCommands());
}

TEST_F(DutyrampRows, AStandardErrorPipeNobodyReadsForAWhileDoesNotShiftTheTable) {
    FreeRunningTester tester(100ms);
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
    std::this_thread::sleep_for(3s);
    holding = false;
    const ChildResult r = child.finish(30s);
    done = true;
    reader.join();
    ::close(pipeFd);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(dutiesOf(r.out), sweepDuties(false)) << r.out;
    expectRowsMatchTheirDuty(r.out);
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
    EXPECT_EQ(dutiesOf(r.out), sweepDuties(c.upDown)) << r.out;
    expectRowsMatchTheirDuty(r.out);
    Bytes expected = {0x02};
    for (const int duty : sweepDuties(c.upDown)) expected.push_back(static_cast<std::uint8_t>(0x80 + duty / 5));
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
