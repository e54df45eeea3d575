/*
 * Tests how a trend chart is laid out and drawn. A TrendModel collects samples of time, rpm and
 * duty, plus gaps. layoutTrend turns a model into a TrendChart sized to a given width and height.
 * The chart holds time, rpm and duty ticks with their labels, and lines in plot coordinates. A
 * flag picks either the whole session or only the last ten minutes. trendSvg then writes that
 * chart out as SVG text under a title, and sessionClock formats seconds as a clock.
 */
#include "monitor/core/trend_chart.h"

#include <gtest/gtest.h>

#include <set>

namespace fanbench::monitor {
namespace {

// Adds a 1200 rpm sample at 0, every, 2·every and so on, up to seconds. For example, 1200 and 1
// give 1201 samples.
TrendModel steadyModel(double seconds, double every, int duty = 50) {
    TrendModel model;
    for (double t = 0; t <= seconds; t += every) model.add(t, 1200, duty);
    return model;
}

TEST(TrendChart, ShowsTheLastTenMinutesOrTheWholeSession) {
    const TrendModel model = steadyModel(1200, 1);
    // Here the third argument is false, so only the last ten minutes are shown: from is 1200 − 600
    // = 600, and the last tick reads 20:00.
    const TrendChart recent = layoutTrend(model, 1200, false, 720, 400);
    const TrendChart whole = layoutTrend(model, 1200, true, 720, 400);
    EXPECT_EQ(recent.from, 600);
    EXPECT_EQ(whole.from, 0);
    EXPECT_EQ(recent.to, 1200);
    EXPECT_EQ(recent.timeTicks.back().text, "20:00");
    EXPECT_EQ(whole.timeTicks.front().text, "0:00");
    EXPECT_EQ(recent.timeTitle.text, "time since the session started (m:ss)");
}

// Whatever the span and the width, the time labels are whole seconds, each once, in
// order, and far enough apart to be read.
TEST(TrendChart, TimeTicksNeverRepeatALabel) {
    for (const double span : {0.2, 1.0, 3.0, 7.5, 59.0, 61.0, 601.0, 3700.0, 90000.0}) {
        for (const double width : {420.0, 720.0, 2000.0}) {
            // Samples come every span/500 seconds, but never closer than 0.02 s. A 90000 s span
            // gets one every 180 s, while a 0.2 s span gets about ten.
            const TrendModel model = steadyModel(span, std::max(span / 500, 0.02));
            const TrendChart c = layoutTrend(model, span, true, width, 300);
            std::set<std::string> seen;
            // Starting far to the left lets the first tick pass the 60 px spacing check.
            double lastX = -1e9;
            for (const ChartLabel& t : c.timeTicks) {
                EXPECT_TRUE(seen.insert(t.text).second)
                    << span << " s, " << width << " px: " << t.text;
                EXPECT_GE(t.at.x - lastX, 60) << span << " s, " << width << " px";
                // The 0.01 px allowance absorbs rounding at the plot's edges.
                EXPECT_GE(t.at.x, c.plotLeft - 0.01);
                EXPECT_LE(t.at.x, c.plotRight + 0.01);
                lastX = t.at.x;
            }
            EXPECT_FALSE(c.timeTicks.empty()) << span << " s, " << width << " px";
        }
    }
    // Seconds round to the nearest whole one, so 59.6 shows as 1:00, not 0:60. From an hour up an
    // hours field appears, so 3725 s reads 1:02:05.
    EXPECT_EQ(sessionClock(59.6), "1:00");
    EXPECT_EQ(sessionClock(3725), "1:02:05");
}

TEST(TrendChart, TheRpmScaleStartsAtZeroAndHoldsTheHighestSample) {
    TrendModel model;
    model.add(0, 0, 0);
    model.add(1, 0, 0);
    const TrendChart stopped = layoutTrend(model, 1, false, 720, 400);
    EXPECT_EQ(stopped.rpmTicks.front().text, "0");
    // A fan that never turned still gets a scale reaching at least 500.
    EXPECT_GE(std::stoll(stopped.rpmTicks.back().text), 500);

    model.add(2, 2730, 100);
    const TrendChart fast = layoutTrend(model, 2, false, 720, 400);
    EXPECT_GE(std::stoll(fast.rpmTicks.back().text), 2730);
    // The highest sample lies inside the plot.
    EXPECT_GE(fast.rpmLines.back().back().y, fast.plotTop);
    EXPECT_EQ(fast.dutyTicks.back().text, "100 %");
}

TEST(TrendChart, LinesBreakAtGapsAndTheDutyStepsAtItsChanges) {
    TrendModel model;
    model.add(0, 600, 0);
    model.add(1, 900, 50);  // the duty changed: a step
    model.gap();            // a disconnect
    model.add(5, 900, 50);
    model.add(6, 900, 50);
    const TrendChart c = layoutTrend(model, 6, false, 720, 400);
    ASSERT_EQ(c.rpmLines.size(), 2u);
    EXPECT_EQ(c.rpmLines[0].size(), 2u);
    ASSERT_EQ(c.dutyLines.size(), 2u);
    ASSERT_EQ(c.dutyLines[0].size(), 3u);  // level, then straight up at the change
    EXPECT_EQ(c.dutyLines[0][1].x, c.dutyLines[0][2].x);
    EXPECT_EQ(c.dutyLines[0][1].y, c.dutyLines[0][0].y);
    EXPECT_EQ(c.dutyMarks.size(), 1u);
}

TEST(TrendChart, ADayOfReportsThinsToThePixelsAvailable) {
    // About 96000 samples at 0.9 s apart.
    const TrendModel model = steadyModel(86400, 0.9);
    const TrendChart c = layoutTrend(model, 86400, true, 720, 400);
    std::size_t points = 0;
    for (const auto& line : c.rpmLines) points += line.size();
    // Thinning must leave more than one point per plot pixel but no more than three.
    EXPECT_LE(points, static_cast<std::size_t>(3 * (c.plotRight - c.plotLeft)));
    EXPECT_GT(points, static_cast<std::size_t>(c.plotRight - c.plotLeft));
}

TEST(TrendChart, TheSvgCarriesTheLabelsAndLines) {
    TrendModel model;
    model.add(0, 600, 0);
    model.add(1, 900, 50);
    // The title's angle brackets must come out escaped as entities.
    const std::string svg = trendSvg(layoutTrend(model, 1, false, 720, 400), "Rotalyx <trend>");
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<title>Rotalyx &lt;trend&gt;</title>"), std::string::npos);
    EXPECT_NE(svg.find(">time since the session started (m:ss)</text>"), std::string::npos);
    EXPECT_NE(svg.find("<polyline class=\"rpm\""), std::string::npos);
    EXPECT_NE(svg.find("<polyline class=\"duty\""), std::string::npos);
    EXPECT_TRUE(svg.ends_with("</svg>\n"));
}

}  // namespace
}  // namespace fanbench::monitor
