#include "seriallink/receive_worker.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "seriallink/receive_backend.h"
#include "trace/debug_trace.h"

namespace fanbench::seriallink {

namespace {
// The state of the receive thread running on this thread, if any.
thread_local ReceiveWorker::Shared* tReceiving = nullptr;
}  // namespace

// Owned jointly by the controller and the thread, so an abandoned thread never touches
// a handle that the controller has closed: it reads its own duplicate of the port.
struct ReceiveWorker::Shared {
    backend::ReceiveHandlesPtr handles;
    backend::WorkerFlags flags;
    backend::ReadProgress progress;  // the thread's own
    std::atomic<bool> deviceLost{false};
    std::mutex mutex;
    std::condition_variable endedChanged;
    bool ended = false;
    std::thread thread;
};

ReceiveWorker::ReceiveWorker(SerialPort& port, std::size_t chunkSize,
                             protocol::FrameAssembler& assembler,
                             std::function<void()> onDeviceLost)
    : port_(port),
      chunkSize_(chunkSize),
      assembler_(assembler),
      onDeviceLost_(std::move(onDeviceLost)) {}

ReceiveWorker::~ReceiveWorker() {
    stop();
}

Outcome ReceiveWorker::start() {
    constexpr const char* kAction = "start the receive thread for";
    if (!port_.isOpen()) return Failure{kAction, port_.devicePath(), "the port is not open", {}};
    if (running()) return Failure{kAction, port_.devicePath(), "it is running already", {}};
    auto shared = std::make_shared<Shared>();
    shared->handles = backend::openReceiveHandles(port_);
    if (!shared->handles)
        return Failure{
            kAction, port_.devicePath(), "the system gave no handle to read the port with", {}};
    try {
        shared->thread = std::thread(
            [shared, &assembler = assembler_, onLost = onDeviceLost_, chunkSize = chunkSize_] {
                debugTrace("ReceiveThread Start\r\n");
                tReceiving = shared.get();
                if (backend::receiveUntilStopped(*shared->handles, shared->flags, shared->progress,
                                                 chunkSize, assembler)) {
                    shared->deviceLost.store(true, std::memory_order_release);
                    if (onLost) onLost();
                }
                debugTrace("ReceiveThread End\r\n");
                std::lock_guard lock(shared->mutex);
                shared->ended = true;
                shared->endedChanged.notify_all();
            });
    } catch (const std::system_error& error) {
        return Failure::fromCode(kAction, port_.devicePath(), error.code());
    }
    shared_ = std::move(shared);
    return {};
}

bool ReceiveWorker::stop(std::chrono::milliseconds bound) {
    if (!shared_ || !shared_->thread.joinable()) return true;
    Shared& s = *shared_;
    s.flags.stopRequested.store(true, std::memory_order_release);
    backend::wakeReceiver(*s.handles);

    bool ended = true;
    if (bound != std::chrono::milliseconds::max()) {
        std::unique_lock lock(s.mutex);
        ended = s.endedChanged.wait_for(lock, bound, [&] { return s.ended; });
    }
    if (ended) {
        try {
            s.thread.join();
        } catch (const std::system_error&) {
            // The thread has ended (or was never waited for); a thread library that still
            // refuses the join must not keep the caller from its closing 0 %.
            s.thread.detach();
        }
    } else {
        debugTrace("TerminateThread\r\n");
        s.thread.detach();  // the thread holds its own reference to the shared state
        shared_.reset();
    }
    return ended;
}

bool ReceiveWorker::running() const {
    if (!shared_) return false;
    std::lock_guard lock(shared_->mutex);
    return !shared_->ended;
}

ReceiveWorker::Received ReceiveWorker::receivedOnThisThread() {
    if (tReceiving == nullptr) return {};
    const backend::ReadProgress& p = tReceiving->progress;
    return {p.fed, p.fed + p.unfedInChunk + backend::queuedInput(*tReceiving->handles)};
}

bool ReceiveWorker::deviceLost() const {
    return shared_ && shared_->deviceLost.load(std::memory_order_acquire);
}

}  // namespace fanbench::seriallink
