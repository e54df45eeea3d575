// A hold is drawn over time in bounded size, with every reading that changes the picture.

#include "curve/hold_plot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace fanbench::curve {
namespace {

// The points of the n-th polyline of `svg`, as (x, y).
std::vector<std::pair<double, double>> points(const std::string& svg, int n = 0) {
    std::size_t at = 0;
    for (int i = 0; i <= n; ++i) at = svg.find("<polyline class=\"hold\"", at + (i ? 1 : 0));
    at = svg.find("points=\"", at) + 8;
    std::istringstream in(svg.substr(at, svg.find('"', at) - at));
    std::vector<std::pair<double, double>> out;
    for (std::string p; in >> p;)
        out.emplace_back(std::stod(p.substr(0, p.find(','))), std::stod(p.substr(p.find(',') + 1)));
    return out;
}

TEST(HoldPlot, AnEightHourHoldDrawsInBoundedSizeAndKeepsItsStall) {
    HoldSeries hold;
    hold.label = "K1 <8h>";
    hold.stallBelowRpm = 300;
    // Eight hours at one report a second, a stall of a minute at the fourth hour.
    for (std::int64_t s = 0; s <= 8 * 3600; ++s) {
        const bool stalled = s >= 4 * 3600 && s < 4 * 3600 + 60;
        hold.rows.push_back({s * 10, 50, stalled ? 0u : 1500u + static_cast<std::uint64_t>(s % 7)});
    }
    const std::string svg = renderHoldSvg({&hold, 1}, "a & b");
    EXPECT_LT(svg.size(), 100'000u);
    EXPECT_NE(svg.find("Time (h)"), std::string::npos);
    EXPECT_NE(svg.find("K1 &lt;8h&gt;"), std::string::npos) << "the label escaped";
    EXPECT_NE(svg.find("a &amp; b"), std::string::npos);
    EXPECT_NE(svg.find("class=\"stall-threshold\""), std::string::npos);
    const auto drawn = points(svg);
    ASSERT_FALSE(drawn.empty());
    EXPECT_TRUE(std::is_sorted(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) {
        return a.first < b.first;
    })) << "time never goes back";
    // The stall's 0 rpm is drawn: the lowest point (the highest y) lies on the x axis.
    const double bottom =
        std::max_element(drawn.begin(), drawn.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->second;
    const std::size_t axis = svg.find("<line x1=\"70.0\" y1=\"");
    ASSERT_NE(axis, std::string::npos);
    EXPECT_DOUBLE_EQ(bottom, std::stod(svg.substr(axis + 20))) << "0 rpm on the x axis";
}

TEST(HoldPlot, ShortHoldsInSecondsAndMinutes) {
    HoldSeries a{"a", {{0, 50, 1000}, {900, 50, 1010}}, 1};
    HoldSeries b{"b", {{0, 60, 1200}, {45'000, 60, 1190}}, 1};
    EXPECT_NE(renderHoldSvg({&a, 1}, "").find("Time (s)"), std::string::npos);
    const HoldSeries both[] = {a, b};
    const std::string svg = renderHoldSvg(both, "");
    EXPECT_NE(svg.find("Time (min)"), std::string::npos);
    EXPECT_EQ(points(svg, 1).size(), 2u);
}

}  // namespace
}  // namespace fanbench::curve
