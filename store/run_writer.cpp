#include "store/run_writer.h"

#include "store/results_store.h"

namespace fanbench::store {

RunWriter::RunWriter(std::string url, RunRecord run, Complain complain)
    : runId_(run.id), shared_(std::make_shared<Shared>()), complain_(complain) {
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
    if (shared_->finished) {
        lock.unlock();
        thread_.join();
    } else {
        lock.unlock();
        thread_.detach();
    }
}

void RunWriter::addRow(const StoredRow& row) {
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->failed) return;
        shared_->queue.emplace_back(row);
    }
    shared_->wake.notify_one();
}

bool RunWriter::finish(Outcome outcome, int signal, std::chrono::milliseconds bound) {
    std::unique_lock lock(shared_->mutex);
    if (!ended_) {
        ended_ = true;
        if (!shared_->failed) shared_->queue.emplace_back(End{outcome, signal, nowMs()});
        shared_->stopping = true;
        shared_->wake.notify_one();
    }
    const bool done = shared_->idle.wait_for(lock, bound, [this] { return shared_->finished; });
    if (!done) {
        shared_->failed = true;
        lock.unlock();
        complain_(
            "the results store did not take the run in time; its last rows may be missing "
            "(check the store, then try again)");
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
        error = store->beginRun(record);
    } else {
        error = opened.failure().reason;
    }
    int index = 0;
    std::unique_lock lock(s.mutex);
    for (;;) {
        if (!error.empty() && !s.failed) {
            s.failed = true;
            s.queue.clear();
            lock.unlock();
            complain("the run is not stored: " + error);
            lock.lock();
        }
        s.wake.wait(lock, [&s] { return s.stopping || !s.queue.empty(); });
        if (s.queue.empty()) break;  // stopping, and all written
        Job job = std::move(s.queue.front());
        s.queue.pop_front();
        if (s.failed) continue;
        lock.unlock();
        if (const StoredRow* row = std::get_if<StoredRow>(&job)) {
            error = store->addRow(record.id, index++, *row);
        } else {
            const End& end = std::get<End>(job);
            error = store->endRun(record.id, end.outcome, end.signal, end.endedMs);
        }
        lock.lock();
    }
    s.finished = true;
    s.idle.notify_all();
}

}  // namespace fanbench::store
