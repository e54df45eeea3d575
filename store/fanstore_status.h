#pragma once
// fanstore's exit statuses, for the program and for each of its commands.

namespace fanbench::store {

inline constexpr int kStoreOk = 0;
inline constexpr int kStoreFail = 1;   // a failed comparison, or the store failed
inline constexpr int kStoreUsage = 2;  // bad arguments or input

}  // namespace fanbench::store
