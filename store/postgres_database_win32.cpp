#include "store/database.h"

namespace fanbench::store {

std::optional<std::string> postgresUrlProblem(const std::string&) {
    return std::nullopt;  // opening says that this build has no PostgreSQL client
}

Result<std::unique_ptr<Database>> openPostgres(const std::string&) {
    return storeFailure("",
                        "this build keeps its runs in SQLite only: give --store sqlite:PATH, and "
                        "copy the runs to the lab's server with fanstore push on Linux");
}

}  // namespace fanbench::store
