#pragma once
// A run's journal: everything a recording program has recorded, kept in the user's data
// folder while it records and until the store holds the whole run. Rows the store did
// not take (a lock held too long, a server gone, a program killed) stay there, and go
// into the store the next time that store is used.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "outcome/outcome.h"
#include "store/run_record.h"
#include "store/store_platform.h"

namespace fanbench::store {

class ResultsStore;

class RunJournal {
  public:
    // Starts the journal of `run` (its record, no rows yet) for the store at `storeUrl`.
    static Result<RunJournal> start(const RunRecord& run, const std::string& storeUrl);

    Outcome addRow(const TableRow& row);
    // The run's end and its findings, made to survive a crash of the system.
    Outcome end(RunEnd outcome, int signal, std::int64_t endedMs,
                const std::vector<std::string>& findings = {});
    // The store holds the whole run: the journal goes.
    Outcome discard();
    const std::string& path() const { return file_->path(); }

  private:
    explicit RunJournal(std::unique_ptr<platform::HeldFile> file) : file_(std::move(file)) {}
    std::unique_ptr<platform::HeldFile> file_;
};

// The journals' folder, "journal" in the data folder; nothing when no data folder is known.
std::optional<std::string> journalFolder();

// A store URL as journals name it: without secrets, a SQLite path made absolute.
std::string storeIdentity(const std::string& url);

// The journal's text of `run`, and back; parsing ignores a last line cut short and
// gives nothing for a text that is no journal.
std::string journalText(const RunRecord& run, const std::string& storeUrl);
std::string journalRowLine(const TableRow& row);
std::string journalEndLine(RunEnd outcome, int signal, std::int64_t endedMs,
                           const std::vector<std::string>& findings = {});
struct JournalContent {
    std::string store;  // storeIdentity() of the run's store
    RunRecord run;      // with its rows; Incomplete when its end was never written
};
std::optional<JournalContent> parseJournal(const std::string& text);

// What bringing the journals in did.
struct Recovery {
    int runs = 0;                       // runs completed from a journal
    std::vector<std::string> problems;  // journals left, and why
};
// Brings into `store` (opened at `storeUrl`) every run whose journal belongs to that
// store and whose program no longer runs, then removes those journals.
Recovery recoverJournals(ResultsStore& store, const std::string& storeUrl);
// Whether any such journal waits for the store at `storeUrl`.
bool journalsWaitFor(const std::string& storeUrl);

}  // namespace fanbench::store
