#include <sqlite3.h>

#include <cstdio>
#include <filesystem>

#include "store/database.h"

namespace fanbench::store {

Value text(std::string s) {
    Value v;
    v.text = std::move(s);
    return v;
}

Value number(std::int64_t n) {
    Value v;
    v.number = n;
    return v;
}

namespace {

// Another program writing the same file (a second bench sweep) holds its lock briefly.
constexpr int kBusyTimeoutMs = 10000;

class SqliteDatabase : public Database {
  public:
    SqliteDatabase(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    ~SqliteDatabase() override { sqlite3_close_v2(db_); }

    Outcome queryEach(const std::string& sql, const std::vector<Value>& params,
                      const RowVisitor& visit) override {
        ResultRow row;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement,
                               nullptr) != SQLITE_OK)
            return storeFailure(path_, failure());
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int at = static_cast<int>(i) + 1;
            const Value& p = params[i];
            if (p.text) {
                sqlite3_bind_text(statement, at, p.text->data(), static_cast<int>(p.text->size()),
                                  SQLITE_TRANSIENT);
            } else if (p.number) {
                sqlite3_bind_int64(statement, at, *p.number);
            } else {
                sqlite3_bind_null(statement, at);
            }
        }
        int step;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            row.clear();
            for (int c = 0; c < sqlite3_column_count(statement); ++c) {
                if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
                    row.emplace_back();
                } else {
                    const auto* t = sqlite3_column_text(statement, c);
                    row.emplace_back(
                        std::string(reinterpret_cast<const char*>(t),
                                    static_cast<std::size_t>(sqlite3_column_bytes(statement, c))));
                }
            }
            visit(row);
        }
        const std::string error = step == SQLITE_DONE ? std::string() : failure();
        sqlite3_finalize(statement);
        if (!error.empty()) return storeFailure(path_, error);
        return {};
    }

    const std::string& where() const override { return path_; }
    const char* beginWrite() const override { return "BEGIN IMMEDIATE"; }

  private:
    std::string failure() const {
        const int code = sqlite3_errcode(db_);
        std::string why = path_ + ": " + sqlite3_errmsg(db_);
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            why += " (another program holds the file locked: let it finish, then try again)";
        if (code == SQLITE_READONLY)
            why +=
                " (the file or its folder cannot be written: give --store a file you can "
                "write)";
        if (code == SQLITE_NOTADB) why += " (not a fanbench store: give --store another file)";
        if (code == SQLITE_CORRUPT)
            why +=
                " (the store is damaged, cut short or partly overwritten: keep a copy of it, "
                "give --store another file, and try sqlite3's .recover on the copy)";
        return why;
    }

    sqlite3* db_;
    std::string path_;
};

}  // namespace

namespace {

// A file SQLite could not open, said with its reason and what to do; the handle SQLite
// may have made is closed.
Failure openFailure(const std::string& path, sqlite3* db, const char* advice) {
    const std::string why =
        path + ": " + (db ? sqlite3_errmsg(db) : "cannot open") + " (" + advice + ")";
    sqlite3_close_v2(db);
    return storeFailure(path, why);
}

Result<std::unique_ptr<Database>> openReadOnly(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::path(std::u8string(path.begin(), path.end())),
                                 ec))
        return storeFailure(path, path +
                                      ": there is no store here yet (Dutyramp --fan or fanstore "
                                      "import makes it; check --store and FANBENCH_STORE)");
    sqlite3* db = nullptr;
    int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::unique_ptr<Database> database;
    if (opened == SQLITE_OK) {
        sqlite3_busy_timeout(db, kBusyTimeoutMs);
        database = std::make_unique<SqliteDatabase>(db, path);
        // A store in WAL mode needs its shared-memory file; in a folder the user may only
        // read, it cannot be made. With no write-ahead log left over, the file alone holds
        // every run and is read as it stands; with one, that would miss its runs.
        Outcome read = database->exec("SELECT COUNT(*) FROM sqlite_master");
        if (read) return {std::move(database)};
        const std::filesystem::path log(std::u8string(path.begin(), path.end()) + u8"-wal");
        if (std::filesystem::exists(log, ec) && std::filesystem::file_size(log, ec) > 0)
            return storeFailure(path, read.failure().reason +
                                          " (its write-ahead log can only be read where the "
                                          "folder can be written: copy the store and its -wal "
                                          "file to a folder you can write)");
        database.reset();
    } else {
        sqlite3_close_v2(db);
    }
    db = nullptr;
    std::string uri = "file:";
    for (char c : path) {
        if (c == '?' || c == '#' || c == '%') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    uri += "?immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
        SQLITE_OK)
        return openFailure(path, db, "give --store a store you can read");
    return {std::unique_ptr<Database>(std::make_unique<SqliteDatabase>(db, path))};
}

}  // namespace

Result<std::unique_ptr<Database>> openSqlite(const std::string& path, bool readOnly) {
    if (readOnly) return openReadOnly(path);
    std::error_code ec;
    // The path is UTF-8 on every platform, as SQLite takes it.
    const std::filesystem::path folder =
        std::filesystem::path(std::u8string(path.begin(), path.end())).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK)
        return openFailure(path, db, "give --store a file you can write");
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    std::unique_ptr<Database> database = std::make_unique<SqliteDatabase>(db, path);
    // WAL: readers never wait for the sweep that writes. A read-only file keeps its mode.
    Outcome wal = database->exec("PRAGMA journal_mode=WAL");
    // A second program opening a new file at the same moment may hold it for an instant.
    for (int attempt = 1; attempt < 50 && !wal && sqlite3_errcode(db) == SQLITE_BUSY; ++attempt) {
        sqlite3_sleep(100);
        wal = database->exec("PRAGMA journal_mode=WAL");
    }
    if (!wal) return wal.failure();
    if (Outcome keys = database->exec("PRAGMA foreign_keys=ON"); !keys) return keys.failure();
    return {std::move(database)};
}

}  // namespace fanbench::store
