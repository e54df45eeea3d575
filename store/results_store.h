#pragma once
// Where runs are kept: one small interface over SQLite (one bench) and PostgreSQL (a
// lab), chosen by a URL.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "store/database.h"
#include "store/run_record.h"

#include "outcome/outcome.h"

namespace fanbench::store {

// The schema this fanbench writes; a store of a newer one is refused, never changed.
inline constexpr int kSchemaVersion = 3;

// `--store URL`, else FANBENCH_STORE, else sqlite:${XDG_DATA_HOME:-~/.local/share}/
// fanbench/runs.sqlite.
std::string storeUrl(const std::string& given);

// What is wrong with a store URL whose scheme is no store's (sqlite:PATH, postgresql://,
// postgres://), said without its password; nothing when the scheme is right.
std::optional<std::string> storeUrlProblem(const std::string& url);

// `text` with every secret of the store URL `url` (the password of its user part, every
// password=VALUE) replaced by ***.
std::string withoutSecrets(const std::string& text, const std::string& url);

class ResultsStore {
  public:
    // Opens the store at `url` ("sqlite:PATH" or a libpq "postgresql://" URI), creating or
    // migrating its schema; nothing, with `error`, when it cannot be used.
    // A failure's reason says what to do (the URL forms, a file that can be written, a
    // server that runs).
    // `ReadOnly` never creates, migrates or writes the store: a command that only reads
    // works on a store in a folder the user cannot write, and a store that is not there
    // is said, not made.
    enum class Access { ReadWrite, ReadOnly };
    static Result<std::unique_ptr<ResultsStore>> open(const std::string& url,
                                                      Access access = Access::ReadWrite);

    explicit ResultsStore(std::unique_ptr<Database> db) : db_(std::move(db)) {}

    // A failure's reason names the store and what to do.
    // A run is written as it goes: its record (outcome recording), each row in its own
    // transaction, then its end.
    Outcome beginRun(const RunRecord& run);
    Outcome addRow(const std::string& runId, RunKind kind, int index, const TableRow& row);
    Outcome endRun(const std::string& runId, RunEnd outcome, int signal, std::int64_t endedMs,
                   const std::vector<std::string>& findings = {});
    // A whole run in one transaction; a run whose id is there already is left as it is
    // (false).
    Result<bool> insertRun(const RunRecord& run);
    // Many whole runs in one transaction, those whose ids are there already left as they
    // are; how many were added. A push of thousands of runs commits a few times, not
    // thousands.
    Result<std::size_t> insertRuns(std::span<const RunRecord> runs);

    // What bringing a run up to date did to this store's copy.
    enum class Merged { Added, Completed, UpToDate };
    // Brings this store's copy of `run` up to date with it, in one transaction: a run it
    // lacks is added whole; one it holds with fewer rows or at an earlier stage (see
    // outcomeStage) gets the rows it lacks and the later end. Nothing is written twice,
    // and a copy is never taken back to an earlier stage.
    Result<Merged> mergeRun(const RunRecord& run);

    // How far each run has come, by id: its outcome and how many rows it holds.
    struct RunState {
        RunEnd outcome = RunEnd::Incomplete;
        int rows = 0;
    };
    Result<std::map<std::string, RunState>> runStates();

    // Every golden mark: scope ("fan" or "model"), name, run id.
    struct GoldenMark {
        std::string scope, name, runId;
    };
    Result<std::vector<GoldenMark>> goldenMarks();
    // Sets `mark` when its scope and name have none here; whether it did.
    Result<bool> addGoldenMark(const GoldenMark& mark);

    // Newest first.
    Result<std::vector<RunSummary>> list(const RunFilter& filter);
    // The one run id that starts with `prefix`; a failure names none or several.
    Result<std::string> resolve(const std::string& prefix);
    // The run, with its rows unless `withRows` is false.
    Result<RunRecord> load(const std::string& id, bool withRows = true);
    // The run's rows in order, one at a time: a long run is never held whole.
    Outcome eachRow(const std::string& id, const std::function<void(const TableRow&)>& visit);
    Result<std::vector<std::string>> allIds();

    // The golden run of a fan (or, `forModel`, of a model): the reference others meet.
    Outcome setGolden(const std::string& id, bool forModel);
    // The fan's golden run, else its model's; nothing when there is none.
    Result<std::optional<std::string>> goldenFor(const RunRecord& run);

    const std::string& where() const { return db_->where(); }

  private:
    using Step = std::pair<std::string, std::vector<Value>>;
    Outcome migrate();
    Outcome checkReadable();
    Outcome transaction(const std::vector<Step>& steps);
    // Runs `body` in a write transaction: committed when it worked, rolled back otherwise.
    Outcome writing(const std::function<Outcome()>& body);
    Outcome insertRows(const RunRecord& run, std::size_t from);
    Result<int> schemaVersion();
    Outcome newerSchema(int version) const;
    Result<bool> holds(const std::string& id);
    Failure failure(std::string reason) const;

    std::unique_ptr<Database> db_;
};

// The shortest prefix of each id, at least 7 characters, that no other id shares.
std::vector<std::string> shortIds(const std::vector<std::string>& ids);

}  // namespace fanbench::store
