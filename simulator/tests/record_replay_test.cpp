// The capture format, the tap in front of a tester, and replays of the kept captures.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "child_process.h"
#include "pty_tester.h"
#include "scratch_folder.h"
#include "seriallink/serial_native_posix.h"
#include "seriallink/serial_port.h"
#include "simulator/capture.h"
#include "simulator/replay.h"

namespace fanbench::simulator {
namespace {

using namespace testsupport;
namespace fs = std::filesystem;
using Kind = CaptureEvent::Kind;

// Wraps the text in a stream for parseCapture; an empty optional means failure, with the reason
// left in error.
std::optional<std::vector<CaptureEvent>> parse(const std::string& text, std::string& error) {
    std::istringstream in(text);
    return parseCapture(in, error);
}

TEST(Capture, EventsSurviveTheirOwnFormatAndBadLinesAreNamed) {
    const std::vector<CaptureEvent> events = {
        {Kind::ToHost, 0.5, {0xFD, 0x00, 0xFE}, 0},
        {Kind::Open, 12.25, {}, 0},
        {Kind::ToTester, 12.5, {0x02, 0x80}, 0},
        {Kind::Close, 1000, {}, 0},
    };
    std::string text = kCaptureHeader;
    for (const CaptureEvent& e : events) text += formatCaptureEvent(e);
    // Times are written with three decimals, and ToTester is written as ">" followed by the bytes
    // as two hex digits each.
    EXPECT_NE(text.find("\n12.500 > 02 80\n"), std::string::npos) << text;
    std::string error;
    const auto back = parse(text, error);
    ASSERT_TRUE(back) << error;
    ASSERT_EQ(back->size(), events.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ((*back)[i].kind, events[i].kind);
        EXPECT_DOUBLE_EQ((*back)[i].ms, events[i].ms);
        EXPECT_EQ((*back)[i].bytes, events[i].bytes);
        EXPECT_EQ((*back)[i].line, static_cast<int>(i) + 2);
    }

    const std::pair<std::string, std::string> bad[] = {
        {"x < 00\n", "1: expected a time in milliseconds, got \"x\""},
        {"5 <\n", "1: no bytes after \"<\""},
        {"inf < 00\n", "1: expected a time in milliseconds, got \"inf\""},
        {"1e300 < 00\n", "1: expected a time in milliseconds, got \"1e300\""},
        {"5 < 0\n", "1: expected a byte as two hex digits, got \"0\""},
        {"5 < GG\n", "1: expected a byte as two hex digits, got \"GG\""},
        {"5 = 00\n", "1: expected >, <, open or close after the time, got \"=\""},
        {"5 open 00\n", "1: nothing may follow \"open\""},
        {"# fine\n9 < 00\n5 < 00\n", "3: time goes backwards"},
    };
    // The same error string is reused for every input; each failed parse must overwrite it with
    // that input's own message.
    for (const auto& [input, message] : bad) {
        EXPECT_FALSE(parse(input, error)) << input;
        EXPECT_EQ(error, message);
    }
}

TEST(Capture, AReplayPlaysTheFirstHostSessionFromItsOpening) {
    std::string error;
    // The byte at 10 comes before any open and the byte at 400 after the close, so neither belongs
    // to the session the plan keeps.
    const auto events = parse(
        "10 < 01\n"  // before any host: it went to nobody
        "100 open\n"
        "101 > 02 80\n"
        "150 < 03\n"
        "160 > 81\n"
        "300 close\n"
        "400 < 04\n",
        error);
    ASSERT_TRUE(events) << error;
    const ReplayPlan plan = planReplay(*events);
    ASSERT_EQ(plan.toHost.size(), 1u);
    EXPECT_DOUBLE_EQ(plan.toHost[0].ms, 50);
    EXPECT_EQ(plan.toHost[0].bytes, (Bytes{0x03}));
    EXPECT_EQ(plan.fromHost, (Bytes{0x02, 0x80, 0x81}));
    EXPECT_EQ(plan.fromHostLines, (std::vector<int>{3, 3, 5}));
    EXPECT_DOUBLE_EQ(plan.lengthMs, 200);
}

class RecordReplay : public ::testing::Test {
  protected:
    // Prepends --com N to the given arguments, so callers pass only the mode options.
    ChildProcess sim(std::vector<std::string> args, int com) {
        args.insert(args.begin(), {"--com", std::to_string(com)});
        return ChildProcess(programPath("fantester-sim"), args);
    }

    TempConfigHome home;
    // Captures are written under this folder; the fixture keeps it for the whole test.
    testsupport::ScratchFolder scratch{"fanbench-record-replay"};
    const fs::path dir = scratch.path();
};

// Every value 0 to 255 in order, so a dropped, altered or reordered byte, control bytes included,
// shows up as a mismatch.
Bytes allByteValues() {
    Bytes b;
    for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i));
    return b;
}

// Polls in 50 ms slices until at least count bytes have arrived or the limit passes. It can return
// more than count, since each read takes up to 512 bytes, or fewer on timeout.
Bytes readAtLeast(int fd, std::size_t count, std::chrono::milliseconds limit) {
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{fd, POLLIN, 0};
        // Nothing ready, or poll failed: go back round and recheck the deadline instead of
        // reading.
        if (::poll(&pfd, 1, 50) <= 0) continue;
        std::uint8_t buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

TEST_F(RecordReplay, TheTapForwardsEveryByteValueBothWaysAndRecordsThem) {
    // tester.slavePath() is the device the tap is told to forward to, and the test reads and
    // writes the far end of it directly.
    PtyTester tester;  // the real tester's line, as the tap sees it
    const std::string capture = (dir / "session.cap").string();
    ChildProcess tap = sim({"--tap", tester.slavePath(), "--record", capture}, 5);
    ASSERT_TRUE(tap.waitForOutput("COM5 is /dev/pts/", 5s));

    seriallink::SerialPort host;
    ASSERT_TRUE(host.open(5, 9600, seriallink::PortSharing::Exclusive));
    // Gives the tap time to see the host open before any bytes flow, so the capture's Open comes
    // before the data.
    std::this_thread::sleep_for(100ms);  // the tap notices the host
    ASSERT_TRUE(host.write(allByteValues()).ok());
    EXPECT_EQ(tester.receive(256), allByteValues());
    tester.send(allByteValues());
    EXPECT_EQ(readAtLeast(host.native().fd, 256, 3s), allByteValues());
    host.close();
    // Lets the tap notice the host closing and record Close before SIGTERM ends it.
    std::this_thread::sleep_for(100ms);
    tap.signal(SIGTERM);
    EXPECT_EQ(tap.finish(5s).exitStatus, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(home.portMapDir() + "/com5")));

    std::ifstream in(capture);
    std::string error;
    const auto events = parseCapture(in, error);
    ASSERT_TRUE(events) << error;
    // Bytes are joined per direction, because the tap may split a direction's bytes over several
    // events.
    Bytes toTester, toHost;
    std::vector<Kind> sessions;
    for (const CaptureEvent& e : *events) {
        if (e.kind == Kind::ToTester)
            toTester.insert(toTester.end(), e.bytes.begin(), e.bytes.end());
        if (e.kind == Kind::ToHost) toHost.insert(toHost.end(), e.bytes.begin(), e.bytes.end());
        if (e.kind == Kind::Open || e.kind == Kind::Close) sessions.push_back(e.kind);
    }
    EXPECT_EQ(toTester, allByteValues());
    EXPECT_EQ(toHost, allByteValues());
    // One host open and close makes exactly one session: one Open and then one Close.
    EXPECT_EQ(sessions, (std::vector<Kind>{Kind::Open, Kind::Close}));

    // A capture is never written over a file, which keeps its bytes.
    const auto before = fs::file_size(capture);
    // Same capture path, which now exists: the second tap must refuse with status 1 and leave the
    // file at its earlier size.
    ChildProcess again = sim({"--tap", tester.slavePath(), "--record", capture}, 5);
    const ChildResult refused = again.finish(5s);
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.err.find("a capture never replaces a file"), std::string::npos)
        << refused.err;
    EXPECT_EQ(fs::file_size(capture), before);
}

struct CaptureCase {
    const char* capture;
    std::vector<std::string> options;  // Dutyramp's, before the COM number
    const char* waitSec;
    // The file holding Dutyramp's expected standard output for this replay.
    const char* table;
};
// Lets the test framework print a case by its capture file name.
std::ostream& operator<<(std::ostream& os, const CaptureCase& c) {
    return os << c.capture;
}

class KeptCaptures : public RecordReplay, public ::testing::WithParamInterface<CaptureCase> {};

// Reads the whole file in binary, so the comparison is exact down to line ends.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_P(KeptCaptures, ReplayedToDutyrampGiveTheRecordedTableAndCommands) {
    const CaptureCase& c = GetParam();
    const std::string folder = FANBENCH_CAPTURES_DIR;
    ChildProcess replay =
        sim({"--replay", folder + "/" + c.capture, "--expect", "--speed", "4"}, 13);
    ASSERT_TRUE(replay.waitForOutput("COM13 is /dev/pts/", 5s));
    std::vector<std::string> args = c.options;
    // Dutyramp takes its options, then the COM number, then WaitSec, as its usage line shows.
    args.insert(args.end(), {"13", c.waitSec});
    ChildProcess dutyramp(programPath("Dutyramp"), args);
    const ChildResult swept = dutyramp.finish(60s);
    EXPECT_EQ(swept.exitStatus, 0) << swept.err;
    // The faults capture must yield the same table as the plain one.
    EXPECT_EQ(swept.out, readFile(folder + "/" + c.table));
    const ChildResult played = replay.finish(10s);
    EXPECT_EQ(played.exitStatus, 0) << played.err;
}

INSTANTIATE_TEST_SUITE_P(
    Captures, KeptCaptures,
    ::testing::Values(CaptureCase{"plain-wait1.cap", {}, "1", "plain-wait1.tsv"},
                      CaptureCase{"faults-wait1.cap", {}, "1", "plain-wait1.tsv"},
                      CaptureCase{"updown-stats-wait2.cap",
                                  {"--updown", "--stats"},
                                  "2",
                                  "updown-stats-wait2.tsv"}),
    [](const auto& row) {
        std::string name = row.param.capture;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

TEST_F(RecordReplay, ExpectNamesTheFirstByteThatDiffers) {
    const std::string capture = (dir / "short.cap").string();
    // The host sends 02 80 at 1 ms, the tester answers with a 16-byte report at 50 ms, and the
    // host sends 81 at 60 ms.
    std::ofstream(capture)
        << "0 open\n1 > 02 80\n50 < FD 02 00 00 00 00 00 00 00 00 00 00 00 02 00 FE\n"
           "60 > 81\n100 close\n";
    ChildProcess replay = sim({"--replay", capture, "--expect"}, 14);
    ASSERT_TRUE(replay.waitForOutput("COM14 is /dev/pts/", 5s));
    seriallink::SerialPort host;
    ASSERT_TRUE(host.open(14, 9600, seriallink::PortSharing::Exclusive));
    // The first byte matches the recording, so the mismatch is the second: 82 where the recording
    // has 80.
    const Bytes wrong = {0x02, 0x82};
    ASSERT_TRUE(host.write(wrong).ok());
    const ChildResult r = replay.finish(10s);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("the host's byte 2 is 82, the recording has 80 (capture line 2)"),
              std::string::npos)
        << r.err;
    // The replay logs the host's bytes on standard output in capture format, so the wrong bytes
    // can still be found.
    EXPECT_NE(r.out.find(" > 02 82\n"), std::string::npos) << "what the host sent is logged";
}

TEST_F(RecordReplay, ExpectFailsWhenTheHostStopsShortOfTheRecording) {
    // --host-wait 1000 bounds how long the replay waits for the host's next byte before it fails.
    ChildProcess replay = sim({"--replay", std::string(FANBENCH_CAPTURES_DIR) + "/plain-wait1.cap",
                               "--expect", "--speed", "8", "--host-wait", "1000"},
                              15);
    ASSERT_TRUE(replay.waitForOutput("COM15 is /dev/pts/", 5s));
    // Two reports a step instead of the recorded one: half the commands.
    ChildProcess dutyramp(programPath("Dutyramp"), {"15", "2"});
    const ChildResult r = replay.finish(20s);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("recorded bytes; the next would be"), std::string::npos) << r.err;
    // Only reaps Dutyramp; its status is not what this test checks.
    dutyramp.finish(10s);
}

// The replay keeps cause and effect: a report the recording has after a host byte goes
// out only after the host sent it, at the recorded gap; a host that never sends it ends
// the replay after the stated wait, and --expect names the missing byte.
TEST_F(RecordReplay, ATesterChunkWaitsForTheHostByteBeforeIt) {
    const std::string capture = (dir / "cause.cap").string();
    // The host's 81 at 60 ms comes before the second report at 90 ms, so that report must wait for
    // 81 and then follow it by the recorded 30 ms.
    std::ofstream(capture) << "0 open\n1 > 02 80\n"
                              "50 < FD 02 00 00 00 00 00 00 00 00 00 00 00 02 00 FE\n"
                              "60 > 81\n"
                              "90 < FD 02 01 00 00 00 00 00 00 00 00 00 00 02 00 FE\n"
                              "400 close\n";
    ChildProcess replay = sim({"--replay", capture, "--expect", "--host-wait", "1500"}, 16);
    ASSERT_TRUE(replay.waitForOutput("COM16 is /dev/pts/", 5s));
    seriallink::SerialPort host;
    ASSERT_TRUE(host.open(16, 9600, seriallink::PortSharing::Exclusive));
    const Bytes first = {0x02, 0x80};
    ASSERT_TRUE(host.write(first).ok());
    const int fd = host.native().fd;
    // Sixteen bytes is one whole report, here the answer to 02 80.
    EXPECT_EQ(readAtLeast(fd, 16, 2s).size(), 16u);  // the answer to 02 80
    // Long past the recorded 90 ms: the second report waits for 81.
    EXPECT_TRUE(readAtLeast(fd, 1, 700ms).empty());
    const auto sent = std::chrono::steady_clock::now();
    const Bytes second = {0x81};
    ASSERT_TRUE(host.write(second).ok());
    EXPECT_EQ(readAtLeast(fd, 16, 2s).size(), 16u);
    // 25 ms leaves 5 ms of timer slack below the recorded 30 ms gap.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 25ms) << "at the recorded 30 ms gap";
    host.close();
    EXPECT_EQ(replay.finish(5s).exitStatus, 0);

    // A host that stops sending: the replay waits the stated time, then names what is
    // missing.
    ChildProcess waiting = sim({"--replay", capture, "--expect", "--host-wait", "1000"}, 17);
    ASSERT_TRUE(waiting.waitForOutput("COM17 is /dev/pts/", 5s));
    seriallink::SerialPort quiet;
    ASSERT_TRUE(quiet.open(17, 9600, seriallink::PortSharing::Exclusive));
    ASSERT_TRUE(quiet.write(first).ok());
    const auto start = std::chrono::steady_clock::now();
    const ChildResult r = waiting.finish(15s);
    // Checked against 900 ms instead of 1000, to leave room for timer slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("the host sent 2 of the 3 recorded bytes; the next would be 81 "
                         "(capture line 4)"),
              std::string::npos)
        << r.err;
}

TEST_F(RecordReplay, OnlyARegularFileOfBoundedSizeIsReplayed) {
    // A character device and a folder are both refused with the same message that names the path.
    for (const std::string& path : {std::string("/dev/zero"), dir.string()}) {
        ChildProcess replay = sim({"--replay", path}, 18);
        const ChildResult r = replay.finish(5s);
        EXPECT_EQ(r.exitStatus, 1) << path;
        EXPECT_NE(r.err.find(path + " is not a capture: give --replay a file written by --record"),
                  std::string::npos)
            << r.err;
    }
}

TEST_F(RecordReplay, ARefusedTapLeavesNoCaptureBehind) {
    PtyTester tester;
    // A plain simulator takes COM19 first, so the tap below is refused.
    ChildProcess serving = sim({}, 19);
    ASSERT_TRUE(serving.waitForOutput("COM19 is /dev/pts/", 5s));
    const std::string capture = (dir / "refused.cap").string();
    ChildProcess tap = sim({"--tap", tester.slavePath(), "--record", capture}, 19);
    const ChildResult r = tap.finish(5s);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("served by another fantester-sim"), std::string::npos) << r.err;
    // The refused tap must not leave even an empty capture file behind.
    EXPECT_FALSE(fs::exists(capture));
}

TEST_F(RecordReplay, ClosedStandardStreamsNeverReachTheLine) {
    // The sh wrapper closes descriptors 1 and 2 before exec, so the simulator starts with no
    // standard output or error; "$0" is the program path passed after the script.
    ChildProcess closed("/bin/sh", {"-c", "exec \"$0\" --com 20 --interval 20 >&- 2>&-",
                                    programPath("fantester-sim")});
    const std::string link = home.portMapDir() + "/com20";
    // With standard output closed there is no announcement to wait for, so the test polls for the
    // link instead: up to 250 × 20 ms, which is 5 s.
    for (int i = 0; i < 250 && !fs::exists(link); ++i) std::this_thread::sleep_for(20ms);
    seriallink::SerialPort host;
    ASSERT_TRUE(host.open(20, 9600, seriallink::PortSharing::Exclusive));
    // At least 64 bytes, which is four reports, before the framing check.
    const Bytes got = readAtLeast(host.native().fd, 64, 3s);
    // Every report is 16 bytes from FD to FE, so any other text on the line would break the length
    // or the framing checked below.
    ASSERT_EQ(got.size() % 16, 0u);
    for (std::size_t i = 0; i < got.size(); i += 16) {
        EXPECT_EQ(got[i], 0xFD) << "only reports on the line";
        EXPECT_EQ(got[i + 15], 0xFE);
    }
    host.close();
    closed.signal(SIGTERM);
}

}  // namespace
}  // namespace fanbench::simulator
