/*
 * Implements the single-slot mailbox: put overwrites the slot under the mutex and reports whether
 * it was empty, and take empties the slot in the same locked step.
 */
#include "monitor/core/update_mailbox.h"

#include <utility>

namespace fanbench::monitor {

bool UpdateMailbox::put(DisplayUpdate update) {
    std::lock_guard lock(mutex_);
    const bool wasEmpty = !slot_.has_value();
    slot_ = std::move(update);
    return wasEmpty;
}

std::optional<DisplayUpdate> UpdateMailbox::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(slot_, std::nullopt);
}

}  // namespace fanbench::monitor
