#include <libpq-fe.h>

#include "store/database.h"

namespace fanbench::store {

namespace {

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
    PostgresDatabase(PGconn* connection, std::string where)
        : connection_(connection), where_(std::move(where)) {}
    ~PostgresDatabase() override { PQfinish(connection_); }

    std::string exec(const std::string& sql, const std::vector<Value>& params) override {
        std::vector<ResultRow> ignored;
        return query(sql, params, ignored);
    }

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
            PQexecParams(connection_, numbered(sql).c_str(), static_cast<int>(params.size()),
                         nullptr, values.data(), nullptr, nullptr, 0);
        const ExecStatusType status = PQresultStatus(result);
        std::string error;
        if (status == PGRES_TUPLES_OK) {
            for (int r = 0; r < PQntuples(result); ++r) {
                ResultRow row;
                for (int c = 0; c < PQnfields(result); ++c) {
                    if (PQgetisnull(result, r, c)) {
                        row.emplace_back();
                    } else {
                        row.emplace_back(std::string(PQgetvalue(result, r, c),
                                                     static_cast<std::size_t>(PQgetlength(result, r, c))));
                    }
                }
                rows.push_back(std::move(row));
            }
        } else if (status != PGRES_COMMAND_OK) {
            error = where_ + ": " + reasonOf(PQerrorMessage(connection_));
            if (PQstatus(connection_) == CONNECTION_BAD)
                error += " (the server went away: check that it runs, then try again)";
        }
        PQclear(result);
        return error;
    }

    const std::string& where() const override { return where_; }

  private:
    PGconn* connection_;
    std::string where_;
};

}  // namespace

std::unique_ptr<Database> openPostgres(const std::string& uri, std::string& error) {
    PGconn* connection = PQconnectdb(uri.c_str());
    // The server as the user knows it: host (or socket folder), port and database.
    std::string where = "PostgreSQL";
    if (connection && PQstatus(connection) == CONNECTION_OK) {
        where = std::string("PostgreSQL at ") + PQhost(connection) + ":" + PQport(connection) +
                "/" + PQdb(connection);
        return std::make_unique<PostgresDatabase>(connection, where);
    }
    std::string host;
    if (connection && PQhost(connection)) host = std::string(" at ") + PQhost(connection);
    error = "cannot reach the PostgreSQL server" + host + ": " +
            reasonOf(connection ? PQerrorMessage(connection) : "out of memory") +
            " (check that the server runs and that the URL is right)";
    PQfinish(connection);
    return nullptr;
}

}  // namespace fanbench::store
