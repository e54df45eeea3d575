/*
 * Checks the report log from the time stamp up: isoLocalTime under several TZ rules, the
 * tab-separated line logLine builds, and how ReportLog::open creates, appends to or refuses a
 * file. It also checks that a stalled disk delays neither add nor destruction. Dutyramp is run
 * with --log against a pseudo-terminal tester, including a case where a tmpfs fills mid-sweep.
 */
#include "reportlog/report_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "child_process.h"
#include "protocol/report.h"
#include "pty_tester.h"
#include "scratch_folder.h"

namespace fanbench::reportlog {
namespace {

using namespace testsupport;
namespace fs = std::filesystem;

// Sets TZ for the object's lifetime.
class TimeZone {
  public:
    explicit TimeZone(const char* tz) {
        // The old value is kept so the destructor can put it back; an unset TZ stays unset
        // afterwards.
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // Both directions call tzset, since local time conversions otherwise keep the rules they last
    // loaded.
    ~TimeZone() {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    std::optional<std::string> saved_;
};

// Builds the instant from UTC fields with timegm, so the test's own TZ has no effect; milliseconds
// are added afterwards because time_t holds whole seconds.
std::chrono::system_clock::time_point utc(int year, int month, int day, int h, int m, int s,
                                          int ms) {
    std::tm t{};
    t.tm_year = year - 1900, t.tm_mon = month - 1, t.tm_mday = day;
    t.tm_hour = h, t.tm_min = m, t.tm_sec = s;
    return std::chrono::system_clock::from_time_t(::timegm(&t)) + std::chrono::milliseconds(ms);
}

// The cases cover a zero offset, CET in winter (+01:00) and in summer (+02:00), and two that
// change the date: 02:30 UTC on 1 January 2027 is 21:30 on 31 December at -05:00, and 20:00 UTC is
// 01:30 the next day at +05:30.
TEST(ReportLog, LocalTimeCarriesMillisecondsAndTheUtcOffset) {
    const struct {
        const char* tz;
        std::chrono::system_clock::time_point when;
        const char* text;
    } cases[] = {
        {"UTC0", utc(2026, 12, 12, 17, 52, 12, 345), "2026-12-12T17:52:12.345+00:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2026, 12, 12, 17, 0, 0, 7),
         "2026-12-12T18:00:00.007+01:00"},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2026, 7, 1, 12, 0, 0, 0),
         "2026-07-01T14:00:00.000+02:00"},
        {"EST5EDT,M3.2.0,M11.1.0", utc(2027, 1, 1, 2, 30, 0, 999), "2026-12-31T21:30:00.999-05:00"},
        {"<+0530>-5:30", utc(2026, 12, 31, 20, 0, 0, 0), "2027-01-01T01:30:00.000+05:30"},
    };
    for (const auto& c : cases) {
        TimeZone zone(c.tz);
        EXPECT_EQ(isoLocalTime(c.when), c.text) << c.tz;
    }
}

TEST(ReportLog, ALineHoldsComTypeDutyRpmAndTheRawBytes) {
    TimeZone zone("UTC0");
    const protocol::ReportFrame frame = protocol::encodeReport({2, 10, 51});  // 50 %, 1530 rpm
    // Fields: time, COM 7, frame type 2, duty 10 shown as 50 (times 5), 51 shown as 1530 rpm
    // (times 30), then all 14 frame bytes in hex.
    EXPECT_EQ(logLine(utc(2026, 12, 12, 0, 0, 0, 0), 7, frame),
              "2026-12-12T00:00:00.000+00:00\t7\t2\t50\t1530\t"
              "02 0A 00 00 00 00 00 00 00 00 00 00 05 01");
}

class ReportLogFile : public ::testing::Test {
  protected:
    // Reads the file back line by line; a file that cannot be opened gives an empty vector.
    static std::vector<std::string> lines(const fs::path& path) {
        std::ifstream in(path);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    testsupport::ScratchFolder scratch{"fanbench-report-log"};
    const fs::path dir = scratch.path();
};

TEST_F(ReportLogFile, TheHeaderComesOnceAndLinesAreAppended) {
    const fs::path path = dir / "fan.log";
    // Two opens of the same path: the first writes the header, the second finds it and only
    // appends, so three lines result. Runs 0 and 1 become duty 0 and 5, and 20 becomes 600 rpm.
    for (int run = 0; run < 2; ++run) {
        auto opened = ReportLog::open(path.string());
        ASSERT_TRUE(opened) << opened.failure().describe();
        opened.value()->add(3, protocol::encodeReport({2, static_cast<std::uint8_t>(run), 20}));
    }
    const auto got = lines(path);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], kLogHeader);
    EXPECT_NE(got[1].find("\t3\t2\t0\t600\t"), std::string::npos) << got[1];
    EXPECT_NE(got[2].find("\t3\t2\t5\t600\t"), std::string::npos) << got[2];

    const auto missing = ReportLog::open((dir / "no-such-folder" / "fan.log").string());
    ASSERT_FALSE(missing);
    // The failure message joins the path with the system's text for the error, and the error code
    // is also kept on its own.
    EXPECT_EQ(missing.failure().describe(), "cannot open the log " +
                                                (dir / "no-such-folder" / "fan.log").string() +
                                                ": No such file or directory");
    EXPECT_EQ(missing.failure().code, std::errc::no_such_file_or_directory);
    EXPECT_FALSE(ReportLog::open(dir.string()));  // a folder
    // A FIFO nobody reads is refused at once, not waited for.
    const fs::path fifo = dir / "fifo";
    // Nothing opens the read end, so the open below must fail at once instead of blocking; the
    // expected reason is the system's text for that case.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto unread = ReportLog::open(fifo.string());
    ASSERT_FALSE(unread);
    EXPECT_NE(unread.failure().reason.find("No such device or address"), std::string::npos);
}

TEST_F(ReportLogFile, ALineCutShortStaysALineOfItsOwn) {
    const fs::path path = dir / "fan.log";
    {
        std::ofstream(path) << kLogHeader << "\n2026-01-01T00:00:00.000+00:00\t3\t2";  // disk full
    }
    for (int run = 0; run < 2; ++run) {  // the second run finds a whole last line
        auto opened = ReportLog::open(path.string());
        ASSERT_TRUE(opened) << opened.failure().describe();
        opened.value()->add(3, protocol::encodeReport({2, 4, 20}));
    }
    const auto got = lines(path);
    // The result is the header, the cut line untouched, then one whole line per run; each new line
    // has six fields, so five tabs.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[1], "2026-01-01T00:00:00.000+00:00\t3\t2");
    for (const std::size_t i : {2u, 3u}) {
        EXPECT_EQ(std::count(got[i].begin(), got[i].end(), '\t'), 5) << got[i];
        EXPECT_NE(got[i].find("\t3\t2\t20\t600\t"), std::string::npos) << got[i];
    }
}

TEST_F(ReportLogFile, ADiskThatTakesNothingDelaysNeitherReportsNorTheEnd) {
    // A FIFO whose buffer is full stands for a disk that has stopped.
    const fs::path fifo = dir / "stalled";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A non-blocking reader is opened first so the log's open finds a reader and succeeds; nothing
    // ever reads from it.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    auto opened = ReportLog::open(fifo.string());  // the header still goes in
    ASSERT_TRUE(opened) << opened.failure().describe();
    std::unique_ptr<ReportLog> log = opened.take();
    const int filler = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    const std::vector<char> block(4096, 'x');
    // Writes until the pipe buffer is full and write fails with EAGAIN, so no further write by the
    // log can proceed.
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) log->add(1, protocol::encodeReport({2, 0, 20}));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "adding never waits for the disk";
    // Destroying the log must return within a bounded time, although its queued lines can never be
    // written.
    log.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the end waits a bounded time";
    ::close(filler);
    ::close(reader);  // the abandoned writer fails now and closes its end
}

TEST_F(ReportLogFile, AFileThatCannotTakeTheHeaderIsRefusedAtOpen) {
    // /dev/full fails every write: the header at open already.
    const auto full = ReportLog::open("/dev/full");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.failure().describe(), "cannot write the log /dev/full: No space left on device");
}

// Dutyramp with --log against a tester on a pseudo-terminal.
class DutyrampLog : public ReportLogFile {
  protected:
    TempConfigHome home;
};

TEST_F(DutyrampLog, EveryAcceptedReportIsLoggedAndRejectedFramesAreNot) {
    PtyTester tester;
    tester.linkAs(3);
    const fs::path path = dir / "sweep.log";
    ChildProcess child(programPath("Dutyramp"), {"--log", path.string(), "3", "1"});
    Bytes received;
    for (int duty = 0; duty <= 20; ++duty) {
        // The first step waits for two commands and each later step for one; an empty result fails
        // the test at that step.
        const Bytes command = tester.receive(duty == 0 ? 2 : 1);
        ASSERT_FALSE(command.empty()) << duty;
        if (duty % 2 == 0) {
            protocol::ReportFrame bad = protocol::encodeReport({2, 9, 999});
            bad[8] = 0x0C;  // a bad tach digit: rejected, so not logged
            tester.send(bad);
        }
        tester.sendReport({2, static_cast<std::uint8_t>(duty), 20u + static_cast<unsigned>(duty)});
    }
    const ChildResult r = child.finish(20s);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    const auto got = lines(path);
    // The header plus one line per good report for duties 0 through 20; the 11 bad frames add
    // none.
    ASSERT_EQ(got.size(), 22u);
    EXPECT_EQ(got[0], kLogHeader);
    for (int duty = 0; duty <= 20; ++duty) {
        std::istringstream fields(got[static_cast<std::size_t>(duty) + 1]);
        std::string time, com, type, percent, rpm;
        std::getline(fields, time, '\t');
        // The time is cut at its tab; the remaining fields are read with >>, which treats tabs as
        // separators.
        fields >> com >> type >> percent >> rpm;
        EXPECT_EQ(com, "3");
        EXPECT_EQ(type, "2");
        EXPECT_EQ(percent, std::to_string(duty * 5));
        EXPECT_EQ(rpm, std::to_string((20 + duty) * 30));
        // A stamp such as 2026-12-12T17:52:12.345+00:00 has 29 characters.
        EXPECT_EQ(time.size(), 29u) << time;
    }
}

TEST_F(DutyrampLog, ALogThatCannotBeOpenedStopsItBeforeThePortIsTouched) {
    PtyTester tester;
    tester.linkAs(3);
    ChildProcess child(programPath("Dutyramp"),
                       {"--log", (dir / "missing" / "x.log").string(), "3", "1"});
    const ChildResult r = child.finish(10s);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("cannot open the log"), std::string::npos) << r.err;
    EXPECT_TRUE(tester.drain().empty()) << "nothing was sent";
}

TEST_F(DutyrampLog, AFullDiskMidSweepIsSaidOnceAndTheSweepGoesOn) {
    // A 16 KiB tmpfs in a mount namespace of the run's own, three of its four pages
    // taken: room for the header and some 45 lines, not for the sweep's 63 reports.
    if (std::system("unshare -rm true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace";
    const fs::path mountPoint = dir / "small";
    fs::create_directories(mountPoint);
    PtyTester tester;
    tester.linkAs(3);
    // The shell, inside the namespace, mounts the small tmpfs and fills 12288 bytes of it. It then
    // replaces itself with Dutyramp, so the exit status and output are Dutyramp's.
    const std::string script =
        "mount -t tmpfs -o size=16k tmpfs '" + mountPoint.string() +
        "' && head -c 12288 /dev/zero > '" + (mountPoint / "filler").string() + "' && exec '" +
        programPath("Dutyramp") + "' --log '" + (mountPoint / "sweep.log").string() + "' 3 3";
    ChildProcess child("/usr/bin/unshare", {"-rm", "sh", "-c", script});
    for (int duty = 0; duty <= 20; ++duty) {
        ASSERT_FALSE(tester.receive(duty == 0 ? 2 : 1).empty()) << duty;
        // Three reports per step makes 63 in all, more than the space left can hold.
        for (int i = 0; i < 3; ++i) tester.sendReport({2, static_cast<std::uint8_t>(duty), 20});
    }
    const ChildResult r = child.finish(30s);
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    std::size_t said = 0;
    // Each match moves the search one byte on, so every occurrence is counted exactly once; the
    // write error must be reported only once.
    for (std::size_t p = 0; (p = r.err.find("write error on the log", p)) != std::string::npos; ++p)
        ++said;
    EXPECT_EQ(said, 1u) << r.err;
    EXPECT_NE(r.err.find("No space left on device"), std::string::npos);
    std::size_t rows = 0;
    // Standard output must still have all 22 lines although logging failed.
    for (char c : r.out) rows += c == '\n';
    EXPECT_EQ(rows, 22u) << "the table is whole";
}

}  // namespace
}  // namespace fanbench::reportlog
