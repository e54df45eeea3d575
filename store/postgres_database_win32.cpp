#include "store/database.h"

namespace fanbench::store {

std::optional<std::string> postgresUrlProblem(const std::string&) {
    return std::nullopt;  // opening says that this build has no PostgreSQL client
}

std::unique_ptr<Database> openPostgres(const std::string&, std::string& error) {
    error =
        "this build keeps its runs in SQLite only: give --store sqlite:PATH, and copy the "
        "runs to the lab's server with fanstore push on Linux";
    return nullptr;
}

}  // namespace fanbench::store
