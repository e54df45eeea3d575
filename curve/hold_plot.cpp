/*
 * Builds one SVG chart of fan holds in three passes. The first pass finds the longest hold and the
 * fastest reading, which fix the time unit and the rounded axis ranges. The second draws the grid,
 * tick labels, axis titles and the optional title. The third draws each hold as a thinned
 * polyline, with its dashed stall line and a legend entry. The page widens with the longest label
 * so the legend is never cut off, and series colours follow their index.
 */
#include "curve/hold_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

#include "curve/axis_step.h"
#include "safetext/safe_text.h"

namespace fanbench::curve {

namespace {

// Page layout in pixels: the plot area's top left corner sits at (kLeft, kTop), and kBottom leaves
// room for tick labels and the time axis title.
constexpr double kLeft = 70, kTop = 40, kPlotWidth = 460, kPlotHeight = 340, kBottom = 50;
// The legend beside the plot: a sample 15..40 px in, the text from 45 px, some 7 px a
// character.
constexpr double kLegendText = 45, kCharWidth = 7;
const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf"};

// One decimal keeps coordinates short in the output while staying finer than a pixel.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// Seconds, minutes or hours: whichever the longest hold reads best in.
struct TimeUnit {
    double seconds;
    const char* name;
};
// The switch happens at three units, so the axis never ends below 3 of its unit; for example, a
// 200 s hold is at least 180 s and so reads in minutes, spanning 3.33.
TimeUnit unitFor(double longest) {
    if (longest >= 3 * 3600) return {3600, "h"};
    if (longest >= 3 * 60) return {60, "min"};
    return {1, "s"};
}

}  // namespace

std::string renderHoldSvg(std::span<const HoldSeries> holds, const std::string& title) {
    // Starting from 1 s keeps the span nonzero when there are no rows or all are at time zero, so
    // px never divides by zero.
    double held = 1;
    std::uint64_t fastest = 0;
    for (const HoldSeries& h : holds) {
        for (const sweeptable::HoldRow& r : h.rows) {
            held = std::max(held, static_cast<double>(r.tenths) / 10);
            fastest = std::max(fastest, r.rpm);
        }
    }
    const TimeUnit unit = unitFor(held);
    const double span = held / unit.seconds;
    const double xStep = niceStep(span);
    // The axis ends on a whole step past the longest hold; for example, a span of 3.33 with a step
    // of 0.5 ends at 3.5.
    const double right = std::ceil(span / xStep) * xStep;
    // The speed axis reaches at least 100 rpm and adds 5% headroom; for example, a fastest reading
    // of 2000 gives 2100, then rounded up to a multiple of yStep.
    const double yStep = niceStep(std::max<double>(100, static_cast<double>(fastest) * 1.05));
    const double top =
        std::ceil(std::max<double>(100, static_cast<double>(fastest) * 1.05) / yStep) * yStep;
    // Maps seconds to x: dividing by the unit and by right puts the axis end exactly at the plot's
    // right edge.
    const auto px = [&](double seconds) {
        return kLeft + seconds / unit.seconds / right * kPlotWidth;
    };
    // SVG y grows downward, so 0 rpm maps to the plot's bottom and top maps to kTop.
    const auto py = [&](double rpm) { return kTop + kPlotHeight - rpm / top * kPlotHeight; };
    // Counts UTF-8 code points, not bytes, by skipping continuation bytes (10xxxxxx); the legend
    // is sized for at least 16 characters.
    std::size_t longest = 16;
    for (const HoldSeries& h : holds) {
        std::size_t columns = 0;
        for (const char c : h.label)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++columns;
        longest = std::max(longest, columns);
    }
    const double width =
        kLeft + kPlotWidth + kLegendText + kCharWidth * static_cast<double>(longest) + 10;
    const double height = kTop + kPlotHeight + kBottom;

    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg << "<g class=\"grid\" stroke=\"#dddddd\" stroke-width=\"1\">\n";
    // The bound right + xStep/2 absorbs floating-point drift in t, so the last grid line at right
    // is still drawn.
    for (double t = 0; t <= right + xStep / 2; t += xStep)
        svg << "<line x1=\"" << num(px(t * unit.seconds)) << "\" y1=\"" << num(py(0)) << "\" x2=\""
            << num(px(t * unit.seconds)) << "\" y2=\"" << num(py(top)) << "\"/>\n";
    for (double r = 0; r <= top + yStep / 2; r += yStep)
        svg << "<line x1=\"" << num(px(0)) << "\" y1=\"" << num(py(r)) << "\" x2=\""
            << num(px(right * unit.seconds)) << "\" y2=\"" << num(py(r)) << "\"/>\n";
    svg << "</g>\n<g class=\"ticks\">\n";
    for (double t = 0; t <= right + xStep / 2; t += xStep) {
        char label[32];
        // %g prints tick values in the chosen unit without trailing zeros, e.g. 1.5 rather than
        // 1.500000.
        std::snprintf(label, sizeof label, "%g", t);
        svg << "<text x=\"" << num(px(t * unit.seconds)) << "\" y=\"" << num(py(0) + 18)
            << "\" text-anchor=\"middle\">" << label << "</text>\n";
    }
    for (double r = 0; r <= top + yStep / 2; r += yStep)
        svg << "<text x=\"" << num(px(0) - 8) << "\" y=\"" << num(py(r) + 4)
            << "\" text-anchor=\"end\">" << static_cast<long long>(r) << "</text>\n";
    svg << "</g>\n"
        << "<text x=\"" << num(kLeft + kPlotWidth / 2) << "\" y=\"" << num(height - 10)
        << "\" text-anchor=\"middle\">Time (" << unit.name << ")</text>\n"
        << "<text transform=\"translate(18," << num(py(top / 2))
        << ") rotate(-90)\" text-anchor=\"middle\">Speed (rpm)</text>\n";
    if (!title.empty())
        svg << "<text class=\"title\" x=\"" << num(kLeft) << "\" y=\"" << num(kTop - 14)
            << "\" font-size=\"15\" font-weight=\"bold\">" << safetext::escapeXml(title)
            << "</text>\n";

    for (std::size_t i = 0; i < holds.size(); ++i) {
        const HoldSeries& h = holds[i];
        // Series after the sixth all share grey.
        const std::string colour = i < std::size(kColours) ? kColours[i] : "#555555";
        // Per pixel column: the first, lowest, highest and last reading, in time order.
        std::string points;
        // -1 means no column has been started yet, so the first row never flushes a column.
        long column = -1;
        std::size_t first = 0, low = 0, high = 0, last = 0;
        // Sorting the indices keeps the kept points in row order, and removing duplicates drops a
        // row that is, say, both first and lowest.
        const auto keepColumn = [&] {
            std::vector<std::size_t> kept{first, low, high, last};
            std::sort(kept.begin(), kept.end());
            kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
            for (const std::size_t k : kept)
                points += num(px(static_cast<double>(h.rows[k].tenths) / 10)) + "," +
                          num(py(static_cast<double>(h.rows[k].rpm))) + " ";
        };
        for (std::size_t k = 0; k < h.rows.size(); ++k) {
            // Consecutive rows that round to the same x pixel form one run; a row landing in a
            // different column flushes the previous run.
            const long c = std::lround(px(static_cast<double>(h.rows[k].tenths) / 10));
            if (c != column) {
                if (column >= 0) keepColumn();
                column = c;
                first = low = high = last = k;
                continue;
            }
            // Strict comparisons keep the earliest of equal lows and highs.
            if (h.rows[k].rpm < h.rows[low].rpm) low = k;
            if (h.rows[k].rpm > h.rows[high].rpm) high = k;
            last = k;
        }
        // Flushes the final run; a hold with no rows leaves points empty and draws an empty
        // polyline.
        if (column >= 0) keepColumn();
        svg << "<polyline class=\"hold\" fill=\"none\" stroke=\"" << colour
            << "\" stroke-width=\"1.5\" points=\"" << points << "\"/>\n";
        // The default of 1 means no threshold was set, so the line is drawn only above 1 rpm.
        if (h.stallBelowRpm > 1)
            svg << "<line class=\"stall-threshold\" x1=\"" << num(px(0)) << "\" y1=\""
                << num(py(static_cast<double>(h.stallBelowRpm))) << "\" x2=\""
                << num(px(right * unit.seconds)) << "\" y2=\""
                << num(py(static_cast<double>(h.stallBelowRpm))) << "\" stroke=\"" << colour
                << "\" stroke-dasharray=\"4 3\"/>\n";
        // Legend entries stack 20 px apart from just below the plot's top, one per hold.
        const double ly = kTop + 10 + 20.0 * static_cast<double>(i);
        const double lx = kLeft + kPlotWidth + 15;
        svg << "<line x1=\"" << num(lx) << "\" y1=\"" << num(ly) << "\" x2=\"" << num(lx + 25)
            << "\" y2=\"" << num(ly) << "\" stroke=\"" << colour << "\" stroke-width=\"2\"/>\n"
            << "<text x=\"" << num(lx + kLegendText - 15) << "\" y=\"" << num(ly + 4) << "\">"
            << safetext::escapeXml(h.label) << "</text>\n";
    }
    svg << "</svg>\n";
    return svg.str();
}

}  // namespace fanbench::curve
