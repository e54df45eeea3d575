/*
 * Lays out the trend chart as geometry and writes it as SVG. layoutTrend reads a TrendModel once:
 * it picks the time window and sizes the rpm scale from the visible samples. It places grid lines,
 * ticks and titles, thins the duty marks and the samples into polylines, and returns everything in
 * pixels as a TrendChart. trendSvg only serialises that result, escaping each text it writes, so
 * anything that draws the same TrendChart places the same things.
 */
#include "monitor/core/trend_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "curve/axis_step.h"
#include "safetext/safe_text.h"

namespace fanbench::monitor {

namespace {

// Room for the labels around the plot: rpm on the left, duty on the right, the time
// ticks and the axis title below.
constexpr double kLeft = 64, kTop = 24, kRight = 56, kBottom = 52;
// The widest time label ("1:00:00") with some air: the ticks stay at least this apart.
constexpr double kTimeLabelRoom = 64;
// Candidate seconds between time ticks, in ascending order; layoutTrend takes the first that fits,
// or the last when none does.
constexpr double kTimeSteps[] = {1,   2,   5,    10,   15,   20,   30,    60,    120,   300,
                                 600, 900, 1200, 1800, 3600, 7200, 14400, 21600, 43200, 86400};

// Every coordinate in the SVG is written with one decimal.
std::string num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

}  // namespace

std::string sessionClock(double seconds) {
    // Negative times clamp to 0, and rounding is to the nearest second: 75.4 gives "1:15", and
    // 3725 gives "1:02:05".
    const long total = std::lround(std::max(0.0, seconds));
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    return text;
}

TrendChart layoutTrend(const TrendModel& model, double nowSeconds, bool wholeSession, double width,
                       double height) {
    TrendChart c;
    c.width = width;
    c.height = height;
    c.plotLeft = kLeft;
    c.plotTop = kTop;
    // The max keeps the plot at least one pixel wide and high in a tiny area, so the scales below
    // never get a zero or negative extent.
    c.plotRight = std::max(kLeft + 1, width - kRight);
    c.plotBottom = std::max(kTop + 1, height - kBottom);
    const double plotW = c.plotRight - c.plotLeft, plotH = c.plotBottom - c.plotTop;

    // From the first report, or the last 10 minutes of a longer session.
    const double first = model.empty() ? nowSeconds : std::min(model.firstSeconds(), nowSeconds);
    c.from = wholeSession ? first : std::max(first, nowSeconds - kTrendRecentSeconds);
    c.to = nowSeconds;
    // span is at least one second, so x() never divides by zero when from equals to.
    const double span = std::max(1.0, c.to - c.from);
    const std::vector<TrendSample> samples = model.since(c.from);

    std::uint64_t highest = 0;
    for (const TrendSample& s : samples) highest = std::max(highest, s.rpm);
    // At least 0..500 rpm, so a stopped fan still gets a readable scale.
    const double rpmRange = std::max<double>(500, static_cast<double>(highest));
    const double rpmStep = curve::niceStep(rpmRange);
    // The top is rounded up to a whole step, so the highest tick sits at or above the fastest
    // sample: with a step of 250, 1234 rpm gives 1250.
    const double rpmTop = std::ceil(rpmRange / rpmStep) * rpmStep;
    auto x = [&](double t) { return c.plotLeft + (t - c.from) / span * plotW; };
    auto yRpm = [&](double rpm) { return c.plotBottom - rpm / rpmTop * plotH; };
    auto yDuty = [&](double duty) { return c.plotBottom - duty / 100.0 * plotH; };

    // Half a step of slack keeps the top tick despite rounding drift in the repeated additions.
    for (double r = 0; r <= rpmTop + rpmStep / 2; r += rpmStep) {
        c.rpmGrid.push_back(yRpm(r));
        c.rpmTicks.push_back({{c.plotLeft - 6, yRpm(r)},
                              std::to_string(static_cast<long long>(std::llround(r))),
                              ChartLabel::Align::Right});
    }
    for (int d = 0; d <= 100; d += 25)
        c.dutyTicks.push_back(
            {{c.plotRight + 6, yDuty(d)}, std::to_string(d) + " %", ChartLabel::Align::Left});

    // Whole seconds, as far apart as the labels need: each label names another second.
    const double most = std::max(1.0, std::floor(plotW / kTimeLabelRoom));
    double step = kTimeSteps[std::size(kTimeSteps) - 1];
    for (const double s : kTimeSteps) {
        if (span / s <= most) {
            step = s;
            break;
        }
    }
    // Ticks start at the first multiple of step not before from; the 1e-9 lets a tick exactly at
    // to survive rounding.
    for (double t = std::ceil(c.from / step) * step; t <= c.to + 1e-9; t += step)
        c.timeTicks.push_back(
            {{x(t), c.plotBottom + 16}, sessionClock(t), ChartLabel::Align::Centre});

    c.rpmTitle = {{c.plotLeft, c.plotTop - 8}, "rpm", ChartLabel::Align::Left};
    c.dutyTitle = {{c.plotRight, c.plotTop - 8}, "duty %", ChartLabel::Align::Right};
    c.timeTitle = {{(c.plotLeft + c.plotRight) / 2, c.plotBottom + 38},
                   kTrendTimeTitle,
                   ChartLabel::Align::Centre};

    // Where the duty changed: a thin vertical mark, at most one every 3 pixels (a long
    // sweep at the line's rate would otherwise draw hundreds on top of each other).
    double lastMark = -1e9;
    for (const double t : model.dutyChanges(c.from)) {
        // Rounding to a pixel and adding 0.5 puts a one-pixel line on a pixel's centre, so it
        // draws sharp.
        const double mark = std::round(x(t)) + 0.5;
        if (mark - lastMark < 3) continue;
        c.dutyMarks.push_back(mark);
        lastMark = mark;
    }

    // Lines, broken at every gap; beyond two samples a pixel, every k-th sample is enough
    // (the last before a gap and the very last always stay).
    const double perPixel = static_cast<double>(samples.size()) / std::max(1.0, 2 * plotW);
    const std::size_t stride = std::max<std::size_t>(1, static_cast<std::size_t>(perPixel));
    auto series = [&](bool steps, auto valueY) {
        std::vector<std::vector<ChartPoint>> lines(1);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const TrendSample& s = samples[i];
            // A sample after a gap opens a new polyline instead of being joined to the previous
            // one; an empty current line needs no new one.
            if (s.afterGap && i > 0 && !lines.back().empty())
                lines.emplace_back();
            else if (i % stride != 0 && i + 1 != samples.size() && !samples[i + 1].afterGap)
                continue;
            const ChartPoint point{x(s.seconds), valueY(s)};
            std::vector<ChartPoint>& line = lines.back();
            // For steps, the previous value is first carried to the new x, so the duty draws as a
            // horizontal then a vertical segment.
            if (steps && !line.empty()) line.push_back({point.x, line.back().y});
            line.push_back(point);
        }
        // A trailing empty line is dropped, so with no samples the result is empty rather than
        // holding one empty line.
        if (lines.back().empty()) lines.pop_back();
        return lines;
    };
    c.dutyLines = series(true, [&](const TrendSample& s) { return yDuty(s.dutyPercent); });
    c.rpmLines =
        series(false, [&](const TrendSample& s) { return yRpm(static_cast<double>(s.rpm)); });
    return c;
}

std::string trendSvg(const TrendChart& c, const std::string& title) {
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(c.width) + "\" height=\"" +
           num(c.height) + "\" viewBox=\"0 0 " + num(c.width) + " " + num(c.height) +
           "\" font-family=\"sans-serif\" font-size=\"12\">\n<title>" + safetext::escapeXml(title) +
           "</title>\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    // Layers are written back to front (grid, duty marks, plot frame, labels, then the duty and
    // rpm lines), so the rpm line lies over everything else.
    svg += "<g stroke=\"#dddddd\" stroke-width=\"1\">\n";
    for (const double y : c.rpmGrid)
        svg += "<line x1=\"" + num(c.plotLeft) + "\" y1=\"" + num(y) + "\" x2=\"" +
               num(c.plotRight) + "\" y2=\"" + num(y) + "\"/>\n";
    svg += "</g>\n<g stroke=\"#cccccc\" stroke-width=\"1\">\n";
    for (const double x : c.dutyMarks)
        svg += "<line x1=\"" + num(x) + "\" y1=\"" + num(c.plotTop) + "\" x2=\"" + num(x) +
               "\" y2=\"" + num(c.plotBottom) + "\"/>\n";
    svg += "</g>\n<rect x=\"" + num(c.plotLeft) + "\" y=\"" + num(c.plotTop) + "\" width=\"" +
           num(c.plotRight - c.plotLeft) + "\" height=\"" + num(c.plotBottom - c.plotTop) +
           "\" fill=\"none\" stroke=\"black\"/>\n";
    // Tick labels pass dy 4 to lower their baseline by 4 pixels toward their tick's y; titles and
    // time ticks use their point as the baseline.
    auto text = [&svg](const ChartLabel& l, const char* colour, double dy) {
        const char* anchor = l.align == ChartLabel::Align::Right  ? "end"
                             : l.align == ChartLabel::Align::Left ? "start"
                                                                  : "middle";
        svg += "<text x=\"" + num(l.at.x) + "\" y=\"" + num(l.at.y + dy) + "\" text-anchor=\"" +
               anchor + "\" fill=\"" + colour + "\">" + safetext::escapeXml(l.text) + "</text>\n";
    };
    for (const ChartLabel& l : c.rpmTicks) text(l, "black", 4);
    for (const ChartLabel& l : c.dutyTicks) text(l, "black", 4);
    for (const ChartLabel& l : c.timeTicks) text(l, "black", 0);
    text(c.rpmTitle, kTrendRpmColour, 0);
    text(c.dutyTitle, kTrendDutyColour, 0);
    text(c.timeTitle, "black", 0);
    auto lines = [&svg](const std::vector<std::vector<ChartPoint>>& all, const char* colour,
                        const char* name) {
        for (const std::vector<ChartPoint>& line : all) {
            // A one-point polyline has no length and would show no stroke, so it is drawn as a
            // small dot instead.
            if (line.size() == 1) {
                svg += std::string("<circle class=\"") + name + "\" cx=\"" + num(line[0].x) +
                       "\" cy=\"" + num(line[0].y) + "\" r=\"1.5\" fill=\"" + colour + "\"/>\n";
                continue;
            }
            svg += std::string("<polyline class=\"") + name + "\" fill=\"none\" stroke=\"" +
                   colour + "\" points=\"";
            for (const ChartPoint& p : line) svg += num(p.x) + "," + num(p.y) + " ";
            svg += "\"/>\n";
        }
    };
    lines(c.dutyLines, kTrendDutyColour, "duty");
    lines(c.rpmLines, kTrendRpmColour, "rpm");
    svg += "</svg>\n";
    return svg;
}

}  // namespace fanbench::monitor
