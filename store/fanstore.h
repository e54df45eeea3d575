#pragma once
// fanstore: lists, shows, exports, imports, compares and copies the runs of the results
// store.

#include <iosfwd>
#include <span>

namespace fanbench::store {

inline constexpr int kStoreOk = 0;
inline constexpr int kStoreFail = 1;   // a failed comparison, or the store failed
inline constexpr int kStoreUsage = 2;  // bad arguments or input

int runFanstore(std::span<const char* const> args, std::ostream& out, std::ostream& err);

}  // namespace fanbench::store
