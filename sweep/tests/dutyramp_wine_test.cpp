// The Windows build of Dutyramp under wine, against a tester on a pseudo-terminal that
// the wine prefix sees as COM3. Standard streams are in text mode there, so every "\n"
// leaves as "\r\n" and a "\r\n" in a message as "\r\r\n".

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>

#include "child_process.h"
#include "scripted_tester.h"
#include "temp_config_home.h"

namespace fanbench::sweep {
namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// The wine name of a Linux path, on drive Z:.
std::string windowsPath(const std::string& path) {
    std::string name = "Z:" + path;
    for (char& ch : name)
        if (ch == '/') ch = '\\';
    return name;
}

class DutyrampOnWine : public ::testing::Test {
  protected:
    // The suite starts the prefix's server and services itself, their output on the null
    // device. A server that opens a COM device on a pty takes the pty as its controlling
    // terminal and, when the line hangs up, dumps its object list to its standard error;
    // and services started by a program under test would hold its captured output open.
    static void SetUpTestSuite() {
        if (env("WINEPREFIX").empty()) return;
        const std::string wine =
            env("FANBENCH_WINE").empty() ? "/usr/bin/wine" : env("FANBENCH_WINE");
        [[maybe_unused]] const int status =
            std::system(("/usr/bin/wineserver -k 2>/dev/null; /usr/bin/wineserver -w; "
                         "/usr/bin/wineserver -p </dev/null >/dev/null 2>&1; '" +
                         wine + "' wineboot </dev/null >/dev/null 2>&1")
                            .c_str());
    }
    static void TearDownTestSuite() {
        if (env("WINEPREFIX").empty()) return;
        [[maybe_unused]] const int status =
            std::system("/usr/bin/wineserver -k 2>/dev/null; /usr/bin/wineserver -w");
    }
    void SetUp() override {
        if (exe.empty() || prefix.empty())
            GTEST_SKIP() << "FANBENCH_WINDOWS_EXE and WINEPREFIX not set";
    }
    ChildProcess run(std::vector<std::string> args,
                     ChildProcess::Input input = ChildProcess::Input::Null) {
        args.insert(args.begin(), exe);
        return ChildProcess(wine, args, input);
    }
    std::string com3() const { return prefix + "/dosdevices/com3"; }

    const std::string exe = env("FANBENCH_WINDOWS_EXE");
    const std::string prefix = env("WINEPREFIX");
    const std::string wine = env("FANBENCH_WINE").empty() ? "/usr/bin/wine" : env("FANBENCH_WINE");
};

const std::string kTextModeCrLf = "\r\r\n";

struct WineSweepCase {
    const char* name;
    int waitSec;
    bool noisy;
};
std::ostream& operator<<(std::ostream& os, const WineSweepCase& c) {
    return os << c.name;
}
class WineSweep : public DutyrampOnWine, public ::testing::WithParamInterface<WineSweepCase> {};

TEST_P(WineSweep, PrintsExactlyTheTextModeBytes) {
    const WineSweepCase& c = GetParam();
    ScriptedTester tester({.waitSec = c.waitSec, .noisy = c.noisy}, com3());
    ChildProcess child = run({"3", std::to_string(c.waitSec)});
    const ChildResult r = child.finish(60s);
    EXPECT_EQ(r.exitStatus, 0);
    const std::string comLine =
        "ComPort=3, WaitSec=" + std::to_string(c.waitSec) + ", 'Q':Exit." + kTextModeCrLf;
    EXPECT_EQ(r.err, expectedStderr(c.waitSec, 0, comLine, "\r\n"));
    EXPECT_EQ(r.out, expectedStdout(c.waitSec, 0, "\r\n"));
    EXPECT_TRUE(tester.waitForCommands(
        fullSweepCommands().size()));  // the last byte may still be in flight
    EXPECT_EQ(tester.commands(), fullSweepCommands());
}

INSTANTIATE_TEST_SUITE_P(Sweeps, WineSweep,
                         ::testing::Values(WineSweepCase{"wait_1", 1, false},
                                           WineSweepCase{"wait_3", 3, false},
                                           WineSweepCase{"noisy_line", 2, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(DutyrampOnWine, UpDownStatsAndLogInTextMode) {
    ScriptedTester tester({.waitSec = 1, .answerLimit = 41}, com3());
    char folder[] = "/tmp/dutyramp-wine-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    // A name outside any ANSI code page: the program must take its arguments as Unicode.
    // (Wine hands them on as Unicode from a UTF-8 locale.)
    const std::string log = std::string(folder) + "/sweep-f\u00e4n-\u30ed\u30b0.log";
    const std::string windowsLog = windowsPath(log);
    const std::string oldLocale = env("LC_ALL");
    ::setenv("LC_ALL", "C.UTF-8", 1);
    ChildProcess child = run({"--updown", "--stats", "--log", windowsLog, "3", "1"});
    if (oldLocale.empty()) {
        ::unsetenv("LC_ALL");
    } else {
        ::setenv("LC_ALL", oldLocale.c_str(), 1);
    }
    const ChildResult r = child.finish(60s);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Duty(%)\tSpeed(rpm)\tMin(rpm)\tMax(rpm)\tMedian(rpm)\r\n", 0), 0u);
    EXPECT_NE(r.out.find("\r\n95\t2310\t2310\t2310\t2310\r\n"), std::string::npos) << r.out;
    std::ifstream in(log, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::size_t lines = 0;
    for (std::size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
    EXPECT_EQ(lines, 42u) << text;  // the header and one line per report
    EXPECT_EQ(text.rfind("Time\tCOM\tFanType\tDuty(%)\tSpeed(rpm)\tBytes\r\n", 0), 0u);
    std::filesystem::remove_all(folder);
}

// The one run in the SQLite store `file`, as the Linux fanstore lists it.
std::string listedRun(const std::string& file) {
    ChildProcess list(programPath("fanstore"), {"--store", "sqlite:" + file, "list"});
    const ChildResult listed = list.finish(10s);
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    return listed.out.substr(listed.out.find('\n') + 1, 7);
}

// The start test and the hold in the Windows build, against simulated fans published as
// the prefix's COM3: a stopping fan's start duty, and a stall that ends a hold with 0 %
// and status 3.
TEST_F(DutyrampOnWine, StartTestAndAHoldThatStalls) {
    TempConfigHome home;  // the simulator's own COM link goes there
    const auto serve = [this](std::vector<std::string> args) {
        args.insert(args.begin(), {"--com", "94", "--interval", "30", "--log-commands"});
        auto sim = std::make_unique<ChildProcess>(programPath("fantester-sim"), args);
        const std::optional<std::string> served = sim->nextOutputLine(5s);
        EXPECT_TRUE(served && served->find(" is /dev/pts/") != std::string::npos);
        const std::string device = served ? served->substr(served->find(" is ") + 4) : "";
        std::filesystem::remove(com3());
        std::filesystem::create_symlink(device.substr(0, device.find_first_of(" (")), com3());
        return sim;
    };

    auto stopping = serve({"--fan", "4pin-stop"});
    ChildProcess start = run({"--start-test", "--tries", "2", "COM3", "1"});
    const ChildResult s = start.finish(120s);
    EXPECT_EQ(s.exitStatus, 0) << s.err;
    EXPECT_EQ(s.out.rfind("Duty(%)\tStarts\tTries\tReports\r\n", 0), 0u) << s.out;
    EXPECT_NE(s.out.find("35\t2\t2\t1\r\n"), std::string::npos) << s.out;
    EXPECT_NE(s.err.find("starts reliably from 35 %"), std::string::npos) << s.err;
    stopping->signal(SIGTERM);
    stopping->finish(10s);

    // Kept in Dutyramp.exe's SQLite store, which the Linux fanstore reads.
    char folder[] = "/tmp/dutyramp-wine-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/runs.sqlite";
    const std::string windowsFile = windowsPath(file);
    auto stalling = serve({"--stall-after", "1.5"});
    ChildProcess hold = run({"--fan", "W9", "--store", "sqlite:" + windowsFile, "--hold", "60",
                             "--for", "60s", "COM3"});
    const ChildResult h = hold.finish(120s);
    EXPECT_EQ(h.exitStatus, 3) << h.err;
    EXPECT_NE(h.err.find("STALL at "), std::string::npos) << h.err;
    EXPECT_TRUE(stalling->waitForOutput("rx 8C\nrx 80\n", 10s)) << "0 % after the stall";
    stalling->signal(SIGTERM);
    stalling->finish(10s);
    ChildProcess shown(programPath("fanstore"),
                       {"--store", "sqlite:" + file, "show", listedRun(file)});
    const std::string record = shown.finish(10s).out;
    EXPECT_NE(record.find("Kind:     hold\n"), std::string::npos) << record;
    EXPECT_NE(record.find("          1 stall, 0 recoveries.\n"), std::string::npos) << record;
    std::string lf = h.out;  // the console's CR LF, as Linux writes it
    for (std::size_t p; (p = lf.find("\r\n")) != std::string::npos;) lf.replace(p, 2, "\n");
    EXPECT_NE(record.find(lf), std::string::npos) << "the table as Dutyramp.exe printed it";
    std::filesystem::remove_all(folder);
}

// --settle in the Windows build against the simulator's counting tester and a fan with
// inertia (two reports' time constant), published as the prefix's COM3: every row
// settled, within a count of the fan's steady speed; a log cut short by a full disk is
// given its line break first (CR LF there).
TEST_F(DutyrampOnWine, SettleAndACutLogLine) {
    TempConfigHome home;  // the simulator's own COM link goes there
    ChildProcess sim(programPath("fantester-sim"),
                     {"--com", "93", "--interval", "50", "--inertia", "0.1", "--noise", "0"});
    const std::optional<std::string> served = sim.nextOutputLine(5s);
    ASSERT_TRUE(served && served->find(" is /dev/pts/") != std::string::npos);
    const std::string device = served->substr(served->find(" is ") + 4);
    std::filesystem::remove(com3());
    std::filesystem::create_symlink(device.substr(0, device.find_first_of(" (")), com3());

    char folder[] = "/tmp/dutyramp-wine-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string log = std::string(folder) + "/cut.log";
    std::ofstream(log, std::ios::binary)
        << "Time\tCOM\tFanType\tDuty(%)\tSpeed(rpm)\tBytes\r\n2026";
    const std::string windowsLog = windowsPath(log);
    ChildProcess child = run({"--settle", "--log", windowsLog, "3", "3"});
    const ChildResult r = child.finish(120s);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Duty(%)\tSpeed(rpm)\tReports\tSettled\r\n", 0), 0u) << r.out;
    std::istringstream rows(r.out);
    std::string line;
    std::getline(rows, line);
    int count = 0;
    for (; std::getline(rows, line); ++count) {
        int duty = 0, rpm = 0, reports = 0;
        char settled[8] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "%d\t%d\t%d\t%7s", &duty, &rpm, &reports, settled), 4)
            << line;
        EXPECT_EQ(duty, count * 5) << line;
        EXPECT_STREQ(settled, "yes") << line;
        EXPECT_NEAR(rpm, 600 + 1800 * std::pow(duty / 100.0, 0.85), 30) << line;
    }
    EXPECT_EQ(count, 21) << r.out;
    std::ifstream in(log, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(text.find("\r\n2026\r\n"), std::string::npos) << "the fragment is a line of its own";
    std::filesystem::remove_all(folder);
    std::filesystem::remove(com3());
    sim.signal(SIGTERM);
}

// Dutyramp.exe keeps its run in SQLite; the Linux fanstore reads the same file.
TEST_F(DutyrampOnWine, StoresTheRunThatLinuxReads) {
    ScriptedTester tester({.waitSec = 1}, com3());
    char folder[] = "/tmp/dutyramp-wine-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/runs.sqlite";
    const std::string windowsFile = windowsPath(file);
    ChildProcess child =
        run({"--fan", "W1", "--model", "M", "--store", "sqlite:" + windowsFile, "3", "1"});
    const ChildResult r = child.finish(60s);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    ChildProcess list(programPath("fanstore"), {"--store", "sqlite:" + file, "list"});
    const ChildResult listed = list.finish(10s);
    ASSERT_EQ(listed.exitStatus, 0) << listed.err;
    EXPECT_NE(listed.out.find("\tW1\tM\tcomplete\t21\tsweep\n"), std::string::npos) << listed.out;
    const std::string id = listed.out.substr(listed.out.find('\n') + 1, 7);
    ChildProcess exported(programPath("fanstore"), {"--store", "sqlite:" + file, "export", id});
    const ChildResult table = exported.finish(10s);
    std::string lf = r.out;  // the console's CR LF, as Linux writes it
    for (std::size_t p; (p = lf.find("\r\n")) != std::string::npos;) lf.replace(p, 2, "\n");
    EXPECT_EQ(table.out, lf);
    ChildProcess shown(programPath("fanstore"), {"--store", "sqlite:" + file, "show", id});
    EXPECT_NE(shown.finish(10s).out.find("Port:     COM3 (\\\\.\\COM3)"), std::string::npos);
    // The run had its journal in the user's data folder, gone once the store had it all.
    int journalFolders = 0;
    std::error_code ec;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(prefix + "/drive_c/users", ec)) {
        if (entry.is_directory() && entry.path().filename() == "journal" &&
            entry.path().parent_path().filename() == "fanbench") {
            ++journalFolders;
            EXPECT_TRUE(std::filesystem::is_empty(entry.path())) << entry.path();
        }
    }
    EXPECT_EQ(journalFolders, 1) << "%LOCALAPPDATA%\\fanbench\\journal";
    std::filesystem::remove_all(folder);
}

TEST_F(DutyrampOnWine, QFromAPipeStopsAndSetsZeroDuty) {
    ScriptedTester tester({.waitSec = 1, .answerLimit = 2}, com3());
    ChildProcess child = run({"3", "1"}, ChildProcess::Input::Pipe);
    ASSERT_TRUE(child.waitForError("Set Duty  10% ", 30s));
    child.type("xq");
    const ChildResult r = child.finish(30s);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "Duty(%)\tSpeed(rpm)\r\n0\t600\r\n5\t690\r\n");
    EXPECT_TRUE(tester.waitForCommands(5));
    EXPECT_EQ(tester.commands(), (Bytes{0x02, 0x80, 0x81, 0x82, 0x80}));
}

TEST_F(DutyrampOnWine, DeviceLossEndsWithStatusOne) {
    ScriptedTester tester({.waitSec = 1, .answerLimit = 2}, com3());
    ChildProcess child = run({"3", "1"});
    ASSERT_TRUE(child.waitForError("Set Duty  10% ", 30s));
    tester.hangUp();
    const ChildResult r = child.finish(30s);
    EXPECT_EQ(r.exitStatus, 1);
    const std::string tail =
        kTextModeCrLf + "Lost COM3: the device was disconnected." + kTextModeCrLf;
    ASSERT_GE(r.err.size(), tail.size());
    EXPECT_EQ(r.err.substr(r.err.size() - tail.size()), tail);
}

TEST_F(DutyrampOnWine, ArgumentErrors) {
    const std::string usage = "Usage : Dutyramp ComPort WaitSec" + kTextModeCrLf;
    const std::string tryHelp = "Try 'Dutyramp --help'." + kTextModeCrLf;
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{}, 2, usage + tryHelp},
        {{"3"},
         2,
         usage +
             "WaitSec is missing: give the number of reports each step averages after ComPort "
             "(Dutyramp 3 2)." +
             kTextModeCrLf + tryHelp},
        {{"3", "0"}, 2, usage + "WaitSec must be 1 or greater." + kTextModeCrLf + tryHelp},
        {{"0", "3"},
         2,
         "Dutyramp: ComPort takes a COM number from 1 (3 or COM3), not '0'" + kTextModeCrLf +
             tryHelp},
        {{"3", "1", "--updwn"},
         2,
         "Dutyramp: unknown option '--updwn'; did you mean --updown?" + kTextModeCrLf + tryHelp},
    };
    for (const auto& c : cases) {
        ChildProcess child = run(c.args);
        const ChildResult r = child.finish(30s);
        EXPECT_EQ(r.exitStatus, c.status) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
}

// COM3 as users write it, and the system's COM ports listed.
TEST_F(DutyrampOnWine, TakesComNamesAndListsTheSystemsPorts) {
    ScriptedTester tester({.waitSec = 1}, com3());
    ChildProcess child = run({"COM3", "1"});
    const ChildResult r = child.finish(60s);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out, expectedStdout(1, 0, "\r\n"));

    ASSERT_EQ(std::system(("'" + wine +
                           "' reg add 'HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM' /v "
                           "'\\Device\\FanbenchTest23' /t REG_SZ /d COM23 /f >/dev/null 2>&1")
                              .c_str()),
              0);
    ChildProcess list = run({"--list-ports"});
    const ChildResult l = list.finish(60s);
    EXPECT_EQ(l.exitStatus, 0);
    EXPECT_NE(l.out.find("COM ports on this machine:\r\n"), std::string::npos) << l.out;
    EXPECT_NE(l.out.find("  COM23 (\\Device\\FanbenchTest23)\r\n"), std::string::npos) << l.out;
}

}  // namespace
}  // namespace fanbench::sweep
