/*
 * Tests computeFigures, checkAgainst, parseTolerance and wayDownStart on small hand-built tables.
 * `table` builds a SweepTable from (duty, rpm) pairs, `linear` builds a straight line at 5 %
 * steps, and `upDown` builds a sweep up and back down for the start and stop cases. The expected
 * values fix how these are derived: the controllable range, dips, repeated duties, rows outside a
 * reference band, and start and stop duties.
 */
#include "curve/curve_figures.h"

#include <gtest/gtest.h>

namespace fanbench::curve {
namespace {

// Only duty and rpm are set, so every row has no spread and no settle readings.
SweepTable table(std::vector<std::pair<int, std::uint64_t>> rows) {
    SweepTable t{"t", {}, false};
    for (auto [d, r] : rows) {
        TableRow row;
        row.duty = d;
        row.rpm = r;
        t.rows.push_back(row);
    }
    return t;
}

// Gives 21 rows at duties 0, 5, ..., 100. For example, linear(600, 90) reads 600 at 0 % and 600 +
// 90 × 20 = 2400 at 100 %.
SweepTable linear(std::uint64_t at0, std::uint64_t perStep) {
    std::vector<std::pair<int, std::uint64_t>> rows;
    for (int i = 0; i <= 20; ++i)
        rows.push_back({i * 5, at0 + perStep * static_cast<std::uint64_t>(i)});
    return table(rows);
}

// Value 5 with the percent flag set, the same as the ToleranceText test shows parseTolerance
// giving for "10%" with 10.
const Tolerance kFivePercent{5, true};

TEST(CurveFigures, AFourPinFanThatTurnsAtZeroIsControllableOverTheWholeRange) {
    const Figures f = computeFigures(linear(600, 90), kFivePercent);
    EXPECT_EQ(f.rpmAt0, 600u);
    EXPECT_EQ(f.rpmAt100, 2400u);
    EXPECT_EQ(f.maxRpm, 2400u);
    EXPECT_EQ(f.lowestTurningDuty, 0);
    EXPECT_EQ(f.controllableFrom, 0);
    EXPECT_EQ(f.controllableTo, 100);
    ASSERT_TRUE(f.linearity);
    EXPECT_NEAR(*f.linearity, 1.0, 1e-9);
    EXPECT_TRUE(f.dips.empty());
    EXPECT_TRUE(f.repeatedDuties.empty());
}

// The fan rests until 100 %, yet the range starts at 95: the last row at rest before the first
// turning one.
TEST(CurveFigures, AThreePinTableWithZerosBelow100) {
    std::vector<std::pair<int, std::uint64_t>> rows;
    for (int i = 0; i < 20; ++i) rows.push_back({i * 5, 0});
    rows.push_back({100, 2100});
    const Figures f = computeFigures(table(rows), kFivePercent);
    EXPECT_EQ(f.rpmAt0, 0u);
    EXPECT_EQ(f.lowestTurningDuty, 100);
    EXPECT_EQ(f.controllableFrom, 95);
    EXPECT_EQ(f.controllableTo, 100);
}

// The range starts at 20, the last row at rest before turning at 30. It ends at 70, where the
// speed reaches its plateau. The fall from 1200 at 40 % to 800 at 50 % is the one dip.
TEST(CurveFigures, AFlatStartAndEndNarrowTheRangeAndADipIsListed) {
    const SweepTable t = table({{0, 0},
                                {10, 0},
                                {20, 0},
                                {30, 900},
                                {40, 1200},
                                {50, 800},
                                {60, 1500},
                                {70, 2000},
                                {80, 2000},
                                {90, 2010},
                                {100, 2000}});
    const Figures f = computeFigures(t, kFivePercent);
    EXPECT_EQ(f.lowestTurningDuty, 30);
    EXPECT_EQ(f.controllableFrom, 20);
    EXPECT_EQ(f.controllableTo, 70);
    ASSERT_EQ(f.dips.size(), 1u);
    EXPECT_EQ(f.dips[0].fromDuty, 40);
    EXPECT_EQ(f.dips[0].toRpm, 800u);
    ASSERT_TRUE(f.linearity);
    EXPECT_LT(*f.linearity, 0.95);
}

// Duty 0 appears twice and is listed once.
TEST(CurveFigures, RepeatedDutiesFromALaggingTesterAreReported) {
    const Figures f =
        computeFigures(table({{0, 600}, {0, 610}, {5, 700}, {10, 790}}), kFivePercent);
    EXPECT_EQ(f.repeatedDuties, std::vector<int>{0});
}

// At 10 %, 1090 lies within 1000 ± 100, 1810 within 2000 ± 200, and 3300 within 3000 ± 300, so
// nothing is listed. At 100 rpm, 1200 is 200 away from 1000, 75 % has no reference row, and 100 %
// has no measured row. The three results come in duty order.
TEST(ReferenceCheck, ListsRowsOutsideTheBandAndMissingDuties) {
    const SweepTable reference = table({{0, 1000}, {50, 2000}, {100, 3000}});
    EXPECT_TRUE(
        checkAgainst(table({{0, 1090}, {50, 1810}, {100, 3300}}), reference, {10, true}).empty());
    const auto bad =
        checkAgainst(table({{0, 1200}, {50, 2000}, {75, 2500}}), reference, {100, false});
    ASSERT_EQ(bad.size(), 3u);
    EXPECT_EQ(bad[0].duty, 0);
    EXPECT_EQ(bad[0].measured, 1200u);
    EXPECT_EQ(bad[1].duty, 75);
    EXPECT_FALSE(bad[1].reference);
    EXPECT_EQ(bad[2].duty, 100);
    EXPECT_FALSE(bad[2].measured);
}

TEST(ReferenceCheck, ToleranceText) {
    EXPECT_EQ(parseTolerance("10%")->value, 10);
    EXPECT_TRUE(parseTolerance("10%")->percent);
    EXPECT_EQ(parseTolerance("150rpm")->value, 150);
    EXPECT_FALSE(parseTolerance("150rpm")->percent);
    // Rejected inputs cover a missing number, a missing unit, a sign, a word, and a space before
    // the unit.
    for (const char* bad : {"", "%", "10", "rpm", "-5%", "ten%", "5 %"})
        EXPECT_FALSE(parseTolerance(bad)) << bad;
}

// A sweep up 0..100 % and back down 95..0 %, with the speed at each duty on each way.
SweepTable upDown(std::uint64_t (*up)(int), std::uint64_t (*down)(int)) {
    // 21 rows go up and 20 come down, so the way down begins at index 21.
    std::vector<std::pair<int, std::uint64_t>> rows;
    for (int d = 0; d <= 100; d += 5) rows.push_back({d, up(d)});
    for (int d = 95; d >= 0; d -= 5) rows.push_back({d, down(d)});
    return table(rows);
}

struct StartStopCase {
    const char* name;
    SweepTable table;
    // The expected startDuty, stopDuty and hysteresis; nullopt where the figure does not exist.
    std::optional<int> start, stop, hysteresis;
    bool neverStops, neverTurns;
};

TEST(CurveFigures, StartAndStopDutyOfTablesThatGoUpAndDown) {
    const StartStopCase cases[] = {
        {"never_stops",
         upDown([](int d) -> std::uint64_t { return 600 + 18u * static_cast<unsigned>(d); },
                [](int d) -> std::uint64_t { return 600 + 18u * static_cast<unsigned>(d); }),
         std::nullopt, std::nullopt, std::nullopt, true, false},
        {"stops_at_20_restarts_at_35",
         upDown([](int d)
                    -> std::uint64_t { return d >= 35 ? 900 + 15u * static_cast<unsigned>(d) : 0; },
                [](int d) -> std::uint64_t {
                    // At rest at 20 % and below on the way down, so the stop duty is 20. The start
                    // is 35, which gives a hysteresis of 35 − 20 = 15.
                    return d > 20 ? 900 + 15u * static_cast<unsigned>(d) : 0;
                }),
         35, 20, 15, false, false},
        // Jitter, a zero reading while turning on each way, and a twitch while stopped:
        // only the last change of each way counts.
        {"noisy",
         upDown(
             [](int d) -> std::uint64_t {
                 // A nonzero reading at rest on the way up must not count as a start. The start is
                 // still 40, where turning begins for good.
                 if (d == 10) return 30;  // a twitch at rest
                 if (d == 60) return 0;   // one lost reading
                 return d >= 40 ? 1000 + 15u * static_cast<unsigned>(d) + (d % 10 ? 60 : 0) : 0;
             },
             [](int d) -> std::uint64_t {
                 // A lost reading at 70 % on the way down is not the stop. The stop is 20, the
                 // first duty at rest after 25, so the hysteresis is 40 − 20 = 20.
                 if (d == 70) return 0;
                 return d >= 25 ? 1000 + 15u * static_cast<unsigned>(d) - (d % 10 ? 60 : 0) : 0;
             }),
         40, 20, 20, false, false},
        {"never_turns",
         upDown([](int) -> std::uint64_t { return 0; }, [](int) -> std::uint64_t { return 0; }),
         std::nullopt, std::nullopt, std::nullopt, false, true},
    };
    for (const StartStopCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Figures f = computeFigures(c.table, kFivePercent);
        ASSERT_TRUE(f.startStop);
        EXPECT_EQ(f.startStop->startDuty, c.start);
        EXPECT_EQ(f.startStop->stopDuty, c.stop);
        EXPECT_EQ(f.startStop->hysteresis(), c.hysteresis);
        EXPECT_EQ(f.startStop->neverStops, c.neverStops);
        EXPECT_EQ(f.startStop->neverTurns, c.neverTurns);
        // The usual figures are of the way up alone: no duty counts as repeated.
        EXPECT_TRUE(f.repeatedDuties.empty());
        // rpmAt0 comes from the first row, at 0 % on the way up, not from the later 0 % row on the
        // way down.
        EXPECT_EQ(f.rpmAt0, c.table.rows.front().rpm);
    }
}

// The way up of a stopping fan: rows at rest below its start duty are no part of the
// range over which its speed can be controlled, nor of the line fitted to it.
TEST(CurveFigures, TheWayUpsRangeBeginsAtTheStartDuty) {
    std::vector<std::pair<int, std::uint64_t>> rows;
    for (int d = 0; d <= 30; d += 5) rows.push_back({d, 0});
    for (int d = 35; d <= 100; d += 5)
        rows.push_back({d, 900 + 23 * static_cast<std::uint64_t>(d)});
    for (int d = 95; d >= 0; d -= 5)
        rows.push_back({d, d > 20 ? 900 + 23 * static_cast<std::uint64_t>(d) : 0});
    // A default Tolerance is used here. Above 35 % the way up is exactly 900 + 23 × duty, so the
    // fitted line is almost perfect once the rows at rest are left out.
    const Figures f = computeFigures(table(rows), {});
    ASSERT_TRUE(f.startStop);
    EXPECT_EQ(f.startStop->startDuty, 35);
    EXPECT_EQ(f.controllableFrom, 35);
    EXPECT_EQ(f.controllableTo, 100);
    ASSERT_TRUE(f.linearity);
    EXPECT_GT(*f.linearity, 0.999);
}

TEST(CurveFigures, OnlyATableThatTurnsOnceHasAWayDown) {
    const struct {
        std::vector<int> duties;
        // The index of the first row of the way down, or nullopt when the table is not one sweep
        // up then down.
        std::optional<std::size_t> turn;
    } cases[] = {
        {{0, 5, 10}, std::nullopt},
        {{0, 0, 5, 5, 10}, std::nullopt},   // a lagging tester repeats duties
        {{0, 5, 10, 5, 0}, 3},              // up, then down
        {{0, 5, 10, 10, 5, 5, 0}, 4},       // lag on both ways
        {{0, 5, 10, 5, 10}, std::nullopt},  // down and up again: not one sweep
    };
    for (const auto& c : cases) {
        std::vector<std::pair<int, std::uint64_t>> rows;
        for (const int d : c.duties) rows.push_back({d, 600});
        // startStop exists exactly when wayDownStart finds a turn.
        EXPECT_EQ(wayDownStart(table(rows)), c.turn);
        EXPECT_EQ(computeFigures(table(rows), kFivePercent).startStop.has_value(),
                  c.turn.has_value());
    }
}

}  // namespace
}  // namespace fanbench::curve
