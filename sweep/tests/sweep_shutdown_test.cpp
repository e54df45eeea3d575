// The sweep's shutdown order, made to matter: the receive thread is in the middle of
// sending the next duty command when the sweep ends. Stopping it first means its command
// lands before the closing 0 %; the other order leaves the fan at the new duty.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "protocol/frame_assembler.h"
#include "pty_tester.h"
#include "seriallink/receive_worker.h"
#include "seriallink/serial_port.h"
#include "sweep/dutyramp.h"
#include "sweep/sweep_sequencer.h"

namespace fanbench::sweep {
namespace {

using namespace testsupport;
using namespace std::chrono_literals;

TEST(SweepShutdown, NoDutyCommandLandsAfterTheClosingZero) {
    TempConfigHome home;
    PtyTester tester;
    tester.linkAs(3);
    seriallink::SerialPort port;
    ASSERT_TRUE(port.open(3, 9600, seriallink::PortSharing::Exclusive));
    std::FILE* sink = std::tmpfile();
    std::atomic<bool> dutyUnderWay{false};
    // Every duty command above 0 % takes 100 ms to go out, as on a slow line.
    SweepSequencer sequencer(
        1,
        [&](std::uint8_t command) {
            if (command != protocol::dutyCommand(0)) {
                dutyUnderWay = true;
                std::this_thread::sleep_for(100ms);
            }
            EXPECT_TRUE(port.write({&command, 1}).ok());
        },
        sink, sink);
    protocol::FrameAssembler assembler(protocol::CapacityRule::DiscardAt128, sequencer);
    seriallink::ReceiveWorker worker(port, 32, assembler);
    ASSERT_TRUE(worker.start());
    sequencer.commandFirstDuty();
    EXPECT_EQ(tester.receive(1), (Bytes{0x80}));

    tester.sendReport({2, 0, 20});  // completes the 0 % step: the worker commands 5 %
    while (!dutyUnderWay) std::this_thread::sleep_for(1ms);
    const SweepEnding ending =
        endSweep(worker, port);  // the sweep ends while that command goes out
    EXPECT_TRUE(ending.workerEnded);
    EXPECT_TRUE(ending.zeroDuty.ok());

    const Bytes rest = tester.drain(300ms);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back(), 0x80) << "the fan is left at 0 %";
    std::fclose(sink);
}

}  // namespace
}  // namespace fanbench::sweep
