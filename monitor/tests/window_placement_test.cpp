#include <gtest/gtest.h>

#include "monitor/core/monitor_ui.h"

namespace fanbench::monitor::ui {
namespace {

// A window the system placed partly off the screen comes back whole, moved as little as
// it takes; one that fits stays where it is.
TEST(KeepOnScreen, MovesAWindowBackAsLittleAsItTakes) {
    const Rect screen{0, 0, 1280, 770};  // 1280x800 less a taskbar
    const struct {
        const char* what;
        Rect window, expected;
    } cases[] = {
        {"fits", {100, 100, 736, 439}, {100, 100, 736, 439}},
        {"cascaded past the bottom right", {560, 415, 736, 439}, {544, 331, 736, 439}},
        {"above and left of the screen", {-50, -20, 736, 439}, {0, 0, 736, 439}},
        {"larger than the screen", {10, 10, 1400, 900}, {0, 0, 1280, 770}},
    };
    for (const auto& c : cases) EXPECT_EQ(keepOnScreen(c.window, screen), c.expected) << c.what;
    // A second monitor to the left of the first.
    EXPECT_EQ(keepOnScreen({-300, 700, 400, 300}, {-1920, 0, 1920, 1080}),
              (Rect{-400, 700, 400, 300}));
}

}  // namespace
}  // namespace fanbench::monitor::ui
