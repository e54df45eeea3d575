#pragma once
// The background thread that reads the port and feeds every byte to a FrameAssembler.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "protocol/frame_assembler.h"
#include "seriallink/serial_port.h"

namespace fanbench::seriallink {

class ReceiveWorker {
  public:
    // `chunkSize` bounds one read. The assembler and the loss handler must outlive the
    // worker; the handler runs on the worker thread, once, when the device goes away.
    ReceiveWorker(SerialPort& port, std::size_t chunkSize, protocol::FrameAssembler& assembler,
                  std::function<void()> onDeviceLost = {});
    ~ReceiveWorker();  // stops without a bound
    ReceiveWorker(const ReceiveWorker&) = delete;
    ReceiveWorker& operator=(const ReceiveWorker&) = delete;

    // Starts reading the port, which must be open; fails when it is not, already
    // read, or no thread could be made.
    Outcome start();

    // Requests the stop and waits for the thread. Returns true when it ended within
    // `bound`; otherwise the thread is abandoned: it keeps its own handles, touches the
    // port no more and ends on its own. Harmless when not started.
    bool stop(std::chrono::milliseconds bound = std::chrono::milliseconds::max());

    bool running() const;
    bool deviceLost() const;

    // What the line has delivered, seen from a consumer that the worker calls: the bytes
    // fed to the assembler so far (the current frame's included), and how many had
    // arrived by now (those plus what waits in the read buffer and the driver). A report
    // whose last byte is within `arrived` at some moment was already waiting then.
    // Only meaningful on a receive thread; elsewhere both are 0.
    struct Received {
        std::uint64_t fed = 0;
        std::uint64_t arrived = 0;
    };
    static Received receivedOnThisThread();

    struct Shared;  // state the thread keeps alive by itself

  private:
    SerialPort& port_;
    std::size_t chunkSize_;
    protocol::FrameAssembler& assembler_;
    std::function<void()> onDeviceLost_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace fanbench::seriallink
