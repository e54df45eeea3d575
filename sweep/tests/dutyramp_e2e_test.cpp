// Dutyramp as a user runs it: the real program against a tester on a pseudo-terminal.

#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "pty_tester.h"
#include "scripted_tester.h"
#include "seriallink/serial_port.h"

namespace fanbench::sweep {
namespace {

class Dutyramp : public ::testing::Test {
  protected:
    TempConfigHome home;
    const std::string program = programPath("Dutyramp");
};

struct SweepCase {
    const char* name;
    std::vector<std::string> args;
    ScriptedTester::Options tester;
};
std::ostream& operator<<(std::ostream& os, const SweepCase& c) {
    return os << c.name;
}

class FullSweep : public Dutyramp, public ::testing::WithParamInterface<SweepCase> {};

TEST_P(FullSweep, PrintsExactlyTheTableAndProgress) {
    const SweepCase& c = GetParam();
    ScriptedTester tester(c.tester);
    ChildProcess child(program, c.args);
    const ChildResult r = child.finish(20s);
    EXPECT_EQ(r.exitStatus, 0);
    const std::string comLine =
        "ComPort=3, WaitSec=" + std::to_string(c.tester.waitSec) + ", 'Q':Exit.\r\n";
    EXPECT_EQ(r.err, expectedStderr(c.tester.waitSec, c.tester.lag, comLine));
    EXPECT_EQ(r.out, expectedStdout(c.tester.waitSec, c.tester.lag));
    EXPECT_TRUE(tester.waitForCommands(
        fullSweepCommands().size()));  // the last byte may still be in flight
    EXPECT_EQ(tester.commands(), fullSweepCommands());
}

INSTANTIATE_TEST_SUITE_P(
    Sweeps, FullSweep,
    ::testing::Values(SweepCase{"wait_1", {"3", "1"}, {.waitSec = 1}},
                      SweepCase{"wait_3", {"3", "3"}, {.waitSec = 3}},
                      SweepCase{"noisy_line", {"3", "2"}, {.waitSec = 2, .noisy = true}},
                      SweepCase{"lagging_tester", {"3", "1"}, {.waitSec = 1, .lag = 1}},
                      SweepCase{"com_as_written", {"com3", "1"}, {.waitSec = 1}},
                      SweepCase{"options_end", {"--", "COM3", "1"}, {.waitSec = 1}}),
    [](const auto& row) { return std::string(row.param.name); });

struct ArgumentCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err;
    bool errStartsSo = false;  // the rest names the port map, which differs per run
};
std::ostream& operator<<(std::ostream& os, const ArgumentCase& c) {
    return os << c.name;
}

class ArgumentErrors : public Dutyramp, public ::testing::WithParamInterface<ArgumentCase> {};

// Every usage error is said before the port is opened: no byte reaches the tester.
TEST_P(ArgumentErrors, ExplainAndExitWithoutTouchingThePort) {
    PtyTester tester;
    tester.linkAs(kCom);
    ChildProcess child(program, GetParam().args);
    const ChildResult r = child.finish(5s);
    EXPECT_EQ(r.exitStatus, GetParam().status);
    EXPECT_EQ(r.err, GetParam().err);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(tester.drain(50ms).empty());
}

const std::string kUsage = "Usage : Dutyramp ComPort WaitSec\r\n";
const std::string kWaitSec = kUsage + "WaitSec must be 1 or greater.\r\n";
const std::string kTry = "Try 'Dutyramp --help'.\r\n";
const std::string kPortTakes =
    "Dutyramp: ComPort takes a COM number from 1 (3 or COM3) or a device path (/dev/ttyUSB0, "
    "/dev/serial/by-id/...), not ";

INSTANTIATE_TEST_SUITE_P(
    Arguments, ArgumentErrors,
    ::testing::Values(
        ArgumentCase{"none", {}, 2, kUsage + kTry},
        ArgumentCase{"one",
                     {"307"},
                     2,
                     kUsage +
                         "WaitSec is missing: give the number of reports each step averages "
                         "after ComPort (Dutyramp 307 2).\r\n" +
                         kTry},
        ArgumentCase{"log_took_the_port",
                     {"--log", "307", "2"},
                     2,
                     kUsage +
                         "WaitSec is missing: --log took '307' as its file name (Dutyramp "
                         "--log VALUE ComPort WaitSec).\r\n" +
                         kTry},
        ArgumentCase{"fan_took_the_port",
                     {"--fan", "307", "2"},
                     2,
                     kUsage +
                         "WaitSec is missing: --fan took '307' as the fan's id (Dutyramp --fan "
                         "VALUE ComPort WaitSec).\r\n" +
                         kTry},
        ArgumentCase{"wait_zero", {"3", "0"}, 2, kWaitSec + kTry},
        ArgumentCase{"wait_negative", {"3", "-4"}, 2, kWaitSec + kTry},
        ArgumentCase{"wait_text",
                     {"3", "abc"},
                     2,
                     kWaitSec + "WaitSec is a whole number of reports, not 'abc'.\r\n" + kTry},
        ArgumentCase{"wait_fraction",
                     {"23", "2.5"},
                     2,
                     kWaitSec + "WaitSec is a whole number of reports, not '2.5'.\r\n" + kTry},
        ArgumentCase{"wrong_order",
                     {"2", "COM3"},
                     2,
                     kUsage +
                         "The arguments are in the wrong order: ComPort comes first, then "
                         "WaitSec (Dutyramp COM3 2).\r\n" +
                         kTry},
        ArgumentCase{"extra_argument",
                     {"3", "2", "extra"},
                     2,
                     "Dutyramp: unexpected argument 'extra': ComPort and WaitSec are given "
                     "already\r\n" +
                         kTry},
        ArgumentCase{"misspelt_option",
                     {"--upddown", "3", "2"},
                     2,
                     "Dutyramp: unknown option '--upddown'; did you mean --updown?\r\n" + kTry},
        ArgumentCase{"misspelt_option_after",
                     {"3", "1", "--lgo", "f", "--updown"},
                     2,
                     "Dutyramp: unknown option '--lgo'; did you mean --log?\r\n" + kTry},
        ArgumentCase{"missing_value",
                     {"3", "1", "--updown", "--log"},
                     2,
                     "Dutyramp: option '--log' needs a value\r\n" + kTry},
        ArgumentCase{"bad_value",
                     {"3", "2", "--settle", "--settle-max", "lots"},
                     2,
                     "Dutyramp: --settle-max takes a number of reports from WaitSec (2) to "
                     "100000, not 'lots'\r\n" +
                         kTry},
        ArgumentCase{"port_zero", {"0", "3"}, 2, kPortTakes + "'0'\r\n" + kTry},
        ArgumentCase{"port_negative", {"-1", "3"}, 2, kPortTakes + "'-1'\r\n" + kTry},
        ArgumentCase{"port_text", {"tty", "3"}, 2, kPortTakes + "'tty'\r\n" + kTry},
        ArgumentCase{"list_with_port",
                     {"--list-ports", "3"},
                     2,
                     "Dutyramp: --list-ports takes no ComPort or WaitSec\r\n" + kTry},
        ArgumentCase{"store_not_a_store",
                     {"--fan", "F1", "--store", "PostgreSQL://u:s3cretPW@host/db", "3", "2"},
                     2,
                     "Dutyramp: \"PostgreSQL://u:***@host/db\" is not a store: give "
                     "sqlite:PATH or a postgresql:// URL (with --store or FANBENCH_STORE)\r\n" +
                         kTry},
        ArgumentCase{"store_url_unreadable",
                     {"--fan", "F1", "--store", "postgresql://u:s3cretPW%zz@host/db", "3", "2"},
                     2,
                     "Dutyramp: the store URL cannot be read: invalid percent-encoded token: "
                     "\"***\" (the URL: postgresql://u:***@host/db)\r\n" +
                         kTry}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Dutyramp, HelpAndVersionWorkAnywhere) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-h"}, {"3", "1", "--help"}, {"-V"}, {"--version", "3"}}) {
        ChildProcess child(program, args);
        const ChildResult r = child.finish(5s);
        EXPECT_EQ(r.exitStatus, 0);
        const bool help = args.back() == "--help" || args[0] == "-h";
        EXPECT_TRUE(r.out.starts_with(help ? "Usage: Dutyramp [OPTION]... ComPort WaitSec\n"
                                           : "Dutyramp " FANBENCH_VERSION "\n"))
            << r.out;
        EXPECT_EQ(r.err, "");
    }
}

// A pseudo-terminal, /dev/ttyUSB0 or /dev/serial/by-id/... is opened as given, and named
// so in the progress.
TEST_F(Dutyramp, ADevicePathIsOpenedDirectly) {
    ScriptedTester tester({.waitSec = 1});
    ChildProcess child(program, {tester.devicePath(), "1"});
    const ChildResult r = child.finish(20s);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, expectedStderr(
                         1, 0, "ComPort=" + tester.devicePath() + ", WaitSec=1, 'Q':Exit.\r\n"));
    EXPECT_EQ(r.out, expectedStdout(1, 0));
}

// Each entry of the port map with what it leads to and in what state, then the devices.
TEST_F(Dutyramp, ListPortsSaysWhatEachEntryIs) {
    PtyTester adapter;
    adapter.linkAs(4);
    const std::string map = home.portMapDir();
    std::filesystem::create_symlink("/dev/fanbench-nothing", map + "/com6");
    ChildProcess served(programPath("fantester-sim"), {"--com", "8"});
    ChildProcess killed(programPath("fantester-sim"), {"--com", "9"});
    ASSERT_TRUE(served.waitForOutput("fantester-sim: COM8 is /dev/pts/", 5s));
    ASSERT_TRUE(killed.waitForOutput("fantester-sim: COM9 is /dev/pts/", 5s));
    killed.signal(SIGKILL);
    killed.finish(5s);
    ChildProcess list(program, {"--list-ports"});
    const ChildResult r = list.finish(5s);
    EXPECT_EQ(r.exitStatus, 0);
    auto line = [&](int n) {
        const std::string start = "  COM" + std::to_string(n) + "\t";
        const std::size_t at = r.out.find(start);
        return at == std::string::npos ? std::string()
                                       : r.out.substr(at, r.out.find('\n', at) - at);
    };
    EXPECT_EQ(line(4), "  COM4\t" + adapter.slavePath() + "\tpresent");
    EXPECT_EQ(line(6), "  COM6\t/dev/fanbench-nothing\tmissing: nothing is there");
    EXPECT_TRUE(line(8).ends_with("\tserved by a running fantester-sim")) << r.out;
    EXPECT_TRUE(line(9).ends_with("\tstale: left by a fantester-sim that no longer runs")) << r.out;
    EXPECT_TRUE(r.out.starts_with("Port map (" + map + "):\n")) << r.out;
    EXPECT_NE(r.out.find("\nSerial devices on this machine:\n"), std::string::npos);
    served.signal(SIGTERM);
}

const std::string kListPorts = "Dutyramp --list-ports lists the ports this machine has.\r\n";

TEST_F(Dutyramp, PortThatCannotOpenNamesTheDevice) {
    ChildProcess missing(program, {"5", "1"});
    const std::string map = home.portMapDir();
    std::filesystem::create_directories(map);
    std::filesystem::create_symlink("/dev/fanbench-nothing", map + "/com6");
    ChildProcess dangling(program, {"6", "1"});
    const ChildResult r1 = missing.finish(5s);
    const ChildResult r2 = dangling.finish(5s);
    EXPECT_EQ(r1.exitStatus, 1);
    EXPECT_EQ(r1.err.rfind("Can't Open COM5\r\n/dev/ttyS4: ", 0), 0u) << r1.err;
    // Without an entry, the two ways to make one.
    EXPECT_NE(r1.err.find("COM5 has no port-map entry (" + map +
                          "/com5), so it opens the "
                          "built-in /dev/ttyS4.\r\n"),
              std::string::npos)
        << r1.err;
    EXPECT_NE(r1.err.find("ln -s /dev/serial/by-id/... " + map + "/com5\r\n"), std::string::npos);
    EXPECT_NE(r1.err.find("To try without hardware: fantester-sim --com 5 &\r\n"),
              std::string::npos);
    EXPECT_TRUE(r1.err.ends_with(kListPorts)) << r1.err;
    EXPECT_EQ(r2.exitStatus, 1);
    // The link names where it points: that is what is missing.
    EXPECT_EQ(r2.err,
              "Can't Open COM6\r\ncom6 -> /dev/fanbench-nothing: No such file or directory\r\n" +
                  kListPorts);
}

// A simulator killed with SIGKILL leaves its link to a pseudo-terminal whose number the
// system hands to the next terminal: the sweep refuses the link instead of driving it.
TEST_F(Dutyramp, AStaleSimulatorLinkIsRefusedAndNamed) {
    ChildProcess sim(programPath("fantester-sim"), {"--com", "72"});
    ASSERT_TRUE(sim.waitForOutput("fantester-sim: COM72 is /dev/pts/", 5s));
    sim.signal(SIGKILL);
    sim.finish(5s);
    const std::string link = home.portMapDir() + "/com72";
    ASSERT_TRUE(std::filesystem::is_symlink(link));
    ChildProcess child(program, {"72", "1"});
    const ChildResult r = child.finish(5s);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err.rfind("Can't Open COM72\r\n", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("com72 -> /dev/pts/"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("left by a fantester-sim that is no longer running"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Start the simulator again, or remove " + link), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "");

    // Started again, the simulator takes its link back and the sweep runs.
    ChildProcess again(programPath("fantester-sim"), {"--com", "72", "--interval", "5"});
    ASSERT_TRUE(again.waitForOutput("fantester-sim: COM72 is /dev/pts/", 5s));
    ChildProcess sweep(program, {"72", "1"});
    EXPECT_EQ(sweep.finish(20s).exitStatus, 0);
    again.signal(SIGTERM);
}

TEST_F(Dutyramp, ABusyPortIsRefused) {
    PtyTester tester;
    tester.linkAs(kCom);
    seriallink::SerialPort monitor;  // the monitor program holds the port exclusively
    ASSERT_TRUE(monitor.open(kCom, 9600, seriallink::PortSharing::Exclusive));
    ChildProcess child(program, {"3", "1"});
    const ChildResult r = child.finish(5s);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.err, "Can't Open COM3\r\ncom3 -> " + tester.slavePath() +
                         ": in use by another program (close it, then try again)\r\n" + kListPorts);
}

// Starts a sweep that stalls after two steps, so the user can interrupt it.
struct StalledSweep {
    ScriptedTester tester{{.waitSec = 1, .answerLimit = 2}};
    ChildProcess child;
    explicit StalledSweep(const std::string& program, ChildProcess::Input input)
        : child(program, {"3", "1"}, input) {
        EXPECT_TRUE(child.waitForError("Set Duty  10% ", 5s));
    }
    // Command bytes the program sent: 4-pin, 0 %, 5 %, 10 %, then the closing 0 %.
    Bytes expectedCommands() const { return {0x02, 0x80, 0x81, 0x82, 0x80}; }
};

const std::string kTwoRows = "Duty(%)\tSpeed(rpm)\n0\t600\n5\t690\n";

// How a user stops a stalled sweep from the keyboard: q on a terminal, controlling or
// not (a launcher, a service or setsid starts the program without one), Ctrl-C, or Q
// after other keys from a pipe. Other keys never stop it; every way ends at 0 %.
struct StopCase {
    const char* name;
    ChildProcess::Input input;
    const char* otherKeys;  // typed first; they must not stop the sweep
    const char* stopKey;
    int exitStatus;
};
std::ostream& operator<<(std::ostream& os, const StopCase& c) {
    return os << c.name;
}
class StopKeys : public Dutyramp, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopKeys, StopTheSweepAtOnceWithZeroDutyAndTheTerminalRestored) {
    const StopCase& c = GetParam();
    StalledSweep sweep(program, c.input);
    const bool terminal = c.input != ChildProcess::Input::Pipe;
    if (terminal) {
        termios during{};
        ASSERT_EQ(::tcgetattr(sweep.child.terminalFd(), &during), 0);
        EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "keys arrive unechoed, one by one";
        EXPECT_NE(during.c_lflag & ISIG, 0u);
    }
    if (*c.otherKeys != '\0') {
        sweep.child.type(c.otherKeys);
        std::this_thread::sleep_for(300ms);
    }
    const auto start = Clock::now();
    sweep.child.type(c.stopKey);
    const ChildResult r = sweep.child.finish(5s);
    EXPECT_LT(Clock::now() - start, 1s);  // the key wakes the run loop; the sweep is stalled
    EXPECT_EQ(r.exitStatus, c.exitStatus);
    EXPECT_EQ(r.out, kTwoRows);
    EXPECT_TRUE(sweep.tester.waitForCommands(5));
    EXPECT_EQ(sweep.tester.commands(), sweep.expectedCommands());
    if (terminal) {
        termios after{};
        ASSERT_EQ(::tcgetattr(sweep.child.terminalFd(), &after), 0);
        EXPECT_EQ(after.c_lflag & (ICANON | ECHO), ICANON | ECHO);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, StopKeys,
    ::testing::Values(
        StopCase{"q_controlling_terminal", ChildProcess::Input::Terminal, "x", "q", 0},
        StopCase{"q_other_terminal", ChildProcess::Input::OtherTerminal, "x", "q", 0},
        StopCase{"ctrl_c_shuts_down_like_q", ChildProcess::Input::Terminal, "", "\x03",
                 128 + SIGINT},
        StopCase{"Q_from_a_pipe_after_other_keys", ChildProcess::Input::Pipe, "abc\n", "Q", 0}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Dutyramp, TheEndOfPipedInputLeavesTheSweepRunning) {
    StalledSweep sweep(program, ChildProcess::Input::Pipe);
    sweep.child.closeInput();
    std::this_thread::sleep_for(500ms);
    sweep.child.signal(SIGTERM);
    const ChildResult r = sweep.child.finish(5s);
    EXPECT_EQ(r.exitStatus, 128 + SIGTERM) << "still sweeping when the signal came";
}

struct SignalCase {
    const char* name;
    int signal;
};
std::ostream& operator<<(std::ostream& os, const SignalCase& c) {
    return os << c.name;
}
class Signals : public Dutyramp, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(Signals, TakeTheOrderlyShutdown) {
    StalledSweep sweep(program, ChildProcess::Input::Null);
    sweep.child.signal(GetParam().signal);
    const ChildResult r = sweep.child.finish(5s);
    EXPECT_EQ(r.exitStatus, 128 + GetParam().signal);
    EXPECT_EQ(r.out, kTwoRows) << "every measured row was flushed";
    EXPECT_TRUE(sweep.tester.waitForCommands(5));
    EXPECT_EQ(sweep.tester.commands(), sweep.expectedCommands());
}

INSTANTIATE_TEST_SUITE_P(Shutdown, Signals,
                         ::testing::Values(SignalCase{"sigint", SIGINT},
                                           SignalCase{"sigterm", SIGTERM},
                                           SignalCase{"sighup", SIGHUP}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Dutyramp, AClosedOutputPipeStillSetsZeroDuty) {
    ScriptedTester tester({.waitSec = 1, .answerLimit = 2});
    ChildProcess child(program, {"3", "1"});
    child.closeOutput();  // like `Dutyramp 3 1 | head -1` after head has gone
    const ChildResult r = child.finish(5s);
    EXPECT_EQ(r.exitStatus, 128 + SIGPIPE);
    EXPECT_TRUE(tester.waitForCommands(3));
    EXPECT_EQ(tester.commands().back(), 0x80);
}

TEST_F(Dutyramp, QBeforeAnyReportEndsAtOnce) {
    PtyTester silent;
    silent.linkAs(kCom);
    ChildProcess child(program, {"3", "2"}, ChildProcess::Input::Pipe);
    ASSERT_TRUE(child.waitForError("Set Duty   0% ", 5s));
    child.type("q");
    const ChildResult r = child.finish(5s);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "ComPort=3, WaitSec=2, 'Q':Exit.\r\nSet Duty   0% ");
    EXPECT_EQ(r.out, "Duty(%)\tSpeed(rpm)\n");
    EXPECT_EQ(silent.receive(3, 1000ms), (Bytes{0x02, 0x80, 0x80}));
}

TEST_F(Dutyramp, DeviceLossEndsTheRunWithStatusOne) {
    StalledSweep sweep(program, ChildProcess::Input::Null);
    const auto start = Clock::now();
    sweep.tester.hangUp();
    const ChildResult r = sweep.child.finish(5s);
    EXPECT_LT(Clock::now() - start, 1000ms);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, kTwoRows);
    const std::string tail = "\r\nLost COM3: the device was disconnected.\r\n";
    ASSERT_GE(r.err.size(), tail.size());
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
}

// The device goes away at awkward moments. Each run must end promptly with the loss
// message and status 1 (or 0 when q won the race), without a row for a torn report.
enum class LossMoment { MidReport, DuringABlockedWrite, TogetherWithQ };
struct LossCase {
    const char* name;
    LossMoment moment;
};
std::ostream& operator<<(std::ostream& os, const LossCase& c) {
    return os << c.name;
}
class DeviceLoss : public Dutyramp, public ::testing::WithParamInterface<LossCase> {};

TEST_P(DeviceLoss, EndsTheRunPromptly) {
    PtyTester tester;
    tester.linkAs(kCom);
    const LossMoment moment = GetParam().moment;
    // A tester that stops reading: each command waits in write() as long as the line
    // needs for it (tens of milliseconds), then the sweep goes on.
    if (moment == LossMoment::DuringABlockedWrite) tester.stopReading();
    // WaitSec 2: one whole report counts, a second one (the torn one) would make a row.
    ChildProcess child(program, {"3", "2"}, ChildProcess::Input::Pipe);
    if (moment == LossMoment::DuringABlockedWrite) {
        ASSERT_TRUE(child.waitForError("Set Duty   0% ", 5s)) << "a write must not wait seconds";
    } else {
        ASSERT_TRUE(child.waitForError("Set Duty   0% ", 5s));
        tester.sendReport({2, 0, 20});
        ASSERT_TRUE(child.waitForError("*", 5s));
    }
    if (moment == LossMoment::MidReport) {
        const protocol::ReportFrame frame = protocol::encodeReport({2, 0, 21});
        tester.send(std::span(frame.data(), 9));
        std::this_thread::sleep_for(50ms);
    }
    if (moment == LossMoment::TogetherWithQ) child.type("q");
    const auto start = Clock::now();
    tester.hangUp();
    const ChildResult r = child.finish(5s);
    EXPECT_LT(Clock::now() - start, 1000ms);
    EXPECT_EQ(r.out, "Duty(%)\tSpeed(rpm)\n");
    if (moment == LossMoment::TogetherWithQ) {
        EXPECT_TRUE(r.exitStatus == 0 || r.exitStatus == 1) << r.exitStatus;
    } else {
        EXPECT_EQ(r.exitStatus, 1);
        const std::string tail = "\r\nLost COM3: the device was disconnected.\r\n";
        EXPECT_TRUE(r.err.ends_with(tail)) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, DeviceLoss,
                         ::testing::Values(LossCase{"mid_report", LossMoment::MidReport},
                                           LossCase{"during_a_blocked_write",
                                                    LossMoment::DuringABlockedWrite},
                                           LossCase{"together_with_q", LossMoment::TogetherWithQ}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(Dutyramp, UpDownWithStatsSweepsBackDownAndAddsTheSpreadColumns) {
    ScriptedTester tester({.waitSec = 2, .answerLimit = 41});
    ChildProcess child(program, {"3", "--updown", "2", "--stats"});  // options anywhere
    const ChildResult r = child.finish(30s);
    EXPECT_EQ(r.exitStatus, 0) << r.err;

    std::vector<int> duties;
    for (int i = 0; i <= 20; ++i) duties.push_back(i);
    for (int i = 19; i >= 0; --i) duties.push_back(i);
    std::string table = "Duty(%)\tSpeed(rpm)\tMin(rpm)\tMax(rpm)\tMedian(rpm)\n";
    Bytes commands = {0x02};
    for (const int d : duties) {
        const auto rpm = std::to_string(countFor(d) * 30);
        table += std::to_string(d * 5) + "\t" + rpm + "\t" + rpm + "\t" + rpm + "\t" + rpm + "\n";
        commands.push_back(static_cast<std::uint8_t>(0x80 + d));
    }
    commands.push_back(0x80);  // the closing 0 %
    EXPECT_EQ(r.out, table);
    EXPECT_NE(r.err.find("Set Duty 100% ** 2400rpm\nSet Duty  95% ** 2310rpm\n"), std::string::npos)
        << r.err;
    EXPECT_TRUE(tester.waitForCommands(commands.size()));
    EXPECT_EQ(tester.commands(), commands);
}

TEST_F(Dutyramp, SweepsTheSimulatedTesterEndToEnd) {
    ChildProcess sim(programPath("fantester-sim"), {"--com", "9", "--interval", "20", "--split"});
    ASSERT_TRUE(sim.waitForOutput("fantester-sim: COM9 is /dev/pts/", 5s));
    ChildProcess child(program, {"9", "1"});
    const ChildResult r = child.finish(30s);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::istringstream rows(r.out);
    std::string line;
    std::getline(rows, line);
    EXPECT_EQ(line, "Duty(%)\tSpeed(rpm)");
    int count = 0;
    int lastRpm = -1;
    int lastDuty = 0;
    for (int duty, rpm; rows >> duty >> rpm; ++count) {
        // A row shows the duty the tester reported, which trails the commands by as many
        // reports as were under way when each command arrived: never ahead of the step,
        // never going back, always one of the commanded duties.
        EXPECT_LE(duty, count * 5) << count;
        EXPECT_GE(duty, lastDuty) << count;
        EXPECT_EQ(duty % 5, 0) << count;
        lastDuty = duty;
        EXPECT_GT(rpm, lastRpm - 90) << "a 4-pin fan speeds up with duty";
        lastRpm = rpm;
    }
    EXPECT_EQ(count, 21);
    sim.signal(SIGTERM);
    EXPECT_EQ(sim.finish(5s).exitStatus, 0);
    EXPECT_FALSE(std::filesystem::exists(home.portMapDir() + "/com9"))
        << "the sim removes its link";
}

}  // namespace
}  // namespace fanbench::sweep
