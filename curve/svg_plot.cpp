#include "curve/svg_plot.h"

#include "curve/axis_step.h"
#include "safetext/safe_text.h"
#include "userfile/user_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <tuple>

namespace fanbench::curve {

using safetext::escapeXml;

namespace {

constexpr double kWidth = 720, kHeight = 440;
constexpr double kLeft = 70, kRight = 190, kTop = 30, kBottom = 50;
// The legend's column beside the plot: a sample 15..40 px in, the text from 45 px.
constexpr double kLegendText = 45, kCharWidth = 7;
// The title's lines: some 9 pixels a character in bold at 15 pixels, 19 pixels apart.
constexpr double kTitleCharWidth = 9, kTitleLine = 19;
constexpr const char* kOutsideColour = "#d00000";
const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf"};

// The first six colours, then hues spaced by the golden angle: twenty and more series
// stay apart.
std::string colourFor(std::size_t index) {
    if (index < std::size(kColours)) return kColours[index];
    const double hue = std::fmod(static_cast<double>(index) * 137.508, 360.0) / 60.0;
    const double chroma = 0.6, lightness = 0.42,
                 x = chroma * (1 - std::fabs(std::fmod(hue, 2) - 1));
    double r = 0, g = 0, b = 0;
    switch (static_cast<int>(hue)) {
        case 0:
            r = chroma, g = x;
            break;
        case 1:
            r = x, g = chroma;
            break;
        case 2:
            g = chroma, b = x;
            break;
        case 3:
            g = x, b = chroma;
            break;
        case 4:
            r = x, b = chroma;
            break;
        default:
            r = chroma, b = x;
            break;
    }
    const double m = lightness - chroma / 2;
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(std::lround((r + m) * 255)),
                  static_cast<int>(std::lround((g + m) * 255)),
                  static_cast<int>(std::lround((b + m) * 255)));
    return text;
}

// `text` in lines of at most `width` characters, broken at spaces (a longer word stands
// alone on its line).
std::vector<std::string> wrapWords(const std::string& text, std::size_t width) {
    std::vector<std::string> lines(1);
    std::size_t columns = 0;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        std::size_t wordColumns = 0;
        for (char c : word)
            if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++wordColumns;
        if (columns > 0 && columns + 1 + wordColumns > width) {
            lines.emplace_back();
            columns = 0;
        }
        if (columns > 0) {
            lines.back() += ' ';
            ++columns;
        }
        lines.back() += word;
        columns += wordColumns;
    }
    return lines;
}

std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// Whether the duties run one way, up (or down on the way down), as a sweep writes them.
bool inWayOrder(std::span<const TableRow> rows, bool down) {
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (down ? rows[i].duty > rows[i - 1].duty : rows[i].duty < rows[i - 1].duty) return false;
    }
    return true;
}

// Rows in any other order (many sweeps appended, a table sorted by speed) drawn in file
// order would cross the plot again and again. Sorted by duty they draw what the pixels
// show: per duty its first, lowest, highest and last reading, duties rising.
std::vector<std::pair<int, std::uint64_t>> columnsInDutyOrder(std::span<const TableRow> rows) {
    struct Column {
        std::uint64_t first, lowest, highest, last;
    };
    std::map<int, Column> columns;
    for (const TableRow& r : rows) {
        auto [at, added] = columns.try_emplace(r.duty, Column{r.rpm, r.rpm, r.rpm, r.rpm});
        if (added) continue;
        Column& c = at->second;
        c.lowest = std::min(c.lowest, r.rpm);
        c.highest = std::max(c.highest, r.rpm);
        c.last = r.rpm;
    }
    std::vector<std::pair<int, std::uint64_t>> points;
    for (const auto& [duty, c] : columns) {
        for (std::uint64_t rpm : {c.first, c.lowest, c.highest, c.last})
            points.emplace_back(duty, rpm);
    }
    return points;
}

}  // namespace

std::string renderSvg(const PlotInput& input) {
    auto labelOf = [&input](std::size_t i) -> const std::string& {
        return i < input.labels.size() ? input.labels[i] : input.tables[i].name;
    };
    // The rows outside the reference band, per table, and so the verdict.
    std::vector<std::set<std::pair<int, std::uint64_t>>> outside(input.tables.size());
    bool pass = true;
    if (input.reference) {
        for (std::size_t i = 0; i < input.tables.size(); ++i) {
            const std::vector<Deviation> off =
                checkAgainst(input.tables[i], *input.reference, input.tolerance);
            pass = pass && off.empty();
            for (const Deviation& d : off)
                if (d.measured && d.reference) outside[i].emplace(d.duty, *d.measured);
        }
    }
    bool anyOutside = false;
    for (const auto& rows : outside) anyOutside = anyOutside || !rows.empty();
    const std::string referenceLegend =
        input.reference ? input.reference->name + " \u00b1 " + input.toleranceText + " (band)" : "";

    double top = 0;
    auto consider = [&top](const SweepTable& t, double extra) {
        for (const TableRow& r : t.rows) {
            const std::uint64_t highest = r.spread ? std::max(r.rpm, r.spread->max) : r.rpm;
            top = std::max(top, static_cast<double>(highest) + extra);
        }
    };
    for (const SweepTable& t : input.tables) consider(t, 0);
    if (input.reference) {
        for (const TableRow& r : input.reference->rows) {
            const double rpm = static_cast<double>(r.rpm);
            top = std::max(top, rpm + input.tolerance.allowedFor(rpm));
        }
    }
    if (top <= 0) top = 1;
    const double step = niceStep(top);
    top = std::ceil(top / step) * step;

    const double plotW = kWidth - kLeft - kRight;
    const double plotH = kHeight - kTop - kBottom;
    // Above the plot: the title, broken into lines as wide as the plot, then the verdict
    // on a line of its own; the plot moves down by what more than one line takes.
    const std::vector<std::string> titleLines =
        input.title.empty()
            ? std::vector<std::string>{}
            : wrapWords(input.title, static_cast<std::size_t>(plotW / kTitleCharWidth));
    const std::size_t headerLines =
        std::max<std::size_t>(1, titleLines.size() + (input.reference && !titleLines.empty()));
    const double plotTop = kTop + kTitleLine * static_cast<double>(headerLines - 1);
    const double pageHeight = kHeight + (plotTop - kTop);
    auto px = [&](double duty) { return kLeft + duty / 100.0 * plotW; };
    auto py = [&](double rpm) { return plotTop + plotH - rpm / top * plotH; };

    std::ostringstream svg;
    // The legend has a line per series (two for a table that goes up and down), one for
    // unsettled rows and one for the reference: many runs make the picture taller, never
    // cut the legend off.
    std::size_t legendLines = input.reference ? 1 : 0;
    bool unsettledRows = false;
    for (const SweepTable& t : input.tables) {
        legendLines += wayDownStart(t) ? 2 : 1;
        for (const TableRow& r : t.rows)
            unsettledRows = unsettledRows || (r.settled && !*r.settled);
    }
    if (unsettledRows) ++legendLines;
    if (anyOutside) ++legendLines;
    const double height =
        std::max(pageHeight, plotTop + 10 + 20.0 * static_cast<double>(legendLines) + 10);
    // As wide as the legend needs (some 7 pixels a character at this size): no empty
    // margin beside short names, none cut off of long ones.
    std::size_t longest = std::max<std::size_t>(referenceLegend.size(), 16);
    for (std::size_t i = 0; i < input.tables.size(); ++i)
        longest = std::max(longest, labelOf(i).size() + 8);
    const double width =
        kWidth - kRight + kLegendText + kCharWidth * static_cast<double>(longest) + 10;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
        << "\" viewBox=\"0 0 " << width << ' ' << height
        << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";

    svg << "<g class=\"grid\" stroke=\"#dddddd\" stroke-width=\"1\">\n";
    for (int d = 0; d <= 100; d += 10) {
        svg << "<line x1=\"" << num(px(d)) << "\" y1=\"" << num(py(0)) << "\" x2=\"" << num(px(d))
            << "\" y2=\"" << num(py(top)) << "\"/>\n";
    }
    for (double r = 0; r <= top + step / 2; r += step) {
        svg << "<line x1=\"" << num(px(0)) << "\" y1=\"" << num(py(r)) << "\" x2=\"" << num(px(100))
            << "\" y2=\"" << num(py(r)) << "\"/>\n";
    }
    svg << "</g>\n";

    if (input.reference) {
        // One band per way of the reference: a stopping fan's way down has its own speeds.
        const Ways ways = splitWays(*input.reference);
        for (const std::vector<TableRow>* way : {&ways.up, &ways.down}) {
            if (way->empty()) continue;
            std::map<int, double> ref;
            for (const TableRow& r : *way) ref[r.duty] = static_cast<double>(r.rpm);
            std::string upper, lower;
            for (const auto& [duty, rpm] : ref) {
                upper += num(px(duty)) + "," + num(py(rpm + input.tolerance.allowedFor(rpm))) + " ";
            }
            for (auto it = ref.rbegin(); it != ref.rend(); ++it) {
                lower +=
                    num(px(it->first)) + "," +
                    num(py(std::max(0.0, it->second - input.tolerance.allowedFor(it->second)))) +
                    " ";
            }
            svg << "<polygon class=\"reference-band" << (way == &ways.down ? " down" : "")
                << "\" fill=\"#808080\" fill-opacity=\"0.3\" stroke=\"#606060\" "
                   "stroke-width=\"1\" stroke-dasharray=\"4 3\" points=\""
                << upper << lower << "\"/>\n";
        }
    }

    svg << "<g class=\"axes\" stroke=\"black\" stroke-width=\"1.5\" fill=\"none\">\n"
        << "<line x1=\"" << num(px(0)) << "\" y1=\"" << num(py(0)) << "\" x2=\"" << num(px(100))
        << "\" y2=\"" << num(py(0)) << "\"/>\n"
        << "<line x1=\"" << num(px(0)) << "\" y1=\"" << num(py(0)) << "\" x2=\"" << num(px(0))
        << "\" y2=\"" << num(py(top)) << "\"/>\n</g>\n";
    svg << "<g class=\"ticks\">\n";
    for (int d = 0; d <= 100; d += 10) {
        svg << "<text x=\"" << num(px(d)) << "\" y=\"" << num(py(0) + 18)
            << "\" text-anchor=\"middle\">" << d << "</text>\n";
    }
    for (double r = 0; r <= top + step / 2; r += step) {
        svg << "<text x=\"" << num(px(0) - 8) << "\" y=\"" << num(py(r) + 4)
            << "\" text-anchor=\"end\">" << static_cast<long long>(r) << "</text>\n";
    }
    svg << "</g>\n"
        << "<text x=\"" << num(px(50)) << "\" y=\"" << num(pageHeight - 10)
        << "\" text-anchor=\"middle\">Duty (%)</text>\n"
        << "<text transform=\"translate(18," << num(py(top / 2))
        << ") rotate(-90)\" text-anchor=\"middle\">Speed (rpm)</text>\n";
    for (std::size_t i = 0; i < titleLines.size(); ++i) {
        svg << "<text class=\"title\" x=\"" << num(kLeft) << "\" y=\""
            << num(kTop - 10 + kTitleLine * static_cast<double>(i))
            << "\" font-size=\"15\" font-weight=\"bold\">" << escapeXml(titleLines[i])
            << "</text>\n";
    }
    if (input.reference) {
        // Under the title when there is one, else at the plot's top right.
        svg << "<text class=\"verdict\" x=\"" << num(titleLines.empty() ? px(100) : kLeft)
            << "\" y=\"" << num(kTop - 10 + kTitleLine * static_cast<double>(titleLines.size()))
            << "\" text-anchor=\"" << (titleLines.empty() ? "end" : "start")
            << "\" font-size=\"15\" font-weight=\"bold\" fill=\""
            << (pass ? "#1a7f1a" : kOutsideColour) << "\">" << (pass ? "PASS" : "FAIL")
            << " within " << escapeXml(input.toleranceText) << "</text>\n";
    }

    // A table that goes up and back down is drawn as two series: the way up solid with
    // filled points, the way down dashed with open points; the legend says which by arrows.
    int legendLine = 0;
    bool anyUnsettled = false;
    auto legendY = [&legendLine, plotTop] {
        return plotTop + 10 + 20.0 * static_cast<double>(legendLine++);
    };
    for (std::size_t i = 0; i < input.tables.size(); ++i) {
        const SweepTable& t = input.tables[i];
        const std::string colour = colourFor(i);
        const std::optional<std::size_t> turn = wayDownStart(t);
        struct Part {
            std::span<const TableRow> rows;
            const TableRow* joinFrom;  // the way down starts from the top of the way up
            bool down;
        };
        std::vector<Part> parts;
        const std::span<const TableRow> all(t.rows);
        if (turn) {
            parts.push_back({all.first(*turn), nullptr, false});
            parts.push_back({all.subspan(*turn), &all[*turn - 1], true});
        } else {
            parts.push_back({all, nullptr, false});
        }
        for (const Part& part : parts) {
            // The line, thinned per pixel column: the first, lowest, highest and last
            // point of each run of points in one column draw the same pixels as all.
            std::vector<std::pair<double, double>> line;
            std::size_t runStart = 0;
            auto addPoint = [&](double x, double y) {
                if (!line.empty() && std::floor(line.back().first) != std::floor(x)) {
                    runStart = line.size();
                }
                if (line.size() - runStart < 4) {
                    line.emplace_back(x, y);
                    return;
                }
                // Keep [first, lowest, highest, last] of the run.
                auto& lowest = line[runStart + 1].second <= line[runStart + 2].second
                                   ? line[runStart + 1]
                                   : line[runStart + 2];
                auto& highest =
                    &lowest == &line[runStart + 1] ? line[runStart + 2] : line[runStart + 1];
                const auto last = line[runStart + 3];
                if (last.second < lowest.second) lowest = last;
                if (last.second > highest.second) highest = last;
                line[runStart + 3] = {x, y};
            };
            if (part.joinFrom)
                addPoint(px(part.joinFrom->duty), py(static_cast<double>(part.joinFrom->rpm)));
            if (inWayOrder(part.rows, part.down)) {
                for (const TableRow& r : part.rows)
                    addPoint(px(r.duty), py(static_cast<double>(r.rpm)));
            } else {
                for (const auto& [duty, rpm] : columnsInDutyOrder(part.rows))
                    addPoint(px(duty), py(static_cast<double>(rpm)));
            }
            svg << "<g class=\"series" << (part.down ? " down" : "") << "\">\n";
            std::string points;
            for (const auto& [x, y] : line) points += num(x) + "," + num(y) + " ";
            svg << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\""
                << (part.down ? " stroke-dasharray=\"6 4\"" : "") << " points=\"" << points
                << "\"/>\n";
            // Each mark once per pixel it lands on.
            std::set<std::tuple<int, long, long, long>> drawn;
            auto firstAt = [&drawn](int kind, double x, double a, double b = 0) {
                return drawn.emplace(kind, std::lround(x), std::lround(a), std::lround(b)).second;
            };
            for (const TableRow& r : part.rows) {
                const double x = px(r.duty);
                if (r.spread) {
                    // The step's spread as an error bar from its lowest to its highest reading.
                    const double lo = py(static_cast<double>(r.spread->min));
                    const double hi = py(static_cast<double>(r.spread->max));
                    if (firstAt(0, x, lo, hi))
                        svg << "<path class=\"spread\" stroke=\"" << colour
                            << "\" stroke-width=\"1\" fill=\"none\" d=\"M" << num(x) << " "
                            << num(lo) << "V" << num(hi) << "M" << num(x - 3) << " " << num(lo)
                            << "h6M" << num(x - 3) << " " << num(hi) << "h6\"/>\n";
                }
                const double y = py(static_cast<double>(r.rpm));
                if (r.settled && !*r.settled) {
                    // Not settled: a cross instead of a point, explained in the legend.
                    anyUnsettled = true;
                    if (firstAt(1, x, y))
                        svg << "<path class=\"unsettled\" stroke=\"" << colour
                            << "\" stroke-width=\"2\" fill=\"none\" d=\"M" << num(x - 4) << " "
                            << num(y - 4) << "l8 8M" << num(x - 4) << " " << num(y + 4)
                            << "l8 -8\"/>\n";
                    continue;
                }
                if (outside[i].count({r.duty, r.rpm}) != 0 && firstAt(3, x, y))
                    svg << "<circle class=\"outside\" cx=\"" << num(x) << "\" cy=\"" << num(y)
                        << "\" r=\"7\" fill=\"none\" stroke=\"" << kOutsideColour
                        << "\" stroke-width=\"2\"/>\n";
                if (!firstAt(2, x, y)) continue;
                svg << "<circle class=\"point\" cx=\"" << num(x) << "\" cy=\"" << num(y)
                    << "\" r=\"3\" "
                    << (part.down ? std::string("fill=\"white\" stroke=\"") + colour + "\""
                                  : std::string("fill=\"") + colour + "\"")
                    << "/>\n";
            }
            svg << "</g>\n";
            const double ly = legendY();
            const std::string label =
                (turn ? (part.down ? "\u2193 down: " : "\u2191 up: ") : "") + escapeXml(labelOf(i));
            svg << "<line x1=\"" << num(kWidth - kRight + 15) << "\" y1=\"" << num(ly) << "\" x2=\""
                << num(kWidth - kRight + 40) << "\" y2=\"" << num(ly) << "\" stroke=\"" << colour
                << "\" stroke-width=\"2\"" << (part.down ? " stroke-dasharray=\"6 4\"" : "")
                << "/>\n";
            if (turn) {  // filled or open, as the points of that way
                svg << "<circle cx=\"" << num(kWidth - kRight + 27.5) << "\" cy=\"" << num(ly)
                    << "\" r=\"3\" "
                    << (part.down ? std::string("fill=\"white\" stroke=\"") + colour + "\""
                                  : std::string("fill=\"") + colour + "\"")
                    << "/>\n";
            }
            svg << "<text class=\"legend\" x=\"" << num(kWidth - kRight + 45) << "\" y=\""
                << num(ly + 4) << "\">" << label << "</text>\n";
        }
        if (turn) {
            // Where the fan started on the way up and stopped on the way down.
            const StartStop marks =
                computeFigures(t, input.tolerance).startStop.value_or(StartStop{});
            const std::pair<std::optional<int>, const char*> lines[] = {{marks.startDuty, "start"},
                                                                        {marks.stopDuty, "stop"}};
            int row = 0;
            for (const auto& [duty, word] : lines) {
                if (!duty) continue;
                svg << "<g class=\"" << word << "-duty\" stroke=\"" << colour << "\">\n<line x1=\""
                    << num(px(*duty)) << "\" y1=\"" << num(py(0)) << "\" x2=\"" << num(px(*duty))
                    << "\" y2=\"" << num(py(top)) << "\" stroke-dasharray=\"2 3\"/>\n"
                    << "<text x=\"" << num(px(*duty) + 4) << "\" y=\""
                    << num(plotTop + 14 + 14.0 * row++) << "\" stroke=\"none\" fill=\"" << colour
                    << "\">" << word << " " << *duty << " %</text>\n</g>\n";
            }
        }
    }
    if (anyUnsettled) {
        const double ly = legendY();
        svg << "<path stroke=\"black\" stroke-width=\"2\" fill=\"none\" d=\"M"
            << num(kWidth - kRight + 23.5) << " " << num(ly - 4) << "l8 8M"
            << num(kWidth - kRight + 23.5) << " " << num(ly + 4) << "l8 -8\"/>\n"
            << "<text class=\"legend\" x=\"" << num(kWidth - kRight + 45) << "\" y=\""
            << num(ly + 4) << "\">not settled</text>\n";
    }
    if (anyOutside) {
        const double ly = legendY();
        svg << "<circle cx=\"" << num(kWidth - kRight + 27.5) << "\" cy=\"" << num(ly)
            << "\" r=\"7\" fill=\"none\" stroke=\"" << kOutsideColour << "\" stroke-width=\"2\"/>\n"
            << "<text class=\"legend\" x=\"" << num(kWidth - kRight + 45) << "\" y=\""
            << num(ly + 4) << "\">outside the band</text>\n";
    }
    if (input.reference) {
        const double ly = legendY();
        svg << "<rect x=\"" << num(kWidth - kRight + 15) << "\" y=\"" << num(ly - 5)
            << "\" width=\"25\" height=\"10\" fill=\"#808080\" fill-opacity=\"0.3\" "
               "stroke=\"#606060\" stroke-dasharray=\"4 3\"/>\n"
            << "<text class=\"legend\" x=\"" << num(kWidth - kRight + 45) << "\" y=\""
            << num(ly + 4) << "\">" << escapeXml(referenceLegend) << "</text>\n";
    }
    svg << "</svg>\n";
    return svg.str();
}

Outcome writeFileAtomically(const std::string& path, const std::string& content) {
    return userfile::replaceContents(userfile::pathFromUtf8(path), content);
}

}  // namespace fanbench::curve
