#include <dlfcn.h>
#include <libpq-fe.h>

#include "store/database.h"

namespace fanbench::store {

namespace {

// libpq, loaded the first time a PostgreSQL store is used: a bench that keeps its runs
// in SQLite does not carry PostgreSQL's client and its TLS and Kerberos libraries (some
// 6 MB of memory for every sweep).
struct Libpq {
    decltype(&PQconnectdb) connectdb;
    decltype(&PQstatus) status;
    decltype(&PQhost) host;
    decltype(&PQport) port;
    decltype(&PQdb) db;
    decltype(&PQerrorMessage) errorMessage;
    decltype(&PQfinish) finish;
    decltype(&PQsetNoticeProcessor) setNoticeProcessor;
    decltype(&PQexecParams) execParams;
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
            bind(library, "PQconnectdb", pq.connectdb) && bind(library, "PQstatus", pq.status) &&
            bind(library, "PQhost", pq.host) && bind(library, "PQport", pq.port) &&
            bind(library, "PQdb", pq.db) && bind(library, "PQerrorMessage", pq.errorMessage) &&
            bind(library, "PQfinish", pq.finish) &&
            bind(library, "PQsetNoticeProcessor", pq.setNoticeProcessor) &&
            bind(library, "PQexecParams", pq.execParams) &&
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

    std::string query(const std::string& sql, const std::vector<Value>& params,
                      std::vector<ResultRow>& rows) override {
        rows.clear();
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
        PGresult* result =
            pq_.execParams(connection_, numbered(sql).c_str(), static_cast<int>(params.size()),
                           nullptr, values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = pq_.resultStatus(result);
        std::string error;
        if (status == PGRES_TUPLES_OK) {
            for (int r = 0; r < pq_.ntuples(result); ++r) {
                ResultRow row;
                for (int c = 0; c < pq_.nfields(result); ++c) {
                    if (pq_.getisnull(result, r, c)) {
                        row.emplace_back();
                    } else {
                        row.emplace_back(
                            std::string(pq_.getvalue(result, r, c),
                                        static_cast<std::size_t>(pq_.getlength(result, r, c))));
                    }
                }
                rows.push_back(std::move(row));
            }
        } else if (status != PGRES_COMMAND_OK) {
            error = where_ + ": " + reasonOf(pq_.errorMessage(connection_));
            if (pq_.status(connection_) == CONNECTION_BAD)
                error += " (the server went away: check that it runs, then try again)";
        }
        pq_.clear(result);
        return error;
    }

    const std::string& where() const override { return where_; }

  private:
    const Libpq& pq_;
    PGconn* connection_;
    std::string where_;
};

}  // namespace

std::unique_ptr<Database> openPostgres(const std::string& uri, std::string& error) {
    const Libpq* pq = libpq(error);
    if (pq == nullptr) return nullptr;
    PGconn* connection = pq->connectdb(uri.c_str());
    // The server as the user knows it: host (or socket folder), port and database.
    if (connection && pq->status(connection) == CONNECTION_OK) {
        // The server's notices ("already exists, skipping") are not the user's business,
        // and would land in the sweep's progress.
        pq->setNoticeProcessor(
            connection, [](void*, const char*) {}, nullptr);
        const std::string where = std::string("PostgreSQL at ") + pq->host(connection) + ":" +
                                  pq->port(connection) + "/" + pq->db(connection);
        return std::make_unique<PostgresDatabase>(*pq, connection, where);
    }
    std::string host;
    if (connection && pq->host(connection)) host = std::string(" at ") + pq->host(connection);
    error = "cannot reach the PostgreSQL server" + host + ": " +
            reasonOf(connection ? pq->errorMessage(connection) : "out of memory") +
            " (check that the server runs and that the URL is right)";
    pq->finish(connection);
    return nullptr;
}

}  // namespace fanbench::store
