/*
 * Tests SerialPort on POSIX through pseudo-terminals linked into a temporary port map as COM n.
 * The tests cover open failures and how they are worded, the raw 8N1 line settings that open
 * applies, writes that pass every byte value unchanged, lock-based sharing between two opens, and
 * write timeouts. Each test gets a fresh TempConfigHome, so port numbers resolve through its map
 * directory. ScriptedWrites replaces write in the posix call table to force short, interrupted,
 * busy and failing writes, and its TearDown restores the system calls.
 */
#include "seriallink/serial_port.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "pty_tester.h"
#include "seriallink/posix_calls.h"

namespace fanbench::seriallink {
namespace {

using namespace testsupport;
using Clock = std::chrono::steady_clock;

class SerialPortTest : public ::testing::Test {
  protected:
    TempConfigHome home;
};

// Port 0 fails before any device is looked up, so the target is empty and describe leaves it out,
// giving "cannot open: no such port number".
TEST_F(SerialPortTest, OpenFailsWithoutTouchingTheSystemForNumbersBelowOne) {
    SerialPort port;
    const Outcome opened = port.open(0, 9600, PortSharing::Shared);
    ASSERT_FALSE(opened);
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(opened.failure().target.empty());
    EXPECT_EQ(opened.failure().describe(), "cannot open: no such port number");
}

// com7 dangles, com8 leads to a plain file and com9 to /dev/null, which is a device but not a tty.
// Both 8 and 9 must give "not a serial port", and the same port object stays closed through every
// failed open.
TEST_F(SerialPortTest, OpenFailureNamesTheDeviceAndTheReason) {
    std::filesystem::create_directories(home.portMapDir());
    std::filesystem::create_symlink("/dev/fanbench-missing", home.portMapDir() + "/com7");
    std::ofstream(home.path() + "/plain-file") << "not a tty";
    std::filesystem::create_symlink(home.path() + "/plain-file", home.portMapDir() + "/com8");
    std::filesystem::create_symlink("/dev/null", home.portMapDir() + "/com9");

    SerialPort port;
    const Outcome missing = port.open(7, 9600, PortSharing::Shared);
    ASSERT_FALSE(missing);
    // A link to a device that is gone names where it points: that is what is missing.
    EXPECT_EQ(missing.failure().target, "com7 -> /dev/fanbench-missing");
    EXPECT_EQ(missing.failure().reason, "No such file or directory");
    EXPECT_EQ(missing.failure().code, std::errc::no_such_file_or_directory);

    for (int com : {8, 9}) {
        const Outcome opened = port.open(com, 9600, PortSharing::Shared);
        ASSERT_FALSE(opened) << com;
        EXPECT_EQ(opened.failure().reason, "not a serial port") << com;
    }
    EXPECT_FALSE(port.isOpen());
    port.close();  // harmless when closed
    EXPECT_FALSE(port.isOpen());
}

// A 5000-character XDG_CONFIG_HOME makes the map lookup fail with ENAMETOOLONG. Port 5 would
// otherwise fall back to /dev/ttyS4 (n − 1), so this checks that the lookup error is reported
// instead.
TEST_F(SerialPortTest, AnEntryThatCannotBeLookedUpIsNotReplacedByAnotherDevice) {
    // The entry's name is too long to look up: that is said, and /dev/ttyS4, which on a
    // PC with such a port drives another device, is not opened instead.
    const std::string longName(5000, 'x');
    ::setenv("XDG_CONFIG_HOME", (home.path() + "/" + longName).c_str(), 1);
    SerialPort port;
    const Outcome opened = port.open(5, 9600, PortSharing::Shared);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.failure().reason, "File name too long");
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
}

// The child starts a new session and opens the pty slave, which makes it the controlling terminal;
// it exits with 3 if that did not happen. Exit code 0 means the open was refused with the expected
// message, and _exit keeps the child from running the parent's atexit and test cleanup.
TEST_F(SerialPortTest, TheProgramsOwnTerminalIsRefused) {
    PtyTester tester(PtyTester::Line::Cooked);
    tester.linkAs(6);
    const pid_t child = ::fork();
    if (child == 0) {
        // A session whose controlling terminal is the pty, as a shell's would be.
        ::setsid();
        const int fd = ::open(tester.slavePath().c_str(), O_RDWR);
        if (fd < 0 || ::tcgetsid(fd) != ::getsid(0)) ::_exit(3);
        SerialPort port;
        const Outcome opened = port.open(6, 9600, PortSharing::Shared);
        const bool said = !opened && opened.failure().reason.find(
                                         "the terminal the program runs in") != std::string::npos;
        ::_exit(said ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// On a cooked pty, open must turn off canonical mode, echo, signals, flow control and newline
// translation, and set 8 bits with no parity and one stop bit, with CLOCAL and CREAD on. VMIN 1
// and VTIME 0 make a read block until at least one byte is in.
TEST_F(SerialPortTest, MakesACookedLineRawAt9600Baud8N1) {
    PtyTester tester(PtyTester::Line::Cooked);
    tester.linkAs(2);
    SerialPort port;
    ASSERT_TRUE(port.open(2, 9600, PortSharing::Shared));
    termios tio{};
    ASSERT_EQ(::tcgetattr(tester.slaveFd(), &tio), 0);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP | INPCK), 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_cflag & (CSIZE | PARENB | CSTOPB), static_cast<tcflag_t>(CS8));
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    EXPECT_NE(tio.c_cflag & CREAD, 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 1);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B9600));
}

TEST_F(SerialPortTest, EveryByteValueLeavesUnchanged) {
    PtyTester tester(PtyTester::Line::Cooked);
    tester.linkAs(2);
    SerialPort port;
    ASSERT_TRUE(port.open(2, 9600, PortSharing::Shared));
    // Writes the values 0 to 255 in order. The tester must read exactly those, and an empty 50 ms
    // drain shows that nothing was echoed or added, such as a carriage return.
    Bytes all(256);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_TRUE(port.write(all).ok());
    EXPECT_EQ(tester.receive(256), all);
    EXPECT_TRUE(tester.drain(50ms).empty()) << "nothing echoed or added";
}

// One row of the sharing table: how each of the two ports opens and whether the second open may
// succeed.
struct SharingCase {
    const char* name;
    PortSharing first;
    PortSharing second;
    bool secondOpens;
};

std::ostream& operator<<(std::ostream& os, const SharingCase& c) {
    return os << c.name;
}

class SharingTable : public SerialPortTest, public ::testing::WithParamInterface<SharingCase> {};

// Of the four rows only shared after shared opens. Reopening after both closes shows that the lock
// is released by close.
TEST_P(SharingTable, LocksDecideWhoMayOpen) {
    PtyTester tester;
    tester.linkAs(4);
    SerialPort first;
    SerialPort second;
    ASSERT_TRUE(first.open(4, 9600, GetParam().first));
    const Outcome opened = second.open(4, 9600, GetParam().second);
    EXPECT_EQ(opened.ok(), GetParam().secondOpens);
    if (!GetParam().secondOpens && !opened) {
        EXPECT_EQ(opened.failure().reason, "in use by another program (close it, then try again)");
    }
    first.close();
    second.close();
    EXPECT_TRUE(second.open(4, 9600, GetParam().second)) << "the lock goes with the close";
}

// The last argument names each instantiated test after its row, e.g.
// Sharing/SharingTable.LocksDecideWhoMayOpen/shared_exclusive.
INSTANTIATE_TEST_SUITE_P(
    Sharing, SharingTable,
    ::testing::Values(
        SharingCase{"shared_shared", PortSharing::Shared, PortSharing::Shared, true},
        SharingCase{"shared_exclusive", PortSharing::Shared, PortSharing::Exclusive, false},
        SharingCase{"exclusive_shared", PortSharing::Exclusive, PortSharing::Shared, false},
        SharingCase{"exclusive_exclusive", PortSharing::Exclusive, PortSharing::Exclusive, false}),
    [](const auto& row) { return std::string(row.param.name); });

// TIOCGEXCL reads the pty's exclusive flag: 1 while the port is open exclusively and 0 after
// close, so a later open is not locked out.
TEST_F(SerialPortTest, ExclusiveModeDoesNotOutliveTheClose) {
    PtyTester tester;
    tester.linkAs(4);
    SerialPort port;
    ASSERT_TRUE(port.open(4, 9600, PortSharing::Exclusive));
    int exclusive = 0;
    ASSERT_EQ(::ioctl(tester.slaveFd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    port.close();
    ASSERT_EQ(::ioctl(tester.slaveFd(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
}

// With the tester no longer reading, a 2-byte command gets 2 × 10 + 10 = 30 ms. The write must
// take at least 25 ms, fail with timed_out and name the map entry in its message.
TEST_F(SerialPortTest, AWriteThatCannotCompleteGivesUpWithinItsBound) {
    PtyTester tester;
    tester.linkAs(5);
    SerialPort port;
    ASSERT_TRUE(port.open(5, 9600, PortSharing::Shared));
    tester.stopReading();  // the line takes nothing more
    // The bound is what the line needs for the bytes: 10 ms each plus 10 ms, so 30 ms
    // for a fan command, never seconds.
    const Bytes command{0x02, 0x8A};
    const auto start = Clock::now();
    const Outcome written = port.write(command);
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 25ms);
    EXPECT_LE(took, 1000ms);
    ASSERT_FALSE(written) << "a write the line did not take is no success";
    EXPECT_EQ(written.failure().code, std::errc::timed_out);
    EXPECT_NE(written.failure().describe().find("cannot write to " + home.portMapDir() +
                                                "/com5: the line took"),
              std::string::npos)
        << written.failure().describe();
}

// The rare paths of a write, provoked through the system-call table.
class ScriptedWrites : public SerialPortTest {
  protected:
    void TearDown() override { posix::calls() = posix::systemCalls(); }
    // Shared by the static scripted functions, so each test sets it to 0 before installing one.
    static inline int calls = 0;
    // Call 1 writes only 1 byte, call 2 fails with EINTR, call 3 with EAGAIN, and call 4 does the
    // real write of what is left.
    static ssize_t shortThenInterrupted(int fd, const void* buf, std::size_t count) {
        ++calls;
        if (calls == 1) return ::write(fd, buf, 1);  // short write
        if (calls == 2) {
            errno = EINTR;
            return -1;
        }
        if (calls == 3) {
            errno = EAGAIN;
            return -1;
        }
        return ::write(fd, buf, count);
    }
    static ssize_t failing(int, const void*, std::size_t) {
        ++calls;
        errno = EIO;
        return -1;
    }
};

// Three bytes take four calls: 1 byte, EINTR, EAGAIN, then the last 2. The tester must still read
// all 3 in order.
TEST_F(ScriptedWrites, ShortInterruptedAndBusyWritesStillSendEverything) {
    PtyTester tester;
    tester.linkAs(6);
    SerialPort port;
    ASSERT_TRUE(port.open(6, 9600, PortSharing::Shared));
    calls = 0;
    posix::calls().write = shortThenInterrupted;
    const Bytes command = {0x02, 0x8A, 0x01};
    EXPECT_TRUE(port.write(command).ok());
    EXPECT_EQ(tester.receive(3), command);
    EXPECT_EQ(calls, 4);
}

// EIO is not retried: one call, an io_error code, and a quick return. After close, the same write
// fails without reaching the call table.
TEST_F(ScriptedWrites, AHardErrorEndsTheWriteAtOnce) {
    PtyTester tester;
    tester.linkAs(6);
    SerialPort port;
    ASSERT_TRUE(port.open(6, 9600, PortSharing::Shared));
    calls = 0;
    posix::calls().write = failing;
    const auto start = Clock::now();
    const Outcome written = port.write(Bytes{0x80});
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_EQ(calls, 1);  // not retried
    ASSERT_FALSE(written);
    EXPECT_EQ(written.failure().code, std::errc::io_error);

    port.close();
    const Outcome closed = port.write(Bytes{0x80});
    ASSERT_FALSE(closed);
    EXPECT_EQ(closed.failure().reason, "the port is not open");
}

}  // namespace
}  // namespace fanbench::seriallink
