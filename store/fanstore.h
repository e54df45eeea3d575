#pragma once
// fanstore: lists, shows, exports, imports, compares and copies the runs of the results
// store.

#include <iosfwd>
#include <span>

#include "store/fanstore_status.h"

namespace fanbench::store {

int runFanstore(std::span<const char* const> args, std::ostream& out, std::ostream& err);

}  // namespace fanbench::store
