#pragma once
// The trend window's chart as geometry: scales, ticks, labels and lines in pixels, worked
// out without a window system so that every face only strokes it and both write the
// same SVG.

#include <string>
#include <vector>

#include "monitor/core/trend_model.h"

namespace fanbench::monitor {

struct ChartPoint {
    double x = 0, y = 0;
};

// A tick label: its text is drawn at `at`, right-aligned, left-aligned or centred.
struct ChartLabel {
    enum class Align { Right, Left, Centre };
    ChartPoint at;
    std::string text;
    Align align = Align::Centre;
};

struct TrendChart {
    double width = 0, height = 0;
    double plotLeft = 0, plotTop = 0, plotRight = 0, plotBottom = 0;
    double from = 0, to = 0;  // the time window shown, seconds since the session started

    std::vector<double> rpmGrid;  // the y of each rpm tick's grid line
    std::vector<ChartLabel> rpmTicks, dutyTicks, timeTicks;
    ChartLabel rpmTitle, dutyTitle, timeTitle;
    std::vector<double> dutyMarks;  // the x of each duty change, at most one per 3 pixels

    // Polylines, broken at every gap in the reports; the duty's as steps.
    std::vector<std::vector<ChartPoint>> rpmLines, dutyLines;
};

inline constexpr double kTrendRecentSeconds = 600;  // "the last 10 minutes"
inline constexpr const char* kTrendTimeTitle = "time since the session started (m:ss)";
inline constexpr const char* kTrendRpmColour = "#1f77b4";
inline constexpr const char* kTrendDutyColour = "#ff7f0e";

// The chart of `model` in a `width` x `height` area: the last 10 minutes up to
// `nowSeconds`, or the whole session. The rpm scale starts at 0 and reaches at least
// 500; the time ticks fall on whole seconds at a step that leaves room for their labels,
// so no label appears twice; lines keep about two samples a pixel.
TrendChart layoutTrend(const TrendModel& model, double nowSeconds, bool wholeSession, double width,
                       double height);

// "m:ss", or "h:mm:ss" from an hour on.
std::string sessionClock(double seconds);

// The chart as an SVG document.
std::string trendSvg(const TrendChart& chart, const std::string& title);

}  // namespace fanbench::monitor
