#pragma once
// What a store operation said: its failure's reason, the text the user reads, or nothing
// when it worked.

#include <string>

#include "outcome/outcome.h"

namespace fanbench::store {

inline std::string said(const Outcome& outcome) {
    return outcome ? std::string() : outcome.failure().reason;
}
template <typename T>
std::string said(const Result<T>& result) {
    return said(result.outcome());
}

}  // namespace fanbench::store
