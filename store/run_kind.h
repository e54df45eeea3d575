#pragma once
// What a run measured: a sweep, a start test or a hold. One name for Dutyramp, which
// records it, and the store, which keeps its rows and findings by it.

#include <optional>
#include <string_view>

namespace fanbench::store {

enum class RunKind { Sweep, StartTest, Hold };

// "sweep", "start-test", "hold": the words the store keeps and the listings show.
constexpr std::string_view kindWord(RunKind kind) {
    switch (kind) {
        case RunKind::StartTest:
            return "start-test";
        case RunKind::Hold:
            return "hold";
        case RunKind::Sweep:
            break;
    }
    return "sweep";
}

constexpr std::optional<RunKind> parseKind(std::string_view word) {
    for (const RunKind kind : {RunKind::Sweep, RunKind::StartTest, RunKind::Hold})
        if (kindWord(kind) == word) return kind;
    return std::nullopt;
}

}  // namespace fanbench::store
