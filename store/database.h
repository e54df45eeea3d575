#pragma once
// The little of SQL the store needs, the same over SQLite and PostgreSQL: statements
// with `?` parameters, results as text.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "outcome/outcome.h"

namespace fanbench::store {

// A statement parameter: text, a whole number, or NULL.
struct Value {
    std::optional<std::string> text;
    std::optional<std::int64_t> number;
    static Value null() { return {}; }
};
Value text(std::string s);
Value number(std::int64_t n);
template <typename T>
Value optionalNumber(const std::optional<T>& n) {
    return n ? number(static_cast<std::int64_t>(*n)) : Value::null();
}

using ResultRow = std::vector<std::optional<std::string>>;

using Rows = std::vector<ResultRow>;

// A store that failed: `reason` is the whole account for the user, starting with where
// the data lives.
inline Failure storeFailure(const std::string& where, std::string reason) {
    return Failure{"use the results store", where, std::move(reason), {}};
}

class Database {
  public:
    virtual ~Database() = default;
    using RowVisitor = std::function<void(const ResultRow&)>;
    // Hands the statement's rows to `visit` one by one, as they come; a failure's reason
    // names the store and says what to do.
    virtual Outcome queryEach(const std::string& sql, const std::vector<Value>& params,
                              const RowVisitor& visit) = 0;
    // The statement's rows, all of them.
    Result<Rows> query(const std::string& sql, const std::vector<Value>& params = {}) {
        Rows rows;
        Outcome done =
            queryEach(sql, params, [&rows](const ResultRow& row) { rows.push_back(row); });
        if (!done) return done.failure();
        return rows;
    }
    // A statement whose rows, if any, nobody wants.
    Outcome exec(const std::string& sql, const std::vector<Value>& params = {}) {
        Result<Rows> done = query(sql, params);
        return done ? Outcome{} : done.outcome();
    }
    // Where the data lives, for messages: a file or a server.
    virtual const std::string& where() const = 0;
    // Starts a transaction that will write: one that takes the write lock at once, so two
    // programs writing one file wait for each other instead of failing midway.
    virtual const char* beginWrite() const { return "BEGIN"; }
};

// Opens `path`, creating the file and its folder when missing; WAL mode, busy timeout.
// `readOnly`: never creates nor changes anything, and works in a folder the user cannot
// write.
Result<std::unique_ptr<Database>> openSqlite(const std::string& path, bool readOnly = false);
// What libpq cannot read in a connection URI (a bad escape, an unclosed bracket), said
// without the URI; nothing when it reads.
std::optional<std::string> postgresUrlProblem(const std::string& uri);
// Connects with a libpq connection URI, waiting at most its connect_timeout (10 s unless
// it says) to connect and a bounded time for each statement.
Result<std::unique_ptr<Database>> openPostgres(const std::string& uri);

}  // namespace fanbench::store
