// The start test and the hold: their rules fed reports straight, then the real Dutyramp
// against simulated fans that start always, never or sometimes, stall, recover and drift.

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "protocol/report.h"
#include "sweep/hold_sequencer.h"
#include "sweep/start_test_sequencer.h"
#include "temp_config_home.h"

namespace fanbench::sweep {
namespace {

using namespace std::chrono_literals;
using testsupport::ChildProcess;
using testsupport::programPath;
using testsupport::TempConfigHome;

std::string textOf(std::FILE* file) {
    std::fflush(file);
    std::string out;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) out.push_back(static_cast<char>(c));
    return out;
}

void feed(protocol::FrameConsumer& consumer, int dutyIndex, std::uint64_t rpm) {
    const protocol::ReportFrame frame =
        protocol::encodeReport({.fanTypeCode = 2,
                                .dutyIndex = static_cast<std::uint8_t>(dutyIndex),
                                .tachCount = rpm / 30});
    consumer.onFrame(frame);
}

// A hold fed one report a second: the stall rule, --keep-going and the figures.
TEST(HoldRule, StallsRecoveriesAndFigures) {
    const struct {
        const char* what;
        std::vector<std::uint64_t> rpms;  // one a second, at the held duty
        bool keepGoing;
        int reportsTaken, stalls, recoveries, status;
    } cases[] = {
        {"steady", {1500, 1530, 1500, 1470, 1500, 1500}, false, 6, 0, 0, 0},
        {"two low readings are no stall", {1500, 0, 0, 1500, 1500, 1500}, false, 6, 0, 0, 0},
        {"a stall ends the hold", {1500, 1500, 0, 0, 0, 1500}, false, 5, 1, 0, kExitStalled},
        {"--keep-going counts it", {1500, 0, 0, 0, 0, 1500}, true, 6, 1, 1, kExitStalled},
        {"at rest from the start: never turned", {0, 0, 0, 0, 0, 0}, false, 6, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::FILE* progress = std::tmpfile();
        std::FILE* table = std::tmpfile();
        double clock = 0;
        std::vector<std::uint8_t> sent;
        HoldSequencer hold(
            {.dutyIndex = 12, .seconds = 5, .keepGoing = c.keepGoing},
            [&sent](std::uint8_t b) { sent.push_back(b); }, progress, table, {},
            [&clock] { return clock; }, [] { return std::string("12:00:00"); });
        hold.sendFirstDuty();
        hold.announceFirstDuty();
        EXPECT_EQ(sent, std::vector<std::uint8_t>{0x8C});
        for (const std::uint64_t rpm : c.rpms) {
            if (hold.finished()) break;
            feed(hold, 12, rpm);
            clock += 1;
        }
        EXPECT_TRUE(hold.finished());
        EXPECT_EQ(hold.figures().reports, c.reportsTaken);
        EXPECT_EQ(hold.figures().stalls, c.stalls);
        EXPECT_EQ(hold.figures().recoveries, c.recoveries);
        EXPECT_EQ(hold.conclude(progress), c.status);
        const std::string said = textOf(progress);
        EXPECT_EQ(said.find("STALL at 12:00:00 (0 rpm for 3 reports)") != std::string::npos,
                  c.stalls > 0)
            << said;
        std::fclose(progress);
        std::fclose(table);
    }
}

// The drift is the least-squares slope of the whole hold, the tenths the means of its
// first and last tenth, of the readings while the fan turned.
TEST(HoldRule, DriftIsTheLeastSquaresSlopePerHour) {
    std::FILE* progress = std::tmpfile();
    std::FILE* table = std::tmpfile();
    double clock = 0;
    HoldSequencer hold(
        {.dutyIndex = 20, .seconds = 100}, [](std::uint8_t) {}, progress, table, {},
        [&clock] { return clock; });
    hold.announceFirstDuty();
    for (int t = 0; t <= 100; ++t) {
        feed(hold, 20, 1800 + 30 * static_cast<std::uint64_t>(t / 10));  // +30 rpm every 10 s
        clock += 1;
    }
    ASSERT_TRUE(hold.finished());
    const HoldSequencer::Figures f = hold.figures();
    EXPECT_EQ(f.reports, 101);
    EXPECT_NEAR(f.driftRpmPerHour, 3 * 3600, 3600 * 0.05);
    EXPECT_DOUBLE_EQ(f.firstTenthRpm, (1800.0 * 10 + 1830) / 11);  // t = 0..10
    EXPECT_DOUBLE_EQ(f.lastTenthRpm, (2070.0 * 10 + 2100) / 11);   // t = 90..100
    EXPECT_EQ(f.minRpm, 1800u);
    EXPECT_EQ(f.maxRpm, 2100u);
    const std::string rows = textOf(table);
    EXPECT_EQ(rows.substr(0, rows.find('\n', rows.find('\n') + 1) + 1),
              "0.0\t100\t1800\n1.0\t100\t1800\n");
    std::fclose(progress);
    std::fclose(table);
}

TEST(HoldDuration, ReadsTheUnitsUsersWrite) {
    EXPECT_EQ(parseHoldDuration("90s"), 90.0);
    EXPECT_EQ(parseHoldDuration("45m"), 2700.0);
    EXPECT_EQ(parseHoldDuration("8h"), 28800.0);
    EXPECT_EQ(parseHoldDuration("1h30m"), 5400.0);
    for (const char* bad : {"", "90", "s", "-5s", "1.5h", "0s", "5x", "12345678s"})
        EXPECT_FALSE(parseHoldDuration(bad)) << bad;
    EXPECT_EQ(clockText(90), "1:30");
    EXPECT_EQ(clockText(5400), "1:30:00");
}

struct Measured {
    int status;
    std::string out, err, commands;
};

// Dutyramp with ARGS against fantester-sim with SIM_ARGS (at COM `com`, reports every 20
// ms); the
// commands are the bytes the simulator received. With `lastCommands` ("8C 80"), the
// simulator is let go only once it has logged them.
Measured runAgainstSimulator(int com, const std::vector<std::string>& simArgs,
                             const std::vector<std::string>& args,
                             const std::string& lastCommands = {}) {
    std::vector<std::string> all{"--com", std::to_string(com), "--interval", "20",
                                 "--log-commands"};
    all.insert(all.end(), simArgs.begin(), simArgs.end());
    ChildProcess sim(programPath("fantester-sim"), all);
    EXPECT_TRUE(
        sim.waitForOutput("fantester-sim: COM" + std::to_string(com) + " is /dev/pts/", 5s));
    ChildProcess child(programPath("Dutyramp"), args);
    const testsupport::ChildResult r = child.finish(120s);
    if (!lastCommands.empty()) {
        std::string logged;
        std::istringstream bytes(lastCommands);
        for (std::string b; bytes >> b;) logged += "rx " + b + "\n";
        EXPECT_TRUE(sim.waitForOutput(logged, 10s)) << "the simulator never got " << lastCommands;
    }
    sim.signal(SIGTERM);
    const testsupport::ChildResult logged = sim.finish(10s);
    // The bytes it received, in order, as "80 82 ...".
    std::string commands;
    std::istringstream lines(logged.out + logged.err);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("rx ")) commands += (commands.empty() ? "" : " ") + line.substr(3);
    return {r.exitStatus, r.out, r.err, commands};
}

class StartTest : public ::testing::Test {
  protected:
    TempConfigHome home;
};

// A fan that always starts at its start duty, one that starts only sometimes in a band
// above it, and one that never comes to rest.
TEST_F(StartTest, FansThatStartAlwaysSometimesOrNeverRest) {
    const Measured always =
        runAgainstSimulator(61, {"--fan", "4pin-stop", "--start-duty", "30"},
                            {"--start-test", "--tries", "3", "61", "2"}, "87 80");
    EXPECT_EQ(always.status, 0) << always.err;
    EXPECT_EQ(always.out,
              "Duty(%)\tStarts\tTries\tReports\n5\t0\t3\t\n10\t0\t3\t\n15\t0\t3\t\n20\t0\t3\t\n"
              "25\t0\t3\t\n30\t3\t3\t1\n35\t3\t3\t1\n");
    EXPECT_NE(always.err.find("Start  30% +++ 3/3\r\n"), std::string::npos) << always.err;
    EXPECT_NE(always.err.find("starts reliably from 30 %\r\n"), std::string::npos) << always.err;
    EXPECT_EQ(always.err.find("only sometimes"), std::string::npos);
    EXPECT_TRUE(always.commands.starts_with("02 80 81 80")) << always.commands;
    EXPECT_TRUE(always.commands.ends_with(" 80")) << always.commands;

    const Measured sometimes =
        runAgainstSimulator(61, {"--fan", "4pin-stop", "--start-band", "15", "--seed", "3"},
                            {"--start-test", "--tries", "8", "61", "1"});
    EXPECT_EQ(sometimes.status, 0) << sometimes.err;
    EXPECT_NE(sometimes.err.find("started only sometimes at 35 %"), std::string::npos)
        << sometimes.err;
    EXPECT_NE(sometimes.err.find("starts reliably from "), std::string::npos) << sometimes.err;

    const Measured neverRests = runAgainstSimulator(61, {}, {"--start-test", "61", "1"});
    EXPECT_EQ(neverRests.status, 1);
    EXPECT_NE(neverRests.err.find("The fan did not come to rest at 0 % within 30 reports"),
              std::string::npos)
        << neverRests.err;
}

class Hold : public ::testing::Test {
  protected:
    TempConfigHome home;
};

// A steady fan holds; one that stalls is set to 0 % at once with status 3; with
// --keep-going its recovery is counted; a drifting fan shows its drift.
TEST_F(Hold, HoldsStallsRecoversAndDrifts) {
    const Measured steady =
        runAgainstSimulator(62, {}, {"--hold", "60", "--for", "2s", "62"}, "8C 80");
    EXPECT_EQ(steady.status, 0) << steady.err;
    EXPECT_TRUE(steady.out.starts_with("Time(s)\tDuty(%)\tSpeed(rpm)\n")) << steady.out;
    EXPECT_NE(steady.err.find("No stall.\r\n"), std::string::npos) << steady.err;
    EXPECT_EQ(steady.commands, "02 8C 80");

    const Measured stalled = runAgainstSimulator(62, {"--stall-after", "1"},
                                                 {"--hold", "60", "--for", "30s", "62"}, "8C 80");
    EXPECT_EQ(stalled.status, kExitStalled) << stalled.err;
    EXPECT_NE(stalled.err.find("STALL at "), std::string::npos) << stalled.err;
    EXPECT_NE(stalled.err.find(" (0 rpm for 3 reports)\r\n"), std::string::npos) << stalled.err;
    EXPECT_EQ(stalled.commands, "02 8C 80") << "0 % after the stall";

    const Measured recovered =
        runAgainstSimulator(62, {"--stall-after", "1", "--recover-after", "0.5"},
                            {"--hold", "60", "--for", "3s", "--keep-going", "62"});
    EXPECT_EQ(recovered.status, kExitStalled) << recovered.err;
    EXPECT_NE(recovered.err.find("1 stall, 1 recovery.\r\n"), std::string::npos) << recovered.err;

    const Measured drifting = runAgainstSimulator(62, {"--drift", "-36000", "--noise", "0"},
                                                  {"--hold", "100", "--for", "3s", "62"});
    EXPECT_EQ(drifting.status, 0) << drifting.err;
    const std::size_t at = drifting.err.find("drift ");
    ASSERT_NE(at, std::string::npos) << drifting.err;
    const double drift = std::stod(drifting.err.substr(at + 6));
    EXPECT_LT(drift, -20000) << drifting.err;  // -36000 rpm an hour, in counts of 30 rpm
}

// A table that cannot be written (a full disk) ends either run with the write error and
// status 1, never as a success, and the fan at 0 %.
TEST_F(Hold, AFullDiskEndsTheRunWithAWriteError) {
    const std::pair<const char*, std::vector<std::string>> runs[] = {
        {"hold", {"--hold", "60", "--for", "30s", "63"}},
        {"start test", {"--start-test", "63", "1"}},
    };
    for (const auto& [what, args] : runs) {
        SCOPED_TRACE(what);
        ChildProcess sim(programPath("fantester-sim"), {"--com", "63", "--interval", "20", "--fan",
                                                        "4pin-stop", "--log-commands"});
        ASSERT_TRUE(sim.waitForOutput("fantester-sim: COM63 is /dev/pts/", 5s));
        std::vector<std::string> shell{"-c", "exec \"$0\" \"$@\" >/dev/full",
                                       programPath("Dutyramp")};
        shell.insert(shell.end(), args.begin(), args.end());
        ChildProcess child("/bin/sh", shell);
        const testsupport::ChildResult r = child.finish(60s);
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_NE(r.err.find("write error: No space left on device"), std::string::npos) << r.err;
        EXPECT_TRUE(sim.waitForOutput("rx 80\n", 10s));
        sim.signal(SIGTERM);
        sim.finish(10s);
    }
}

}  // namespace
}  // namespace fanbench::sweep
