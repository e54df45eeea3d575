/*
 * Checks that a Failure's three texts come out right with and without a target, and that Outcome
 * and Result tell success from failure, with Result handing its value out by move.
 */
#include "outcome/outcome.h"

#include <gtest/gtest.h>

#include <memory>

namespace fanbench {
namespace {

TEST(Outcome, SaysWhatWasTriedOnWhatAndWhy) {
    const Outcome worked;
    EXPECT_TRUE(worked.ok());

    const Outcome failed = Failure::fromCode("open", "/var/log/fan.tsv",
                                             std::make_error_code(std::errc::permission_denied));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.failure().describe(), "cannot open /var/log/fan.tsv: Permission denied");
    EXPECT_EQ(failed.failure().detail(), "/var/log/fan.tsv: Permission denied");
    EXPECT_EQ(failed.failure().sentence(), "Cannot open /var/log/fan.tsv: Permission denied.");
    EXPECT_EQ(failed.failure().code, std::errc::permission_denied);

    // An empty target drops the target and its ": " from detail(), and its space from describe().
    const Outcome nothingReached = Failure{"open", "", "no such port number", {}};
    EXPECT_EQ(nothingReached.failure().describe(), "cannot open: no such port number");
    EXPECT_EQ(nothingReached.failure().detail(), "no such port number");
}

TEST(Outcome, AResultCarriesItsValueOrItsFailure) {
    // A move-only value shows that take() moves the stored value out.
    Result<std::unique_ptr<int>> made(std::make_unique<int>(7));
    ASSERT_TRUE(made);
    EXPECT_EQ(*made.take(), 7);

    const Result<std::unique_ptr<int>> refused(Failure{"start", "the writer", "no memory", {}});
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.failure().describe(), "cannot start the writer: no memory");
    EXPECT_FALSE(refused.outcome().ok());
}

}  // namespace
}  // namespace fanbench
