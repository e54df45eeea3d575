#include "store/results_store.h"

#include "store/store_platform.h"
#include "sweeptable/measurement_rows.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace fanbench::store {

namespace {

// Each schema version's statements, from the first on: a store of version n runs those
// of n+1 and later, in order.
const std::vector<std::vector<std::string>> kMigrations = {
    // Version 1.
    {
        "CREATE TABLE runs (id TEXT PRIMARY KEY, fan TEXT NOT NULL, model TEXT NOT NULL, "
        "note TEXT NOT NULL, started_ms BIGINT NOT NULL, ended_ms BIGINT, outcome TEXT NOT NULL, "
        "signal INTEGER NOT NULL, host TEXT NOT NULL, com_port INTEGER NOT NULL, "
        "device TEXT NOT NULL, link_target TEXT NOT NULL, usb_identity TEXT NOT NULL, "
        "version TEXT NOT NULL, wait_sec INTEGER NOT NULL, updown INTEGER NOT NULL, "
        "stats INTEGER NOT NULL, settle INTEGER NOT NULL, settle_max INTEGER NOT NULL)",
        "CREATE TABLE run_rows (run_id TEXT NOT NULL REFERENCES runs(id), idx INTEGER NOT NULL, "
        "duty INTEGER NOT NULL, rpm BIGINT NOT NULL, min_rpm BIGINT, max_rpm BIGINT, "
        "median_rpm BIGINT, reports INTEGER, settled INTEGER, PRIMARY KEY (run_id, idx))",
        "CREATE TABLE golden (scope TEXT NOT NULL, name TEXT NOT NULL, run_id TEXT NOT NULL "
        "REFERENCES runs(id), PRIMARY KEY (scope, name))",
        "CREATE INDEX runs_by_fan ON runs (fan, started_ms)",
        "CREATE INDEX runs_by_start ON runs (started_ms)",
    },
    // Version 2: when an imported table was stored (its start is the table's own time).
    {
        "ALTER TABLE runs ADD COLUMN imported_ms BIGINT",
    },
    // Version 3: what a run measured (a sweep, a start test, a hold), its options and
    // what it found; a start test's counts of starts and a hold's times have columns of
    // their own.
    {
        "ALTER TABLE runs ADD COLUMN kind TEXT NOT NULL DEFAULT 'sweep'",
        "ALTER TABLE runs ADD COLUMN setup TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE runs ADD COLUMN findings TEXT NOT NULL DEFAULT ''",
        "ALTER TABLE run_rows ADD COLUMN time_tenths BIGINT",
        "ALTER TABLE run_rows ADD COLUMN starts INTEGER",
    },
};

std::int64_t toInt(const std::optional<std::string>& text) {
    return text ? std::strtoll(text->c_str(), nullptr, 10) : 0;
}

const char* kRunColumns =
    "id, fan, model, note, started_ms, ended_ms, outcome, signal, host, com_port, device, "
    "link_target, usb_identity, version, wait_sec, updown, stats, settle, settle_max, "
    "imported_ms, kind, setup, findings";

std::string findingsText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
    return text;
}

std::vector<std::string> findingsLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

std::vector<Value> runValues(const RunRecord& r) {
    return {text(r.id),
            text(r.fan),
            text(r.model),
            text(r.note),
            number(r.startedMs),
            optionalNumber(r.endedMs),
            text(std::string(outcomeWord(r.outcome))),
            number(r.signal),
            text(r.host),
            number(r.comPort),
            text(r.device),
            text(r.linkTarget),
            text(r.usbIdentity),
            text(r.version),
            number(r.waitSec),
            number(r.upDown),
            number(r.stats),
            number(r.settle),
            number(r.settleMax),
            optionalNumber(r.importedMs),
            text(std::string(kindWord(r.kind))),
            text(r.setup),
            text(findingsText(r.findings))};
}

const char* kInsertRun =
    "INSERT INTO runs (id, fan, model, note, started_ms, ended_ms, outcome, signal, host, "
    "com_port, device, link_target, usb_identity, version, wait_sec, updown, stats, settle, "
    "settle_max, imported_ms, kind, setup, findings) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char* kInsertRow =
    "INSERT INTO run_rows (run_id, idx, duty, rpm, min_rpm, max_rpm, median_rpm, reports, "
    "settled, time_tenths, starts) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char* kMoreRowValues = ", (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// A row in the columns its kind has: a sweep's speed and its --stats and --settle
// columns, a start test's starts and median reports, a hold's time and speed.
std::vector<Value> rowValues(RunKind kind, const std::string& runId, int index,
                             const TableRow& row) {
    const auto spread = [&row](std::uint64_t sweeptable::Spread::*part) {
        return row.spread ? number(static_cast<std::int64_t>((*row.spread).*part)) : Value::null();
    };
    if (kind == RunKind::StartTest) {
        const sweeptable::StartRow start = sweeptable::startRowOf(row, 0);
        return {
            text(runId),   number(index), number(start.duty),  number(0),
            Value::null(), Value::null(), Value::null(),       optionalNumber(start.medianReports),
            Value::null(), Value::null(), number(start.starts)};
    }
    if (kind == RunKind::Hold) {
        const sweeptable::HoldRow held = sweeptable::holdRowOf(row);
        return {text(runId),       number(index),
                number(held.duty), number(static_cast<std::int64_t>(held.rpm)),
                Value::null(),     Value::null(),
                Value::null(),     Value::null(),
                Value::null(),     number(held.tenths),
                Value::null()};
    }
    return {text(runId),
            number(index),
            number(row.duty),
            number(static_cast<std::int64_t>(row.rpm)),
            spread(&sweeptable::Spread::min),
            spread(&sweeptable::Spread::max),
            spread(&sweeptable::Spread::median),
            optionalNumber(row.reports),
            row.settled ? number(*row.settled ? 1 : 0) : Value::null(),
            Value::null(),
            Value::null()};
}

}  // namespace

std::string storeUrl(const std::string& given) {
    if (!given.empty()) return given;
    if (const char* env = std::getenv("FANBENCH_STORE"); env != nullptr && *env != '\0') return env;
    // No data folder known: no URL, which storeUrlProblem() explains.
    const std::optional<std::string> folder = platform::dataFolder();
    return folder ? "sqlite:" + platform::pathIn(*folder, "runs.sqlite") : std::string();
}

namespace {

// The secrets a store URL may carry: the password of its user part
// (scheme://user:PASSWORD@host) and every password=VALUE.
std::vector<std::string> secretsOf(const std::string& url) {
    std::vector<std::string> secrets;
    if (const std::size_t scheme = url.find("://"); scheme != std::string::npos) {
        const std::size_t start = scheme + 3;
        const std::size_t end = std::min(url.find_first_of("/?#", start), url.size());
        const std::size_t at = url.rfind('@', end == 0 ? 0 : end - 1);
        if (at != std::string::npos && at >= start) {
            const std::size_t colon = url.find(':', start);
            if (colon != std::string::npos && colon < at)
                secrets.push_back(url.substr(colon + 1, at - colon - 1));
        }
    }
    std::string lower = url;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::size_t p = 0; (p = lower.find("password=", p)) != std::string::npos;) {
        p += 9;
        const std::size_t end = std::min(url.find_first_of("& \t", p), url.size());
        secrets.push_back(url.substr(p, end - p));
    }
    return secrets;
}

}  // namespace

std::string withoutSecrets(const std::string& text, const std::string& url) {
    std::string out = text;
    for (const std::string& secret : secretsOf(url)) {
        if (secret.empty()) continue;
        for (std::size_t p = 0; (p = out.find(secret, p)) != std::string::npos; p += 3)
            out.replace(p, secret.size(), "***");
    }
    return out;
}

std::optional<std::string> storeUrlProblem(const std::string& url) {
    if (url.empty())
        return "no data folder is known for the default store (" +
               std::string(platform::kDataFolderUnset) +
               "): give --store sqlite:PATH, or set FANBENCH_STORE";
    if (url.rfind("sqlite:", 0) == 0 && url.size() > 7) return std::nullopt;
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) {
        if (auto problem = postgresUrlProblem(url)) {
            const std::string said = withoutSecrets(*problem, url),
                              shown = withoutSecrets(url, url);
            return said.find(shown) != std::string::npos ? said
                                                         : said + " (the URL: " + shown + ")";
        }
        return std::nullopt;
    }
    return "\"" + withoutSecrets(url, url) +
           "\" is not a store: give sqlite:PATH or a postgresql:// URL (with --store or "
           "FANBENCH_STORE)";
}

Result<std::unique_ptr<ResultsStore>> ResultsStore::open(const std::string& url, Access access) {
    const bool readOnly = access == Access::ReadOnly;
    constexpr const char* kAction = "open the results store";
    // A password is never printed: every message names the store without it.
    const std::string shown = withoutSecrets(url, url);
    auto failed = [&](const Failure& f) {
        return Failure{kAction, shown, withoutSecrets(f.reason, url), f.code};
    };
    Result<std::unique_ptr<Database>> db = Failure{};
    if (url.rfind("sqlite:", 0) == 0 && url.size() > 7) {
        db = openSqlite(url.substr(7), readOnly);
    } else if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0) {
        db = openPostgres(url);
    } else {
        return Failure{kAction, shown, storeUrlProblem(url).value_or(""),
                       std::make_error_code(std::errc::invalid_argument)};
    }
    if (!db) return failed(db.failure());
    auto store = std::make_unique<ResultsStore>(db.take());
    if (Outcome ready = readOnly ? store->checkReadable() : store->migrate(); !ready)
        return failed(ready.failure());
    return {std::move(store)};
}

Outcome ResultsStore::transaction(const std::vector<Step>& steps) {
    return writing([&]() -> Outcome {
        for (const auto& [sql, params] : steps)
            if (Outcome done = db_->exec(sql, params); !done) return done;
        return {};
    });
}

Outcome ResultsStore::writing(const std::function<Outcome()>& body) {
    if (Outcome begun = db_->exec(db_->beginWrite()); !begun) return begun;
    if (Outcome done = body(); !done) {
        (void)db_->exec("ROLLBACK");
        return done;
    }
    if (Outcome committed = db_->exec("COMMIT"); !committed) {
        (void)db_->exec("ROLLBACK");
        return committed;
    }
    return {};
}

Outcome ResultsStore::insertRows(const RunRecord& run, std::size_t from) {
    // Ninety rows a statement (990 parameters, within every SQLite's and PostgreSQL's
    // limit): a server a network away takes a long run in few round trips, and a table of a
    // million rows is never copied into statements whole.
    constexpr std::size_t kRowsPerStatement = 90;
    const std::size_t count = run.table.rows.size();
    std::string sql;
    std::vector<Value> params;
    for (std::size_t first = from; first < count; first += kRowsPerStatement) {
        const std::size_t last = std::min(count, first + kRowsPerStatement);
        sql = kInsertRow;
        params.clear();
        for (std::size_t i = first; i < last; ++i) {
            if (i > first) sql += kMoreRowValues;
            std::vector<Value> row =
                rowValues(run.kind, run.id, static_cast<int>(i), run.table.rows[i]);
            params.insert(params.end(), std::make_move_iterator(row.begin()),
                          std::make_move_iterator(row.end()));
        }
        if (Outcome inserted = db_->exec(sql, params); !inserted) return inserted;
    }
    return {};
}

Failure ResultsStore::failure(std::string reason) const {
    return storeFailure(db_->where(), std::move(reason));
}

Result<int> ResultsStore::schemaVersion() {
    Result<Rows> rows = db_->query("SELECT version FROM fanbench_schema");
    if (!rows) return rows.failure();
    return rows.value().empty() ? 0 : static_cast<int>(toInt(rows.value().front().front()));
}

Outcome ResultsStore::newerSchema(int version) const {
    return failure(db_->where() + " has schema version " + std::to_string(version) +
                   ", newer than this fanbench knows (" + std::to_string(kSchemaVersion) +
                   "): it is left as it is; use a newer fanbench with it");
}

Outcome ResultsStore::migrate() {
    // The version table is made first, alone: two programs creating a new store at once
    // then meet on it, and the loser of that race simply finds it made.
    (void)db_->exec("CREATE TABLE IF NOT EXISTS fanbench_schema (version INTEGER NOT NULL)");
    const Result<int> version = schemaVersion();
    if (!version) return version.outcome();
    const int v0 = version.value();
    if (v0 > kSchemaVersion) return newerSchema(v0);
    if (v0 == kSchemaVersion) return {};
    std::vector<Step> steps;
    for (int v = v0 + 1; v <= kSchemaVersion; ++v)
        for (const std::string& sql : kMigrations[static_cast<std::size_t>(v - 1)])
            steps.push_back({sql, {}});
    steps.push_back({"DELETE FROM fanbench_schema", {}});
    steps.push_back({"INSERT INTO fanbench_schema (version) VALUES (?)", {number(kSchemaVersion)}});
    Outcome migrated = transaction(steps);
    if (!migrated) {
        // Another program may have migrated it in the meantime.
        const Result<int> now = schemaVersion();
        if (now && now.value() == kSchemaVersion) return {};
    }
    return migrated;
}

Outcome ResultsStore::checkReadable() {
    const Result<int> version = schemaVersion();
    if (!version)
        return failure(db_->where() + " holds no fanbench store (" + version.failure().reason +
                       "): no run was stored there yet, or it is another program's database");
    if (version.value() > kSchemaVersion) return newerSchema(version.value());
    if (version.value() < kSchemaVersion)
        return failure(db_->where() + " is a store of an older fanbench (schema version " +
                       std::to_string(version.value()) +
                       "), which only a command that writes brings up to date: run fanstore "
                       "recover where the store can be written");
    return {};
}

Outcome ResultsStore::beginRun(const RunRecord& run) {
    RunRecord recording = run;
    recording.outcome = RunEnd::Recording;
    recording.endedMs.reset();
    return transaction({{kInsertRun, runValues(recording)}});
}

Outcome ResultsStore::addRow(const std::string& runId, RunKind kind, int index,
                             const TableRow& row) {
    return transaction({{kInsertRow, rowValues(kind, runId, index, row)}});
}

Outcome ResultsStore::endRun(const std::string& runId, RunEnd outcome, int signal,
                             std::int64_t endedMs, const std::vector<std::string>& findings) {
    return transaction(
        {{"UPDATE runs SET outcome = ?, signal = ?, ended_ms = ?, findings = ? WHERE id = ?",
          {text(std::string(outcomeWord(outcome))), number(signal), number(endedMs),
           text(findingsText(findings)), text(runId)}}});
}

Result<bool> ResultsStore::holds(const std::string& id) {
    Result<Rows> found = db_->query("SELECT id FROM runs WHERE id = ?", {text(id)});
    if (!found) return found.failure();
    return !found.value().empty();
}

Result<bool> ResultsStore::insertRun(const RunRecord& run) {
    const Result<bool> there = holds(run.id);
    if (!there) return there.failure();
    if (there.value()) return false;
    Outcome inserted = writing([&]() -> Outcome {
        if (Outcome record = db_->exec(kInsertRun, runValues(run)); !record) return record;
        return insertRows(run, 0);
    });
    if (inserted) return true;
    // Pushed at the same moment by another bench: the run is there now, all the same.
    if (const Result<bool> now = holds(run.id); now && now.value()) return false;
    return inserted.failure();
}

Result<std::size_t> ResultsStore::insertRuns(std::span<const RunRecord> runs) {
    std::size_t added = 0;
    Outcome inserted = writing([&]() -> Outcome {
        added = 0;
        for (const RunRecord& run : runs) {
            const Result<bool> there = holds(run.id);
            if (!there) return there.outcome();
            if (there.value()) continue;
            if (Outcome record = db_->exec(kInsertRun, runValues(run)); !record) return record;
            if (Outcome rows = insertRows(run, 0); !rows) return rows;
            ++added;
        }
        return {};
    });
    if (!inserted) return inserted.failure();
    return added;
}

Result<ResultsStore::Merged> ResultsStore::mergeRun(const RunRecord& run) {
    Outcome merged;
    // A second attempt reads again: another program may have brought the run in between.
    for (int attempt = 0; attempt < 2; ++attempt) {
        Result<Rows> held = db_->query(
            "SELECT outcome, (SELECT COUNT(*) FROM run_rows WHERE run_id = ?) FROM runs "
            "WHERE id = ?",
            {text(run.id), text(run.id)});
        if (!held) return held.failure();
        std::vector<Step> steps;
        Merged would = Merged::Completed;
        std::size_t firstRow = 0;
        if (held.value().empty()) {
            steps.push_back({kInsertRun, runValues(run)});
            would = Merged::Added;
        } else {
            const ResultRow& h = held.value().front();
            const RunEnd heldEnd = parseOutcome(h[0].value_or("")).value_or(RunEnd::Incomplete);
            firstRow = static_cast<std::size_t>(std::max<std::int64_t>(0, toInt(h[1])));
            if (outcomeStage(run.outcome) > outcomeStage(heldEnd))
                steps.push_back(
                    {"UPDATE runs SET outcome = ?, signal = ?, ended_ms = ?, "
                     "findings = ? WHERE id = ?",
                     {text(std::string(outcomeWord(run.outcome))), number(run.signal),
                      optionalNumber(run.endedMs), text(findingsText(run.findings)),
                      text(run.id)}});
        }
        if (steps.empty() && firstRow >= run.table.rows.size()) return Merged::UpToDate;
        merged = writing([&]() -> Outcome {
            for (const auto& [sql, params] : steps)
                if (Outcome done = db_->exec(sql, params); !done) return done;
            return insertRows(run, firstRow);
        });
        if (merged) return would;
    }
    return merged.failure();
}

Result<std::map<std::string, ResultsStore::RunState>> ResultsStore::runStates() {
    Result<Rows> rows = db_->query(
        "SELECT r.id, r.outcome, COUNT(w.idx) FROM runs r LEFT JOIN run_rows w ON "
        "w.run_id = r.id GROUP BY r.id, r.outcome");
    if (!rows) return rows.failure();
    std::map<std::string, RunState> states;
    for (const ResultRow& r : rows.value())
        states[r[0].value_or("")] = {parseOutcome(r[1].value_or("")).value_or(RunEnd::Incomplete),
                                     static_cast<int>(toInt(r[2]))};
    return states;
}

Result<std::vector<ResultsStore::GoldenMark>> ResultsStore::goldenMarks() {
    Result<Rows> rows = db_->query("SELECT scope, name, run_id FROM golden ORDER BY scope, name");
    if (!rows) return rows.failure();
    std::vector<GoldenMark> marks;
    for (const ResultRow& r : rows.value())
        marks.push_back({r[0].value_or(""), r[1].value_or(""), r[2].value_or("")});
    return marks;
}

Result<bool> ResultsStore::addGoldenMark(const GoldenMark& mark) {
    Result<Rows> rows = db_->query("SELECT run_id FROM golden WHERE scope = ? AND name = ?",
                                   {text(mark.scope), text(mark.name)});
    if (!rows) return rows.failure();
    if (!rows.value().empty()) return false;
    if (Outcome set = transaction({{"INSERT INTO golden (scope, name, run_id) VALUES (?, ?, ?)",
                                    {text(mark.scope), text(mark.name), text(mark.runId)}}});
        !set)
        return set.failure();
    return true;
}

Result<std::vector<RunSummary>> ResultsStore::list(const RunFilter& filter) {
    std::string sql =
        "SELECT r.id, r.started_ms, r.fan, r.model, r.outcome, r.signal, "
        "(SELECT COUNT(*) FROM run_rows w WHERE w.run_id = r.id), r.kind FROM runs r "
        "WHERE 1 = 1";
    std::vector<Value> params;
    if (filter.fan) {
        sql += " AND r.fan = ?";
        params.push_back(text(*filter.fan));
    }
    if (filter.model) {
        sql += " AND r.model = ?";
        params.push_back(text(*filter.model));
    }
    if (filter.sinceMs) {
        sql += " AND r.started_ms >= ?";
        params.push_back(number(*filter.sinceMs));
    }
    if (filter.outcome) {
        sql += " AND r.outcome = ?";
        params.push_back(text(std::string(outcomeWord(*filter.outcome))));
    }
    sql += " ORDER BY r.started_ms DESC, r.id";
    Result<Rows> rows = db_->query(sql, params);
    if (!rows) return rows.failure();
    std::vector<RunSummary> runs;
    for (const ResultRow& r : rows.value()) {
        RunSummary s;
        s.id = r[0].value_or("");
        s.startedMs = toInt(r[1]);
        s.fan = r[2].value_or("");
        s.model = r[3].value_or("");
        s.outcome = parseOutcome(r[4].value_or("")).value_or(RunEnd::Incomplete);
        s.signal = static_cast<int>(toInt(r[5]));
        s.rows = static_cast<int>(toInt(r[6]));
        s.kind = parseKind(r[7].value_or("")).value_or(RunKind::Sweep);
        runs.push_back(std::move(s));
    }
    return runs;
}

Result<std::string> ResultsStore::resolve(const std::string& given) {
    std::string prefix = given;
    for (char& c : prefix)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    const bool plain = !prefix.empty() && std::all_of(prefix.begin(), prefix.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
    });
    if (!plain)
        return failure("\"" + given + "\" is not a run id: give a run id or its first characters");
    // Compared as a substring: the same on both databases, whatever a server's collation
    // makes of the dashes.
    // A whole id is looked up by the key; a beginning needs a look at every id.
    Result<Rows> rows =
        prefix.size() == 36
            ? db_->query("SELECT id FROM runs WHERE id = ?", {text(prefix)})
            : db_->query("SELECT id FROM runs WHERE substr(id, 1, ?) = ? ORDER BY id LIMIT 2",
                         {number(static_cast<std::int64_t>(prefix.size())), text(prefix)});
    if (!rows) return rows.failure();
    if (rows.value().empty())
        return failure("no run in " + db_->where() + " has an id starting with " + given);
    if (rows.value().size() > 1)
        return failure("several runs in " + db_->where() + " have ids starting with " + given +
                       ": give more of the id");
    return rows.value().front().front().value_or("");
}

Result<RunRecord> ResultsStore::load(const std::string& id, bool withRows) {
    Result<Rows> found =
        db_->query(std::string("SELECT ") + kRunColumns + " FROM runs WHERE id = ?", {text(id)});
    if (!found) return found.failure();
    if (found.value().empty()) return failure("no run " + id + " in " + db_->where());
    const ResultRow& r = found.value().front();
    RunRecord run;
    run.id = r[0].value_or("");
    run.fan = r[1].value_or("");
    run.model = r[2].value_or("");
    run.note = r[3].value_or("");
    run.startedMs = toInt(r[4]);
    if (r[5]) run.endedMs = toInt(r[5]);
    run.outcome = parseOutcome(r[6].value_or("")).value_or(RunEnd::Incomplete);
    run.signal = static_cast<int>(toInt(r[7]));
    run.host = r[8].value_or("");
    run.comPort = static_cast<int>(toInt(r[9]));
    run.device = r[10].value_or("");
    run.linkTarget = r[11].value_or("");
    run.usbIdentity = r[12].value_or("");
    run.version = r[13].value_or("");
    run.waitSec = static_cast<int>(toInt(r[14]));
    run.upDown = toInt(r[15]) != 0;
    run.stats = toInt(r[16]) != 0;
    run.settle = toInt(r[17]) != 0;
    run.settleMax = static_cast<int>(toInt(r[18]));
    if (r[19]) run.importedMs = toInt(r[19]);
    run.kind = parseKind(r[20].value_or("")).value_or(RunKind::Sweep);
    run.setup = r[21].value_or("");
    run.findings = findingsLines(r[22].value_or(""));
    run.table.name = run.id;
    run.table.withSpread = run.stats;
    run.table.withSettle = run.settle;
    if (!withRows) return run;
    if (Outcome rows = eachRow(id, [&run](const TableRow& row) { run.table.rows.push_back(row); });
        !rows)
        return rows.failure();
    return run;
}

Outcome ResultsStore::eachRow(const std::string& id,
                              const std::function<void(const TableRow&)>& visit) {
    const auto whole = [](const std::optional<std::string>& text) {
        return static_cast<std::uint64_t>(toInt(text));
    };
    return db_->queryEach(
        "SELECT duty, rpm, min_rpm, max_rpm, median_rpm, reports, settled, time_tenths, starts "
        "FROM run_rows WHERE run_id = ? ORDER BY idx",
        {text(id)}, [&](const ResultRow& w) {
            const int duty = static_cast<int>(toInt(w[0]));
            if (w[8]) {  // a start test's
                std::optional<int> median;
                if (w[5]) median = static_cast<int>(toInt(w[5]));
                visit(sweeptable::storedStartRow({duty, static_cast<int>(toInt(w[8])), 0, median}));
                return;
            }
            if (w[7]) {  // a hold's
                visit(sweeptable::storedHoldRow({toInt(w[7]), duty, whole(w[1])}));
                return;
            }
            TableRow row;
            row.duty = static_cast<int>(toInt(w[0]));
            row.rpm = whole(w[1]);
            if (w[2] && w[3] && w[4])
                row.spread = sweeptable::Spread{whole(w[2]), whole(w[3]), whole(w[4])};
            if (w[5]) row.reports = static_cast<int>(toInt(w[5]));
            if (w[6]) row.settled = toInt(w[6]) != 0;
            visit(row);
        });
}

Result<std::vector<std::string>> ResultsStore::allIds() {
    Result<Rows> rows = db_->query("SELECT id FROM runs ORDER BY id");
    if (!rows) return rows.failure();
    std::vector<std::string> ids;
    for (const ResultRow& r : rows.value()) ids.push_back(r.front().value_or(""));
    return ids;
}

Outcome ResultsStore::setGolden(const std::string& id, bool forModel) {
    Result<RunRecord> run = load(id);
    if (!run) return run.outcome();
    if (run.value().kind != RunKind::Sweep)
        return failure("run " + id + " is a " + std::string(kindWord(run.value().kind)) +
                       ": only a sweep is a golden run (the curve other sweeps are held to)");
    const std::string scope = forModel ? "model" : "fan";
    const std::string name = forModel ? run.value().model : run.value().fan;
    if (name.empty()) return failure("run " + id + " has no model: give it one when it is stored");
    return transaction(
        {{"DELETE FROM golden WHERE scope = ? AND name = ?", {text(scope), text(name)}},
         {"INSERT INTO golden (scope, name, run_id) VALUES (?, ?, ?)",
          {text(scope), text(name), text(id)}}});
}

Result<std::optional<std::string>> ResultsStore::goldenFor(const RunRecord& run) {
    for (const auto& [scope, name] : {std::pair<std::string, std::string>{"fan", run.fan},
                                      std::pair<std::string, std::string>{"model", run.model}}) {
        if (name.empty()) continue;
        Result<Rows> rows = db_->query("SELECT run_id FROM golden WHERE scope = ? AND name = ?",
                                       {text(scope), text(name)});
        if (!rows) return rows.failure();
        if (!rows.value().empty())
            return std::optional<std::string>(rows.value().front().front().value_or(""));
    }
    return std::optional<std::string>();
}

std::vector<std::string> shortIds(const std::vector<std::string>& ids) {
    std::vector<std::string> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    auto common = [](const std::string& a, const std::string& b) {
        std::size_t n = 0;
        while (n < a.size() && n < b.size() && a[n] == b[n]) ++n;
        return n;
    };
    std::vector<std::string> out;
    for (const std::string& id : ids) {
        const auto at = std::lower_bound(sorted.begin(), sorted.end(), id);
        std::size_t need = 0;
        if (at != sorted.begin()) need = std::max(need, common(id, *std::prev(at)));
        if (std::next(at) != sorted.end()) need = std::max(need, common(id, *std::next(at)));
        out.push_back(id.substr(0, std::min(id.size(), std::max<std::size_t>(7, need + 1))));
    }
    return out;
}

}  // namespace fanbench::store
