/*
 * Tests a ReceiveWorker that runs on its own thread, reads the open SerialPort and feeds a
 * FrameAssembler, which hands each whole frame to a collecting consumer. Each test links a pty
 * tester as COM 3 in a temporary config home and opens it in SetUp. It then sends bytes through
 * the tester and waits on the consumer, with wide time margins. Two tests swap the read entry of
 * the posix call table to force interrupted, empty and failing reads, and TearDown puts the system
 * calls back so the swap cannot reach later tests.
 */
#include "seriallink/receive_worker.h"

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "pty_tester.h"
#include "seriallink/posix_calls.h"

namespace fanbench::seriallink {
namespace {

using namespace testsupport;
using Clock = std::chrono::steady_clock;

// Copies each frame view into an owned ReportFrame under the mutex, because the worker thread adds
// frames while the test thread counts or compares them; `stall` sleeps before the lock so a test
// can hold the worker inside onFrame.
struct CollectingConsumer : protocol::FrameConsumer {
    std::mutex mutex;
    std::vector<protocol::ReportFrame> frames;
    std::chrono::milliseconds stall{0};
    void onFrame(protocol::FrameView frame) override {
        std::this_thread::sleep_for(stall);
        std::lock_guard lock(mutex);
        protocol::ReportFrame copy;
        std::copy(frame.begin(), frame.end(), copy.begin());
        frames.push_back(copy);
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    // Polls every 1 ms until `n` frames are in or `limit` passes, and returns whether `n` was
    // reached, so a missing frame fails the test instead of hanging it.
    bool waitFor(std::size_t n, std::chrono::milliseconds limit = 3000ms) {
        const auto deadline = Clock::now() + limit;
        while (count() < n && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
        return count() >= n;
    }
};

// Members are built in declaration order: home comes before the tester that links into its port
// map, and consumer comes before the assembler that is given it.
class ReceiveWorkerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        tester.linkAs(3);
        ASSERT_TRUE(port.open(3, 9600, PortSharing::Exclusive));
    }
    void TearDown() override { posix::calls() = posix::systemCalls(); }

    TempConfigHome home;
    PtyTester tester{PtyTester::Line::Cooked};
    SerialPort port;
    CollectingConsumer consumer;
    protocol::FrameAssembler assembler{protocol::CapacityRule::WrapAt256, consumer};
    std::atomic<int> losses{0};
};

protocol::FanReport report(std::uint8_t duty, std::uint64_t count) {
    return {protocol::kFanType4Pin, duty, count};
}

// Sends 128 frames whose offsets 3 and 4 carry v and v+1 for even v; at v = 0xFE the pair would be
// FE FF, so 0x00 and 0x7F are sent instead, and the frames must arrive byte for byte as sent.
TEST_F(ReceiveWorkerTest, EveryByteValueReachesTheFramerUnchanged) {
    ReceiveWorker worker(port, 16, assembler);
    ASSERT_TRUE(worker.start());
    // Offsets 3 and 4 are free: together with the markers they carry all 256 values.
    std::vector<protocol::ReportFrame> sent;
    for (int v = 0; v < 256; v += 2) {
        const auto b3 = static_cast<std::uint8_t>(v == 0xFE ? 0x00 : v);
        const auto b4 = static_cast<std::uint8_t>(v + 1 == 0xFF ? 0x7F : v + 1);
        sent.push_back(protocol::encodeReport(report(7, static_cast<std::uint64_t>(v)), b3, b4));
        tester.send(sent.back());
    }
    ASSERT_TRUE(consumer.waitFor(sent.size()));
    EXPECT_TRUE(worker.stop(1000ms));
    std::lock_guard lock(consumer.mutex);
    EXPECT_EQ(consumer.frames, sent);
}

TEST_F(ReceiveWorkerTest, AReportSplitOverTwoReadsIsAcceptedOnce) {
    ReceiveWorker worker(port, 16, assembler);
    ASSERT_TRUE(worker.start());
    // The first 10 bytes are sent, then after 150 ms the remaining 6; no frame may appear from the
    // part alone, and the extra 50 ms after delivery checks that the joined frame is not delivered
    // twice.
    const protocol::ReportFrame frame = protocol::encodeReport(report(20, 30));
    tester.send(std::span(frame.data(), 10));
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(consumer.count(), 0u);
    tester.send(std::span(frame.data() + 10, 6));
    ASSERT_TRUE(consumer.waitFor(1));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(consumer.count(), 1u);
}

// Stop wakes the thread: waiting for a read that never comes would take the whole bound
// (and end in false). Generous margins keep a loaded machine from failing the test.
TEST_F(ReceiveWorkerTest, StopTakesEffectAtOnceInEveryState) {
    {
        // A worker never started has no thread, so stop must return true at once.
        ReceiveWorker notStarted(port, 16, assembler);
        const auto start = Clock::now();
        EXPECT_TRUE(notStarted.stop(10s));
        EXPECT_LT(Clock::now() - start, 1s);
    }
    {
        ReceiveWorker justStarted(port, 16, assembler);
        ASSERT_TRUE(justStarted.start());
        const auto start = Clock::now();
        EXPECT_TRUE(justStarted.stop(10s));
        EXPECT_LT(Clock::now() - start, 1s);
    }
    {
        // After 100 ms with no input the worker is waiting in a read, which stop has to interrupt
        // well within 1 s rather than use up its 10 s bound.
        ReceiveWorker idle(port, 16, assembler);
        ASSERT_TRUE(idle.start());
        std::this_thread::sleep_for(100ms);
        const auto start = Clock::now();
        EXPECT_TRUE(idle.stop(10s));
        EXPECT_LT(Clock::now() - start, 1s);
        EXPECT_FALSE(idle.running());
    }
}

// The consumer sleeps 1.5 s, so stop(200ms) must give up and return false while the worker is
// still inside onFrame. The port is then closed and a second report sent; 1600 ms outlasts the
// stall, and a count of 1 shows the abandoned worker delivered nothing more.
TEST_F(ReceiveWorkerTest, AWorkerThatCannotEndIsAbandonedSafely) {
    consumer.stall = 1500ms;
    ReceiveWorker worker(port, 16, assembler);
    ASSERT_TRUE(worker.start());
    tester.sendReport(report(1, 1));
    std::this_thread::sleep_for(100ms);  // now inside the consumer
    const auto start = Clock::now();
    EXPECT_FALSE(worker.stop(200ms));
    EXPECT_LT(Clock::now() - start, 1200ms);  // well before the consumer's 1.5 s are up
    port.close();  // the abandoned thread must not read a descriptor we closed
    tester.sendReport(report(2, 2));
    std::this_thread::sleep_for(1600ms);
    EXPECT_EQ(consumer.count(), 1u);
}

// Once the tester hangs up, the worker must leave running within 1 s and report the loss. The 50
// ms wait before counting catches a callback that fires more than once.
TEST_F(ReceiveWorkerTest, DeviceLossIsOneEventAndTheWorkerEnds) {
    ReceiveWorker worker(port, 16, assembler, [this] { ++losses; });
    ASSERT_TRUE(worker.start());
    tester.sendReport(report(3, 3));
    ASSERT_TRUE(consumer.waitFor(1));
    tester.hangUp();
    const auto deadline = Clock::now() + 1000ms;
    while (worker.running() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(worker.running()) << "an ended worker cannot spin";
    EXPECT_TRUE(worker.deviceLost());
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(losses.load(), 1);
    EXPECT_TRUE(worker.stop(1000ms));
}

// The rare read paths, through the system-call table.
std::atomic<int> gReadCalls{0};

// The first call fails with EINTR and the second with EAGAIN, and only then is the real read done;
// the worker must retry both, deliver the report and count no loss.
ssize_t interruptedFirst(int fd, void* buf, std::size_t count) {
    const int call = ++gReadCalls;
    if (call == 1) {
        errno = EINTR;
        return -1;
    }
    if (call == 2) {
        errno = EAGAIN;
        return -1;
    }
    return ::read(fd, buf, count);
}

// Every read fails with EIO, a hard error.
ssize_t ioError(int, void*, std::size_t) {
    ++gReadCalls;
    errno = EIO;
    return -1;
}

TEST_F(ReceiveWorkerTest, InterruptedAndEmptyReadsAreRetried) {
    gReadCalls = 0;
    posix::calls().read = interruptedFirst;
    ReceiveWorker worker(port, 16, assembler, [this] { ++losses; });
    ASSERT_TRUE(worker.start());
    tester.sendReport(report(5, 5));
    EXPECT_TRUE(consumer.waitFor(1));
    EXPECT_EQ(losses.load(), 0);
    EXPECT_TRUE(worker.stop(1000ms));
}

TEST_F(ReceiveWorkerTest, AReadErrorIsADeviceLossNotALoop) {
    gReadCalls = 0;
    posix::calls().read = ioError;
    ReceiveWorker worker(port, 16, assembler, [this] { ++losses; });
    ASSERT_TRUE(worker.start());
    tester.sendReport(report(5, 5));
    const auto deadline = Clock::now() + 1000ms;
    while (worker.running() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    // One read call and one loss show that the worker ended on the first error instead of retrying
    // it.
    EXPECT_FALSE(worker.running());
    EXPECT_EQ(gReadCalls.load(), 1);
    EXPECT_EQ(losses.load(), 1);
}

}  // namespace
}  // namespace fanbench::seriallink
