#include "store/fanstore_session.h"

#include <algorithm>
#include <ostream>

#include "cli/command_line.h"
#include "store/run_journal.h"

namespace fanbench::store {

bool FanstoreArgs::has(const std::string& flag) const {
    return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

std::string FanstoreArgs::value(const std::string& option) const {
    const auto it = values.find(option);
    return it == values.end() ? std::string() : it->second;
}

int FanstoreSession::usage(const std::string& what) {
    err_ << cli::usageError("fanstore", what);
    return kStoreUsage;
}

int FanstoreSession::fail(const std::string& what) {
    err_ << "fanstore: " << what << "\n";
    return kStoreFail;
}

bool FanstoreSession::open(ResultsStore::Access access) {
    const std::string url = storeUrl(args_.value("--store"));
    const bool writes = access == ResultsStore::Access::ReadWrite;
    if (writes || journalsWaitFor(url)) {
        Result<std::unique_ptr<ResultsStore>> writable =
            ResultsStore::open(url, ResultsStore::Access::ReadWrite);
        if (writable) {
            recover(*writable.value(), url);
            if (writes) {
                store_ = writable.take();
                return true;
            }
        } else if (writes) {
            fail(writable.failure());
            return false;
        } else {
            err_ << "fanstore: runs wait in their journals for this store, which cannot be "
                    "written now ("
                 << writable.failure().reason << ")\n";
        }
    }
    Result<std::unique_ptr<ResultsStore>> opened = ResultsStore::open(url, access);
    if (!opened) {
        fail(opened.failure());
        return false;
    }
    store_ = opened.take();
    return true;
}

void FanstoreSession::recover(ResultsStore& store, const std::string& url) {
    const Recovery recovery = recoverJournals(store, url);
    recovered_ = recovery.runs;
    if (recovery.runs > 0 && !quietRecovery_)
        err_ << "fanstore: completed " << recovery.runs
             << " runs in the store from their journals (their programs could not)\n";
    for (const std::string& problem : recovery.problems) err_ << "fanstore: " << problem << "\n";
    recoveryProblems_ = recovery.problems.size();
}

std::optional<RunRecord> FanstoreSession::loadRun(const std::string& prefix, bool withRows) {
    Result<std::string> id = store_->resolve(prefix);
    if (!id) {
        fail(id.failure());
        return std::nullopt;
    }
    Result<RunRecord> run = store_->load(id.value(), withRows);
    if (!run) {
        fail(run.failure());
        return std::nullopt;
    }
    return run.take();
}

std::optional<std::string> FanstoreSession::single(std::size_t at, const char* what) {
    if (args_.positional.size() != at + 1) {
        usage(std::string(what) + " takes one run");
        return std::nullopt;
    }
    return args_.positional[at];
}

Result<std::map<std::string, std::string>> FanstoreSession::shortIdsByRun() {
    Result<std::vector<std::string>> all = store_->allIds();
    if (!all) return all.failure();
    const std::vector<std::string> shortened = shortIds(all.value());
    std::map<std::string, std::string> shortOf;
    for (std::size_t i = 0; i < all.value().size(); ++i) shortOf[all.value()[i]] = shortened[i];
    return shortOf;
}

}  // namespace fanbench::store
