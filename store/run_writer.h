#pragma once
// Writes a sweep's run into the results store from a thread of its own, as it goes: a
// slow or unreachable database never holds up the sweep. The first failure is said once
// and the rest of the run is dropped; the sweep carries on.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "store/run_record.h"

namespace fanbench::store {

class RunWriter {
  public:
    using Complain = std::function<void(const std::string&)>;

    // Opens the store at `url` and records `run` (outcome incomplete) on its thread.
    RunWriter(std::string url, RunRecord run, Complain complain);
    // Waits a bounded time for what is queued to be written (see finish()).
    ~RunWriter();
    RunWriter(const RunWriter&) = delete;
    RunWriter& operator=(const RunWriter&) = delete;

    // Queues a row; returns at once.
    void addRow(const StoredRow& row);
    // Queues the run's end and waits up to `bound` for everything to be written. False
    // when the store failed (said already) or did not finish in time (said now).
    bool finish(Outcome outcome, int signal, std::chrono::milliseconds bound);

    const std::string& runId() const { return runId_; }

  private:
    struct End {
        Outcome outcome;
        int signal;
        std::int64_t endedMs;
    };
    using Job = std::variant<StoredRow, End>;
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable idle;
        std::deque<Job> queue;
        bool busy = false;
        bool stopping = false;
        bool finished = false;
        bool failed = false;
    };
    static void run(std::shared_ptr<Shared> shared, std::string url, RunRecord record,
                    Complain complain);

    std::string runId_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    Complain complain_;
    bool ended_ = false;
};

}  // namespace fanbench::store
