// fantester-sim as a user runs it, next to the user's own port map; and the four
// programs' --help and --version.

#include <gtest/gtest.h>

#include <sstream>

#include <signal.h>
#include <algorithm>

#include <filesystem>

#include "child_process.h"
#include "pty_tester.h"

namespace fanbench::simulator {
namespace {

using namespace testsupport;
namespace fs = std::filesystem;

// Starts the simulator by COM number and names the link it keeps for that number, so each test can
// check that link's state before and after a run.
class FantesterSim : public ::testing::Test {
  protected:
    // Passes only --com N; the returned ChildProcess is the test's handle for waiting, signalling
    // and collecting the child's output.
    ChildProcess start(int com) {
        return ChildProcess(programPath("fantester-sim"), {"--com", std::to_string(com)});
    }
    // For example, com 7 gives portMapDir() + "/com7", the path the simulator's link for COM7
    // lives at.
    std::string link(int com) const { return home.portMapDir() + "/com" + std::to_string(com); }

    // The port map folder the tests create links in and inspect; both start() and link() resolve
    // against it.
    TempConfigHome home;
};

TEST_F(FantesterSim, LeavesTheUsersOwnLinkAlone) {
    fs::create_directories(home.portMapDir());
    // The target need not exist: a dangling link that no simulator made must still be refused and
    // left as it is.
    fs::create_symlink("/dev/ttyUSB9", link(4));  // an adapter that is unplugged now
    ChildProcess sim = start(4);
    // The simulator is expected to quit on its own, so a plain finish with a time limit collects
    // status 1 and the message.
    const ChildResult r = sim.finish(5s);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("not a simulator's link"), std::string::npos) << r.err;
    EXPECT_EQ(fs::read_symlink(link(4)), "/dev/ttyUSB9");
}

TEST_F(FantesterSim, ARunningSimulatorKeepsItsNumberAndAKilledOneGivesItBack) {
    ChildProcess first = start(7);
    // Waiting for the announcement makes sure the first simulator holds COM7 before the second
    // starts; without it, the refusal below would race the first one's setup.
    ASSERT_TRUE(first.waitForOutput("COM7 is /dev/pts/", 5s));
    ChildProcess second = start(7);
    const ChildResult refused = second.finish(5s);
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.err.find("served by another fantester-sim"), std::string::npos);

    // kill -9 leaves its link behind; a new simulator takes the number over, every time,
    // even when its own pseudo-terminal gets the number the old link names.
    first.signal(SIGKILL);
    // SIGKILL skips any cleanup, so the link stays behind; finish reaps the child before the link
    // is checked.
    first.finish(5s);
    EXPECT_TRUE(fs::is_symlink(link(7)));
    // Five kill-and-restart rounds, each starting over a stale link, make it likely that a new
    // pseudo-terminal reuses the number the stale link names.
    for (int i = 0; i < 5; ++i) {
        ChildProcess again = start(7);
        ASSERT_TRUE(again.waitForOutput("COM7 is /dev/pts/", 5s)) << i;
        again.signal(SIGKILL);
        again.finish(5s);
    }
    ChildProcess last = start(7);
    ASSERT_TRUE(last.waitForOutput("COM7 is /dev/pts/", 5s));
    // SIGTERM is the clean exit: the simulator must return 0 and remove its link.
    last.signal(SIGTERM);
    EXPECT_EQ(last.finish(5s).exitStatus, 0);
    // symlink_status looks at the link itself; plain exists would follow a dangling link and
    // report false even while the link remained.
    EXPECT_FALSE(fs::exists(fs::symlink_status(link(7))));  // removed on a clean exit
}

TEST_F(FantesterSim, AnOutsizedJunkOptionIsRefused) {
    // 2147483647 is the largest 32-bit int: a value that parses but is out of range must still be
    // a usage error, status 2.
    ChildProcess sim(programPath("fantester-sim"), {"--junk", "2147483647"});
    const ChildResult r = sim.finish(5s);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find("--junk takes at most"), std::string::npos);
}

// One --help or --version check: the program, the long option, and the text its standard output
// must begin with.
struct HelpCase {
    const char* program;
    const char* argument;
    const char* starts;
};

// An unknown option is a usage error everywhere: named, pointed to --help, status 2.
TEST(EveryProgram, RefusesAnUnknownOptionNamingIt) {
    // Programs missing from this build are skipped, so each built program is checked for the same
    // message.
    for (const char* program : {"Dutyramp", "fancurve", "fantester-sim", "Rotalyx", "fanstore"}) {
        if (!fs::exists(programPath(program))) continue;
        ChildProcess child(programPath(program), {"--colour"});
        const ChildResult r = child.finish(10s);
        EXPECT_EQ(r.exitStatus, 2) << program;
        std::string err = r.err;
        // Carriage returns are removed first, so the exact comparison checks only the text and its
        // \n line ends.
        err.erase(std::remove(err.begin(), err.end(), '\r'), err.end());
        EXPECT_EQ(err, std::string(program) + ": unknown option '--colour'\nTry '" + program +
                           " --help'.\n");
        // A usage error writes nothing to standard output.
        EXPECT_EQ(r.out, "") << program;
    }
}

TEST(EveryProgram, AnswersHelpAndVersionOnStandardOutput) {
    const HelpCase cases[] = {
        {"Dutyramp", "--help", "Usage: Dutyramp [OPTION]... ComPort WaitSec\n"},
        {"Dutyramp", "--version", "Dutyramp 1."},
        {"fancurve", "--help", "Usage: fancurve"},
        {"fancurve", "--version", "fancurve 1."},
        {"fantester-sim", "--help", "Usage: fantester-sim"},
        {"fantester-sim", "--version", "fantester-sim 1."},
        {"Rotalyx", "--help", "Usage: Rotalyx"},
        {"Rotalyx", "--version", "Rotalyx 1."},
        {"fanstore", "--help", "Usage: fanstore"},
        {"fanstore", "--version", "fanstore 1."},
    };
    // Each case is run twice: once with the short form, checked only by its output prefix, then
    // with the long option, checked fully.
    for (const HelpCase& c : cases) {
        if (!fs::exists(programPath(c.program))) continue;  // a build without the monitor
        // The short forms answer alike.
        ChildProcess shortForm(programPath(c.program),
                               {std::string(c.argument) == "--help" ? "-h" : "-V"});
        // rfind(starts, 0) can only match at position 0, so comparing its result with 0 is a
        // starts-with test.
        EXPECT_EQ(shortForm.finish(10s).out.rfind(c.starts, 0), 0u) << c.program << " short";
        ChildProcess child(programPath(c.program), {c.argument});
        const ChildResult r = child.finish(10s);
        EXPECT_EQ(r.exitStatus, 0) << c.program << " " << c.argument;
        EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << c.program << " " << c.argument << ": " << r.out;
        EXPECT_EQ(r.err, "") << c.program << " " << c.argument;
        // Every line fits an 80-column terminal (characters, not bytes).
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            // Counts UTF-8 characters: bytes whose top two bits are 10 are continuation bytes and
            // are skipped, so "é" (C3 A9) counts once.
            const auto columns = std::count_if(line.begin(), line.end(), [](char ch) {
                return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
            });
            EXPECT_LE(columns, 80) << c.program << ": " << line;
        }
    }
}

}  // namespace
}  // namespace fanbench::simulator
