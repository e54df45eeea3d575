/*
 * Copies the runs of the open store to the store named by --to, then copies its golden marks. The
 * run states of both stores are compared first, so only runs the target lacks, or holds with fewer
 * rows or at an earlier outcome stage, are loaded. Runs the target lacks are inserted in batches
 * of 100. Runs it has in part are merged one by one. Golden marks are offered to the target, and a
 * mark the target already has for that scope and name is reported, not replaced.
 */
#include <ostream>

#include "store/fanstore_session.h"

namespace fanbench::store {

namespace {

// The golden marks go with the runs; a mark the target has already is the lab's and
// stays.
int pushGolden(FanstoreSession& s, ResultsStore& target) {
    // Both lists are read before anything is added, so theirs holds the target's marks as they
    // were before this push.
    const Result<std::vector<ResultsStore::GoldenMark>> marks = s.store().goldenMarks();
    if (!marks) return s.fail(marks.failure());
    const Result<std::vector<ResultsStore::GoldenMark>> theirs = target.goldenMarks();
    if (!theirs) return s.fail(theirs.failure());
    for (const ResultsStore::GoldenMark& mark : marks.value()) {
        const std::string whose = mark.scope + " " + mark.name;
        const Result<bool> set = target.addGoldenMark(mark);
        if (!set) return s.fail(set.failure());
        // A value of true means the mark was added. On false the target keeps its own mark, and a
        // line is printed only when that mark names a different run.
        if (set.value()) {
            s.out() << "The golden run of " << whose << " there is now " << mark.runId << "\n";
            continue;
        }
        for (const ResultsStore::GoldenMark& their : theirs.value()) {
            if (their.scope == mark.scope && their.name == mark.name && their.runId != mark.runId)
                s.out() << "The golden run of " << whose << " there stays " << their.runId
                        << " (here it is " << mark.runId << ")\n";
        }
    }
    return kStoreOk;
}

}  // namespace

int pushRuns(FanstoreSession& s) {
    if (s.args().positional.size() != 1) return s.usage("push takes no run");
    const std::string to = s.args().value("--to");
    if (to.empty()) return s.usage("push needs --to URL");
    // The URL is checked before either store is opened.
    if (auto problem = storeUrlProblem(to)) return s.usage(*problem);
    if (!s.open()) return kStoreFail;
    Result<std::unique_ptr<ResultsStore>> opened = ResultsStore::open(to);
    if (!opened) return s.fail(opened.failure());
    ResultsStore& target = *opened.value();
    // Only the runs the target lacks, or holds with fewer rows or at an earlier stage, are
    // read and written: a push of nothing new reads two listings.
    const Result<std::map<std::string, ResultsStore::RunState>> here = s.store().runStates();
    if (!here) return s.fail(here.failure());
    const Result<std::map<std::string, ResultsStore::RunState>> there = target.runStates();
    if (!there) return s.fail(there.failure());
    std::size_t copied = 0;
    int completed = 0, recording = 0;
    // The runs the target lacks go in batches, a transaction each; a run another program
    // copied meanwhile is left, and counted by whoever copied it.
    constexpr std::size_t kRunsPerTransaction = 100;
    std::vector<RunRecord> batch;
    auto copyBatch = [&]() -> Outcome {
        const Result<std::size_t> added = target.insertRuns(batch);
        if (!added) return added.outcome();
        copied += added.value();
        batch.clear();
        return {};
    };
    for (const auto& [id, state] : here.value()) {
        // Recording runs are counted over every local run, including those the target already
        // holds as far as they go.
        if (state.outcome == RunEnd::Recording) ++recording;
        const auto held = there.value().find(id);
        // A run is skipped only when the target has at least as many rows and at least as late a
        // stage. For example, a local run of 500 rows that is still recording, held there with 400
        // rows, is merged.
        if (held != there.value().end() && held->second.rows >= state.rows &&
            outcomeStage(held->second.outcome) >= outcomeStage(state.outcome))
            continue;
        Result<RunRecord> run = s.store().load(id);
        if (!run) return s.fail(run.failure());
        if (held == there.value().end()) {
            batch.push_back(run.take());
            // The batch is written once it reaches 100 runs; smaller batches wait for more.
            if (batch.size() < kRunsPerTransaction) continue;
            if (const Outcome done = copyBatch(); !done) return s.fail(done.failure());
            continue;
        }
        // Runs the target already holds are merged one at a time, outside the batches, and counted
        // as added or completed by the store's answer.
        const Result<ResultsStore::Merged> merged = target.mergeRun(run.value());
        if (!merged) return s.fail(merged.failure());
        if (merged.value() == ResultsStore::Merged::Added) ++copied;
        if (merged.value() == ResultsStore::Merged::Completed) ++completed;
    }
    // The last, partly filled batch is written after the loop.
    if (const Outcome done = copyBatch(); !done) return s.fail(done.failure());
    s.out() << "Copied " << copied << " of " << here.value().size() << " runs to " << target.where()
            << "\n";
    if (completed > 0)
        s.out() << "Completed " << completed
                << " runs the target held unfinished (their rows and end added)\n";
    if (recording > 0)
        s.out() << recording
                << " runs are still recording here: the target has them as far as they are; "
                   "push again when they end\n";
    // Golden marks go after all the runs, so a mark can name a run the target now holds.
    return pushGolden(s, target);
}

}  // namespace fanbench::store
