#pragma once
// Draws sweep tables as an SVG line chart: duty on x, rpm on y from 0.

#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "curve/curve_figures.h"
#include "outcome/outcome.h"
#include "sweeptable/sweep_table.h"

namespace fanbench::curve {

struct PlotInput {
    std::span<const SweepTable> tables;
    const SweepTable* reference = nullptr;  // drawn as a band when set
    Tolerance tolerance;
    std::string toleranceText = "10%";    // as the user gave it, for the legend
    std::string title;                    // above the plot when not empty
    std::span<const std::string> labels;  // the legend's names; a table without one: its name
};

// A table of any length draws in bounded size: within each pixel column a line keeps
// only the points that change what is drawn (the first, the lowest, the highest, the
// last), and points, error bars and marks that would land on one pixel are drawn once.
// With a reference, the band is drawn with its tolerance in the legend, the rows outside
// it are ringed, and the verdict (PASS or FAIL) stands above the plot.
std::string renderSvg(const PlotInput& input);

// Replaces the contents of `path` whole or not at all, through links, keeping the
// file's mode (see userfile::replaceContents).
Outcome writeFileAtomically(const std::string& path, const std::string& content);

}  // namespace fanbench::curve
