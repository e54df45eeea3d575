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

store::StoredRow storedRow(const TableRow& row, const SweepOptions& options) {
    store::StoredRow s;
    s.duty = row.duty;
    s.rpm = row.rpm;
    if (options.stats) {
        s.minRpm = row.spread->min;
        s.maxRpm = row.spread->max;
        s.medianRpm = row.spread->median;
    }
    if (options.settle) {
        s.reports = row.reports;
        s.settled = row.settled;
    }
    return s;
}

class StoreRecording : public RunRecording {
  public:
    StoreRecording(const std::string& url, store::RunRecord record, SweepOptions options)
        : options_(options), writer_(url, std::move(record), [](const std::string& message) {
              std::fprintf(stderr, "\r\n%s\r\n", message.c_str());
              std::fflush(stderr);
          }) {}
    void addRow(const TableRow& row) override { writer_.addRow(storedRow(row, options_)); }
    bool finish(SweepEnd end, int signalNumber) override {
        static constexpr store::Outcome kOutcomes[] = {
            store::Outcome::Complete, store::Outcome::Stopped, store::Outcome::Signal,
            store::Outcome::Lost, store::Outcome::WriteError};
        return writer_.finish(kOutcomes[static_cast<int>(end)],
                              end == SweepEnd::Signal ? signalNumber : 0, kStoreBound);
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
