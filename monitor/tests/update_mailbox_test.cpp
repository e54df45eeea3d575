#include "monitor/core/update_mailbox.h"

#include <gtest/gtest.h>

#include <semaphore>
#include <string>
#include <thread>
#include <vector>

namespace fanbench::monitor {
namespace {

DisplayUpdate withSpeed(int rpm) {
    DisplayUpdate update;
    update.speed = std::to_string(rpm);
    return update;
}

TEST(UpdateMailbox, OnlyTheFirstUnreadUpdateAsksForAWakeUpAndTheNewestIsTaken) {
    UpdateMailbox mailbox;
    EXPECT_TRUE(mailbox.put(withSpeed(30)));
    EXPECT_FALSE(mailbox.put(withSpeed(60)));
    EXPECT_FALSE(mailbox.put(withSpeed(90)));
    EXPECT_EQ(mailbox.take().value().speed, "90");
    EXPECT_FALSE(mailbox.take().has_value());
    EXPECT_TRUE(mailbox.put(withSpeed(120)));  // taken, so the next one wakes again
    EXPECT_EQ(mailbox.take().value().speed, "120");
}

// The receive thread and the window thread at full speed: every wake-up finds an
// update, the window sees reports only in order, and the last report always arrives.
TEST(UpdateMailbox, NoWakeUpIsLostOrEmptyBetweenTwoThreads) {
    constexpr int kReports = 200000;
    UpdateMailbox mailbox;
    std::counting_semaphore<kReports> wakeUps(0);
    std::vector<int> shown;
    int emptyWakeUps = 0;

    std::thread window([&] {
        for (;;) {
            wakeUps.acquire();
            auto update = mailbox.take();
            if (!update) {
                ++emptyWakeUps;
                continue;
            }
            shown.push_back(std::stoi(update->speed));
            if (shown.back() == kReports) return;
        }
    });
    for (int rpm = 1; rpm <= kReports; ++rpm) {
        if (mailbox.put(withSpeed(rpm))) wakeUps.release();
    }
    window.join();

    EXPECT_EQ(emptyWakeUps, 0);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), kReports);
    for (std::size_t i = 1; i < shown.size(); ++i) ASSERT_LT(shown[i - 1], shown[i]);
}

}  // namespace
}  // namespace fanbench::monitor
