#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "seriallink/device_identity.h"
#include "store/results_store.h"
#include "store/run_writer.h"
#include "store/store_platform.h"
#include "sweep/run_recording.h"

namespace fanbench::sweep {

namespace {

// How long the end of a sweep waits for the store to take the run's last writes: longer
// than the store's own waits (a SQLite lock 10 s, a PostgreSQL statement 10 s), so that
// when they run out their reason is what the user reads. The journal has the run anyway.
constexpr auto kStoreBound = std::chrono::seconds(15);

// The row with the columns the run's options print, as the table has them (a start
// test's and a hold's rows come as the store keeps them).
TableRow storedRow(TableRow row, store::RunKind kind, const SweepOptions& options) {
    if (kind != store::RunKind::Sweep) return row;
    if (!options.stats) row.spread.reset();
    if (!options.settle) {
        row.reports.reset();
        row.settled.reset();
    }
    return row;
}

// What the store has to say, kept until the progress is at the start of a line: a
// message never breaks a step's line.
struct PendingMessages {
    std::mutex mutex;
    std::vector<std::string> messages;

    void add(const std::string& message) {
        const std::lock_guard lock(mutex);
        messages.push_back(message);
    }
    // Says what is kept; `before` goes first (a line break when the progress may be in
    // the middle of a line).
    void say(const char* before) {
        std::vector<std::string> said;
        {
            const std::lock_guard lock(mutex);
            said.swap(messages);
        }
        for (const std::string& message : said)
            std::fprintf(stderr, "%s%s\r\n", before, message.c_str());
        if (!said.empty()) std::fflush(stderr);
    }
};

class StoreRecording : public RunRecording {
  public:
    StoreRecording(const std::string& url, store::RunRecord record, SweepOptions options)
        : options_(options),
          kind_(record.kind),
          pending_(std::make_shared<PendingMessages>()),
          writer_(url, std::move(record),
                  [pending = pending_](const std::string& message) { pending->add(message); }) {}
    // Called as a row's progress line has ended, before the next begins.
    void addRow(const TableRow& row) override {
        pending_->say("");
        writer_.addRow(storedRow(row, kind_, options_));
    }
    bool finish(RunEnd end, int signalNumber, std::vector<std::string> findings) override {
        const bool stored = writer_.finish(end, end == RunEnd::Signal ? signalNumber : 0,
                                           kStoreBound, std::move(findings));
        pending_->say("\r\n");  // the sweep may have stopped in the middle of a line
        return stored;
    }

  private:
    SweepOptions options_;
    store::RunKind kind_;
    std::shared_ptr<PendingMessages> pending_;
    store::RunWriter writer_;
};

}  // namespace

std::optional<std::string> storeProblem(const std::string& givenUrl) {
    return store::storeUrlProblem(store::storeUrl(givenUrl));
}

Result<std::unique_ptr<RunRecording>> startRecording(const RunDescription& run) {
    if (run.fan.empty())
        return Failure{"record the run", "", "--fan needs the fan's id (its serial, or any label)",
                       std::make_error_code(std::errc::invalid_argument)};
    store::RunRecord record;
    record.id = store::newRunId();
    record.fan = run.fan;
    record.model = run.model;
    record.note = run.note;
    record.startedMs = store::nowMs();
    record.host = store::platform::hostName();
    record.comPort = run.comPort;
    record.device = run.device;
    record.linkTarget = store::platform::linkTarget(run.device);
    if (const auto identity = seriallink::deviceIdentity(run.device))
        record.usbIdentity = identity->describe();
    record.version = FANBENCH_VERSION;
    record.waitSec = run.waitSec;
    record.upDown = run.options.upDown;
    record.stats = run.options.stats;
    record.settle = run.options.settle;
    record.settleMax = run.options.settle ? run.options.settleMax : 0;
    record.kind = run.kind;
    record.setup = run.setup;
    if (run.kind != store::RunKind::Sweep) {  // its options are in its setup
        record.upDown = record.stats = record.settle = false;
        record.settleMax = 0;
    }
    return {std::unique_ptr<RunRecording>(std::make_unique<StoreRecording>(
        store::storeUrl(run.storeUrl), std::move(record), run.options))};
}

}  // namespace fanbench::sweep
