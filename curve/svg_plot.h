#pragma once
// Draws sweep tables as an SVG line chart: duty on x, rpm on y from 0.

#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "curve/curve_figures.h"
#include "curve/sweep_table.h"

namespace fanbench::curve {

struct PlotInput {
    std::span<const SweepTable> tables;
    const SweepTable* reference = nullptr;  // drawn as a band when set
    Tolerance tolerance;
};

// A table of any length draws in bounded size: within each pixel column a line keeps
// only the points that change what is drawn (the first, the lowest, the highest, the
// last), and points, error bars and marks that would land on one pixel are drawn once.
std::string renderSvg(const PlotInput& input);

// Replaces the contents of `path` whole or not at all, through links, keeping the
// file's mode (see userfile::replaceContents); an empty error code when written.
std::error_code writeFileAtomically(const std::string& path, const std::string& content);

}  // namespace fanbench::curve
