#pragma once
// Writes a sweep's run into the results store from a thread of its own, as it goes: a
// slow or unreachable database never holds up the sweep. Every row goes into the run's
// journal first. The store's first failure is said once and the store gets no more of
// the run; the journal keeps it all, and the store gets it at its next use.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "store/run_journal.h"
#include "store/run_record.h"

namespace fanbench::store {

class RunWriter {
  public:
    using Complain = std::function<void(const std::string&)>;

    // Starts the run's journal, then opens the store at `url` and records `run` (outcome
    // recording) on its thread.
    RunWriter(std::string url, RunRecord run, Complain complain);
    // Waits a bounded time for what is queued to be written (see finish()).
    ~RunWriter();
    RunWriter(const RunWriter&) = delete;
    RunWriter& operator=(const RunWriter&) = delete;

    // Queues a row; returns at once.
    void addRow(const TableRow& row);
    // Queues the run's end and waits up to `bound` for everything to be written. False
    // when the store failed (said already) or did not finish in time (said now); the
    // journal then keeps the run.
    bool finish(RunEnd outcome, int signal, std::chrono::milliseconds bound,
                std::vector<std::string> findings = {});

    const std::string& runId() const { return runId_; }

  private:
    struct End {
        RunEnd outcome;
        int signal;
        std::int64_t endedMs;
        std::vector<std::string> findings;
    };
    using Job = std::variant<TableRow, End>;
    struct Shared {
        std::mutex mutex;
        std::condition_variable wake;
        std::condition_variable idle;
        std::deque<Job> queue;
        bool busy = false;
        bool stopping = false;
        bool finished = false;
        bool failed = false;
        std::optional<RunJournal> journal;
        std::string where;  // the store, for messages
    };
    static void run(std::shared_ptr<Shared> shared, std::string url, RunRecord record,
                    Complain complain);
    // What becomes of the run now that the store will not have it all.
    static std::string whereTheRunGoes(const Shared& shared);

    std::string runId_;
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
    Complain complain_;
    bool ended_ = false;
};

}  // namespace fanbench::store
