/*
 * Stores a run from a background thread while the recording program goes on measuring. addRow and
 * finish write each row and the end to the journal on the caller's thread, then queue them; the
 * thread opens the store, begins the run, brings in waiting journals and writes queued jobs in
 * order. Shared holds the queue, the journal and the failed, stopping and finished flags under one
 * mutex. It lives in a shared_ptr, so a thread stuck on a server that does not answer can outlive
 * the writer. The journal is discarded only after the store has taken the run's end.
 */
#include "store/run_writer.h"

#include "store/results_store.h"

namespace fanbench::store {

RunWriter::RunWriter(std::string url, RunRecord run, Complain complain)
    : runId_(run.id), shared_(std::make_shared<Shared>()), complain_(complain) {
    shared_->where = withoutSecrets(url, url);
    Result<RunJournal> journal = RunJournal::start(run, url);
    // Without a journal the run still goes to the store; only its crash copy is missing.
    if (journal) {
        shared_->journal.emplace(journal.take());
    } else {
        complain_("the run's journal cannot be kept (" + journal.failure().describe() +
                  "): the run goes to the store alone");
    }
    thread_ =
        std::thread(&RunWriter::run, shared_, std::move(url), std::move(run), std::move(complain));
}

RunWriter::~RunWriter() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->wake.notify_all();
    // finish() bounded the wait already; a thread still stuck on a dead server is left
    // behind with its own reference to the shared state.
    std::unique_lock lock(shared_->mutex);
    // Join only a thread that has finished; detaching the rest keeps the destructor from hanging.
    if (shared_->finished) {
        lock.unlock();
        thread_.join();
    } else {
        lock.unlock();
        thread_.detach();
    }
}

std::string RunWriter::whereTheRunGoes(const Shared& shared) {
    if (!shared.journal) return "the store does not have the whole run: check it, then try again";
    return "the run is kept whole in its journal, " + shared.journal->path() +
           ", and goes into the store the next time it is used (fanstore recover puts it "
           "there now)";
}

void RunWriter::addRow(const TableRow& row) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->journal) {
            // A failed journal write drops the journal for the rest of the run; later rows still
            // go to the store.
            if (Outcome kept = shared_->journal->addRow(row); !kept) {
                shared_->journal.reset();
                complain_("the run's journal cannot be kept (" + kept.failure().describe() +
                          "): the run goes to the store alone");
            }
        }
        // Once the store has failed, rows are kept only in the journal and no longer queued.
        if (shared_->failed) return;
        shared_->queue.emplace_back(row);
    }
    shared_->wake.notify_one();
}

bool RunWriter::finish(RunEnd outcome, int signal, std::chrono::milliseconds bound,
                       std::vector<std::string> findings) {
    std::unique_lock lock(shared_->mutex);
    // ended_ makes a second finish only wait again; it never journals or queues a second end.
    if (!ended_) {
        ended_ = true;
        const std::int64_t endedMs = nowMs();
        if (shared_->journal) {
            if (Outcome kept = shared_->journal->end(outcome, signal, endedMs, findings); !kept) {
                shared_->journal.reset();
                complain_("the run's journal cannot be kept (" + kept.failure().describe() + ")");
            }
        }
        if (!shared_->failed)
            shared_->queue.emplace_back(End{outcome, signal, endedMs, std::move(findings)});
        shared_->stopping = true;
        shared_->wake.notify_one();
    }
    // Waits until run sets finished, for at most bound; a bound of 30000 ms is reported as "within
    // 30 s".
    const bool done = shared_->idle.wait_for(lock, bound, [this] { return shared_->finished; });
    if (!done) {
        // failed makes the thread drop any jobs still queued and leave the journal for recovery.
        shared_->failed = true;
        const std::string goes = whereTheRunGoes(*shared_);
        lock.unlock();
        complain_("the results store (" + shared_->where + ") did not take the run within " +
                  std::to_string(bound.count() / 1000) + " s: it does not answer; " + goes);
        return false;
    }
    return !shared_->failed;
}

void RunWriter::run(std::shared_ptr<Shared> shared, std::string url, RunRecord record,
                    Complain complain) {
    Shared& s = *shared;
    std::string error;
    Result<std::unique_ptr<ResultsStore>> opened = ResultsStore::open(url);
    std::unique_ptr<ResultsStore> store;
    if (opened) {
        store = opened.take();
        // A failed beginRun becomes the error, and it also keeps waiting journals from being
        // brought in.
        if (Outcome begun = store->beginRun(record); !begun) error = begun.failure().reason;
        // Runs an earlier program could not finish storing go in now, quietly: fanstore
        // says what it brings in, a sweep's terminal has the sweep.
        if (error.empty()) (void)recoverJournals(*store, url);
    } else {
        error = opened.failure().reason;
    }
    // Rows are numbered from 0 in the order they were queued.
    int index = 0;
    bool stored = false;
    std::unique_lock lock(s.mutex);
    for (;;) {
        // An open, begin or write error is reported once: failed clears the queue, and the lock is
        // released while complain runs.
        if (!error.empty() && !s.failed) {
            s.failed = true;
            s.queue.clear();
            const std::string goes = whereTheRunGoes(s);
            lock.unlock();
            complain("the results store failed: " + error + "; " + goes);
            lock.lock();
        }
        s.wake.wait(lock, [&s] { return s.stopping || !s.queue.empty(); });
        // The wait returns with an empty queue only when stopping is set, so the loop ends after
        // every queued job.
        if (s.queue.empty()) break;  // stopping, and all written
        Job job = std::move(s.queue.front());
        s.queue.pop_front();
        // After a failure, the remaining jobs are popped and dropped so the loop still reaches
        // stopping.
        if (s.failed) continue;
        lock.unlock();
        const Outcome written = [&] {
            if (const TableRow* row = std::get_if<TableRow>(&job))
                return store->addRow(record.id, record.kind, index++, *row);
            const End& end = std::get<End>(job);
            return store->endRun(record.id, end.outcome, end.signal, end.endedMs, end.findings);
        }();
        if (!written) error = written.failure().reason;
        // stored is true only when the last job written was the end and the store took it.
        stored = written && std::holds_alternative<End>(job);
        lock.lock();
    }
    // The store has it all: the journal is no longer needed.
    if (stored && !s.failed && s.journal) (void)s.journal->discard();
    // finished is set only after any discard, so whoever waits in finish sees the journal already
    // settled.
    s.finished = true;
    s.idle.notify_all();
}

}  // namespace fanbench::store
