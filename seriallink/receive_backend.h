#pragma once
// What each platform provides to the receive worker: its handles, the blocking read
// loop and the wake-up that ends a wait. The thread's life (start, bounded stop,
// abandoning) is shared code in receive_worker.cpp.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "protocol/frame_assembler.h"
#include "seriallink/serial_port.h"

namespace fanbench::seriallink::backend {

struct WorkerFlags {
    std::atomic<bool> stopRequested{false};
};

// How far the reader has come, kept and read on the receive thread only.
struct ReadProgress {
    std::uint64_t fed = 0;         // bytes pushed into the assembler so far
    std::size_t unfedInChunk = 0;  // bytes of the last read still to be pushed
};

// The platform's handles of one worker: its own duplicate of the port and a wake-up.
struct ReceiveHandles;
struct ReceiveHandlesDeleter {
    void operator()(ReceiveHandles* handles) const;
};
using ReceiveHandlesPtr = std::unique_ptr<ReceiveHandles, ReceiveHandlesDeleter>;

// Nothing when the handles could not be made.
ReceiveHandlesPtr openReceiveHandles(const SerialPort& port);

// Ends a wait in progress, or the next one.
void wakeReceiver(ReceiveHandles& handles);

// Reads until a stop is requested or the device goes; true when it went. `progress` is
// kept current byte by byte, so a consumer called from the assembler can look at it.
bool receiveUntilStopped(ReceiveHandles& handles, const WorkerFlags& flags, ReadProgress& progress,
                         std::size_t chunkSize, protocol::FrameAssembler& assembler);

// Bytes the driver has received that no read has taken yet.
std::size_t queuedInput(ReceiveHandles& handles);

}  // namespace fanbench::seriallink::backend
