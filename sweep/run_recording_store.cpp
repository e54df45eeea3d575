#include <cstdio>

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

// The row with the columns the run's options print, as the table has them.
TableRow storedRow(TableRow row, const SweepOptions& options) {
    if (!options.stats) row.spread.reset();
    if (!options.settle) {
        row.reports.reset();
        row.settled.reset();
    }
    return row;
}

class StoreRecording : public RunRecording {
  public:
    StoreRecording(const std::string& url, store::RunRecord record, SweepOptions options)
        : options_(options), writer_(url, std::move(record), [](const std::string& message) {
              std::fprintf(stderr, "\r\n%s\r\n", message.c_str());
              std::fflush(stderr);
          }) {}
    void addRow(const TableRow& row) override { writer_.addRow(storedRow(row, options_)); }
    bool finish(RunEnd end, int signalNumber) override {
        return writer_.finish(end, end == RunEnd::Signal ? signalNumber : 0, kStoreBound);
    }

  private:
    SweepOptions options_;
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
    return {std::unique_ptr<RunRecording>(std::make_unique<StoreRecording>(
        store::storeUrl(run.storeUrl), std::move(record), run.options))};
}

}  // namespace fanbench::sweep
