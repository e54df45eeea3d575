#pragma once
// What every fanstore command works with: its arguments, its streams, the store it
// opens, and the few ways a command ends (done, failed, bad input).

#include <cstddef>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "store/fanstore_status.h"
#include "store/results_store.h"

namespace fanbench::store {

// The command line, options by their written names ("-o", "--fan").
struct FanstoreArgs {
    std::vector<std::string> positional;  // the command first
    std::map<std::string, std::string> values;
    std::vector<std::string> flags;
    std::vector<std::string> labels;  // --label, each time it is given
    bool has(const std::string& flag) const;
    bool given(const std::string& option) const { return values.count(option) != 0; }
    std::string value(const std::string& option) const;
};

class FanstoreSession {
  public:
    FanstoreSession(const FanstoreArgs& args, std::ostream& out, std::ostream& err)
        : args_(args), out_(out), err_(err) {}

    const FanstoreArgs& args() const { return args_; }
    std::ostream& out() { return out_; }
    std::ostream& err() { return err_; }

    // Says `what` as a usage error: kStoreUsage.
    int usage(const std::string& what);
    // Says `what` as a failure: kStoreFail.
    int fail(const std::string& what);
    int fail(const Failure& failure) { return fail(failure.reason); }

    // Opens the store; a command that only reads never writes it. Runs whose programs
    // could not finish storing them go in first, which takes writing. False when the
    // store cannot be used (said).
    bool open(ResultsStore::Access access = ResultsStore::Access::ReadOnly);
    ResultsStore& store() { return *store_; }
    // How many runs opening completed from their journals, and how many journals it had
    // to leave; `quiet` leaves saying the first to the command.
    int recovered() const { return recovered_; }
    std::size_t recoveryProblems() const { return recoveryProblems_; }
    void recoverQuietly() { quietRecovery_ = true; }

    // The run named by `prefix`, loaded (without its rows when `withRows` is false);
    // nothing when it cannot be (said).
    std::optional<RunRecord> loadRun(const std::string& prefix, bool withRows = true);
    // The one run the command takes at `at`; nothing, said as a usage error, otherwise.
    std::optional<std::string> single(std::size_t at, const char* what);
    // Each run's id, shortened as far as it stays unique in the store (as list shows it).
    Result<std::map<std::string, std::string>> shortIdsByRun();

  private:
    void recover(ResultsStore& store, const std::string& url);

    const FanstoreArgs& args_;
    std::ostream& out_;
    std::ostream& err_;
    std::unique_ptr<ResultsStore> store_;
    int recovered_ = 0;
    std::size_t recoveryProblems_ = 0;
    bool quietRecovery_ = false;
};

// The commands, one file each.
int listRuns(FanstoreSession& s);
int showRun(FanstoreSession& s);
int exportRun(FanstoreSession& s);
int importTable(FanstoreSession& s);
int markGolden(FanstoreSession& s);
int compareRun(FanstoreSession& s);
int driftOfFan(FanstoreSession& s);
int pushRuns(FanstoreSession& s);
int plotRuns(FanstoreSession& s);
int recoverRuns(FanstoreSession& s);

}  // namespace fanbench::store
