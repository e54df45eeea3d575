#include <dlfcn.h>
#include <libpq-fe.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "store/database.h"

namespace fanbench::store {

namespace {

// libpq, loaded the first time a PostgreSQL store is used: a bench that keeps its runs
// in SQLite does not carry PostgreSQL's client and its TLS and Kerberos libraries (some
// 6 MB of memory for every sweep).
struct Libpq {
    decltype(&PQconnectdbParams) connectdbParams;
    decltype(&PQconninfoParse) conninfoParse;
    decltype(&PQconninfoFree) conninfoFree;
    decltype(&PQfreemem) freemem;
    decltype(&PQsendQueryParams) sendQueryParams;
    decltype(&PQsocket) socket;
    decltype(&PQconsumeInput) consumeInput;
    decltype(&PQisBusy) isBusy;
    decltype(&PQgetResult) getResult;
    decltype(&PQsetSingleRowMode) setSingleRowMode;
    decltype(&PQstatus) status;
    decltype(&PQhost) host;
    decltype(&PQport) port;
    decltype(&PQdb) db;
    decltype(&PQerrorMessage) errorMessage;
    decltype(&PQfinish) finish;
    decltype(&PQsetNoticeProcessor) setNoticeProcessor;
    decltype(&PQresultStatus) resultStatus;
    decltype(&PQntuples) ntuples;
    decltype(&PQnfields) nfields;
    decltype(&PQgetisnull) getisnull;
    decltype(&PQgetvalue) getvalue;
    decltype(&PQgetlength) getlength;
    decltype(&PQclear) clear;
};

template <typename F>
bool bind(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(::dlsym(library, name));
    return function != nullptr;
}

// Nothing, with `error`, when libpq is not installed.
const Libpq* libpq(std::string& error) {
    static const Libpq* loaded = []() -> const Libpq* {
        void* library = ::dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        static Libpq pq;
        const bool all =
            bind(library, "PQconnectdbParams", pq.connectdbParams) &&
            bind(library, "PQconninfoParse", pq.conninfoParse) &&
            bind(library, "PQconninfoFree", pq.conninfoFree) &&
            bind(library, "PQfreemem", pq.freemem) &&
            bind(library, "PQsendQueryParams", pq.sendQueryParams) &&
            bind(library, "PQsocket", pq.socket) &&
            bind(library, "PQconsumeInput", pq.consumeInput) &&
            bind(library, "PQisBusy", pq.isBusy) && bind(library, "PQgetResult", pq.getResult) &&
            bind(library, "PQsetSingleRowMode", pq.setSingleRowMode) &&
            bind(library, "PQstatus", pq.status) && bind(library, "PQhost", pq.host) &&
            bind(library, "PQport", pq.port) && bind(library, "PQdb", pq.db) &&
            bind(library, "PQerrorMessage", pq.errorMessage) &&
            bind(library, "PQfinish", pq.finish) &&
            bind(library, "PQsetNoticeProcessor", pq.setNoticeProcessor) &&
            bind(library, "PQresultStatus", pq.resultStatus) &&
            bind(library, "PQntuples", pq.ntuples) && bind(library, "PQnfields", pq.nfields) &&
            bind(library, "PQgetisnull", pq.getisnull) &&
            bind(library, "PQgetvalue", pq.getvalue) &&
            bind(library, "PQgetlength", pq.getlength) && bind(library, "PQclear", pq.clear);
        return all ? &pq : nullptr;
    }();
    if (loaded == nullptr)
        error =
            "PostgreSQL stores need the PostgreSQL client library, libpq "
            "(sudo apt install libpq5), which could not be loaded";
    return loaded;
}

// How long connecting and each statement may take unless the URL says otherwise: a
// stopped server is said within that time instead of hanging the program.
constexpr const char* kConnectTimeoutSec = "10";
constexpr long long kStatementBoundMs = 10000;

// libpq's reason, on one line.
std::string reasonOf(const char* message) {
    std::string why = message ? message : "unknown error";
    for (char& c : why)
        if (c == '\n') c = ' ';
    while (!why.empty() && why.back() == ' ') why.pop_back();
    return why;
}

// `?` placeholders become `$1`, `$2` ... (none of our SQL has a `?` inside a literal).
std::string numbered(const std::string& sql) {
    std::string out;
    int n = 0;
    for (char c : sql) {
        if (c == '?') {
            out += "$" + std::to_string(++n);
        } else {
            out += c;
        }
    }
    return out;
}

class PostgresDatabase : public Database {
  public:
    PostgresDatabase(const Libpq& pq, PGconn* connection, std::string where)
        : pq_(pq), connection_(connection), where_(std::move(where)) {}
    ~PostgresDatabase() override { pq_.finish(connection_); }

    Outcome queryEach(const std::string& sql, const std::vector<Value>& params,
                      const RowVisitor& visit) override {
        std::vector<std::string> texts(params.size());
        std::vector<const char*> values(params.size(), nullptr);
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (params[i].text) {
                texts[i] = *params[i].text;
            } else if (params[i].number) {
                texts[i] = std::to_string(*params[i].number);
            } else {
                continue;
            }
            values[i] = texts[i].c_str();
        }
        if (gaveUp_) return storeFailure(where_, where_ + ": " + gaveUpReason());
        if (!pq_.sendQueryParams(connection_, numbered(sql).c_str(),
                                 static_cast<int>(params.size()), nullptr, values.data(), nullptr,
                                 nullptr, 0))
            return storeFailure(where_, failure());
        // Row by row: a run of a million rows never sits in memory whole.
        pq_.setSingleRowMode(connection_);
        // A stopped or hung server never answers: the wait is bounded here, as the server's
        // own statement_timeout cannot act when the server does not run.
        const auto deadline = std::chrono::steady_clock::now() + bound_;
        std::string error;
        ResultRow row;
        for (;;) {
            while (pq_.isBusy(connection_)) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                pollfd ready{pq_.socket(connection_), POLLIN, 0};
                const int n =
                    left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
                if (n == 0) {
                    gaveUp_ = true;
                    return storeFailure(where_, where_ + ": " + gaveUpReason());
                }
                if (n > 0 && !pq_.consumeInput(connection_)) return storeFailure(where_, failure());
            }
            PGresult* result = pq_.getResult(connection_);
            if (result == nullptr) break;
            const ExecStatusType status = pq_.resultStatus(result);
            if (status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK) {
                for (int r = 0; r < pq_.ntuples(result) && error.empty(); ++r) {
                    row.clear();
                    for (int c = 0; c < pq_.nfields(result); ++c) {
                        if (pq_.getisnull(result, r, c)) {
                            row.emplace_back();
                        } else {
                            row.emplace_back(
                                std::string(pq_.getvalue(result, r, c),
                                            static_cast<std::size_t>(pq_.getlength(result, r, c))));
                        }
                    }
                    visit(row);
                }
            } else if (status != PGRES_COMMAND_OK && error.empty()) {
                error = failure();
            }
            pq_.clear(result);
        }
        if (!error.empty()) return storeFailure(where_, error);
        return {};
    }

    const std::string& where() const override { return where_; }
    void setBound(std::chrono::milliseconds bound) { bound_ = bound; }

  private:
    std::string failure() const {
        std::string error = where_ + ": " + reasonOf(pq_.errorMessage(connection_));
        if (pq_.status(connection_) == CONNECTION_BAD)
            error += " (the server went away: check that it runs, then try again)";
        return error;
    }
    std::string gaveUpReason() const {
        return "the server did not answer within " + std::to_string(bound_.count() / 1000) +
               " s (it is stopped, hung or overloaded: check it, then try again; "
               "options=-c statement_timeout=MS in the URL sets this wait)";
    }

    const Libpq& pq_;
    PGconn* connection_;
    std::string where_;
    std::chrono::milliseconds bound_{kStatementBoundMs};
    bool gaveUp_ = false;  // a statement that never came back leaves the connection unusable
};

// The URL's settings, as libpq reads them; nothing, with libpq's reason, when it cannot.
std::optional<std::vector<std::pair<std::string, std::string>>> settingsOf(const Libpq& pq,
                                                                           const std::string& uri,
                                                                           std::string& error) {
    char* message = nullptr;
    PQconninfoOption* options = pq.conninfoParse(uri.c_str(), &message);
    if (options == nullptr) {
        error = reasonOf(message ? message : "out of memory");
        if (message) pq.freemem(message);
        return std::nullopt;
    }
    std::vector<std::pair<std::string, std::string>> settings;
    for (const PQconninfoOption* o = options; o->keyword != nullptr; ++o)
        if (o->val != nullptr) settings.emplace_back(o->keyword, o->val);
    pq.conninfoFree(options);
    return settings;
}

// How long a statement may take: the statement_timeout the URL's options give the server
// (milliseconds, or with a unit: ms, s, min), with a little for the answer to arrive;
// else kStatementBoundMs.
std::chrono::milliseconds statementBound(
    const std::vector<std::pair<std::string, std::string>>& settings) {
    for (const auto& [keyword, value] : settings) {
        if (keyword != "options") continue;
        const std::size_t at = value.find("statement_timeout=");
        if (at == std::string::npos) continue;
        const char* text = value.c_str() + at + 18;
        char* end = nullptr;
        const long long amount = std::strtoll(text, &end, 10);
        const std::string unit(end, std::strcspn(end, " "));
        const long long ms = unit == "s" ? amount * 1000 : unit == "min" ? amount * 60000 : amount;
        if (ms > 0) return std::chrono::milliseconds(ms + 2000);
    }
    return std::chrono::milliseconds(kStatementBoundMs);
}

}  // namespace

std::optional<std::string> postgresUrlProblem(const std::string& uri) {
    std::string error;
    const Libpq* pq = libpq(error);
    if (pq == nullptr) return std::nullopt;  // said when the store is opened
    if (settingsOf(*pq, uri, error)) return std::nullopt;
    return "the store URL cannot be read: " + error;
}

Result<std::unique_ptr<Database>> openPostgres(const std::string& uri) {
    std::string error;
    const Libpq* pq = libpq(error);
    if (pq == nullptr) return storeFailure("", error);
    const auto settings = settingsOf(*pq, uri, error);
    if (!settings) return storeFailure("", "the store URL cannot be read: " + error);
    // The default time limit first: the URL's own connect_timeout, expanded after it,
    // takes its place.
    const char* keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {kConnectTimeoutSec, uri.c_str(), nullptr};
    PGconn* connection = pq->connectdbParams(keywords, values, 1);
    // The server as the user knows it: host (or socket folder), port and database.
    if (connection && pq->status(connection) == CONNECTION_OK) {
        // The server's notices ("already exists, skipping") are not the user's business,
        // and would land in the sweep's progress.
        pq->setNoticeProcessor(
            connection, [](void*, const char*) {}, nullptr);
        const std::string where = std::string("PostgreSQL at ") + pq->host(connection) + ":" +
                                  pq->port(connection) + "/" + pq->db(connection);
        auto database = std::make_unique<PostgresDatabase>(*pq, connection, where);
        database->setBound(statementBound(*settings));
        return {std::unique_ptr<Database>(std::move(database))};
    }
    std::string host;
    if (connection && pq->host(connection)) host = std::string(" at ") + pq->host(connection);
    error = "cannot reach the PostgreSQL server" + host + ": " +
            reasonOf(connection ? pq->errorMessage(connection) : "out of memory") +
            " (check that the server runs and that the URL is right; connect_timeout in the "
            "URL sets how long to wait, 10 s unless it says)";
    pq->finish(connection);
    return storeFailure("", error);
}

}  // namespace fanbench::store
