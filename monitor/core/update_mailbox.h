#pragma once
// Hands the newest display update from the receive thread to the window thread.

#include <mutex>
#include <optional>

#include "monitor/core/report_display.h"

namespace fanbench::monitor {

// Holds at most one update. A report that arrives while the window has not yet taken
// the previous one replaces it: the window only ever shows the newest report, and a
// stream faster than the window can paint costs one slot instead of a growing queue of
// posted events. Neither side waits for the other beyond a move under the lock.
class UpdateMailbox {
  public:
    // True when the slot was empty: the caller must then wake the window, which will
    // take this update or a newer one. False when a wake-up is already on its way.
    bool put(DisplayUpdate update);

    // The newest update, or nothing when it was already taken.
    std::optional<DisplayUpdate> take();

  private:
    std::mutex mutex_;
    std::optional<DisplayUpdate> slot_;
};

}  // namespace fanbench::monitor
