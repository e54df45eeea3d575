#pragma once
// Draws holds as an SVG chart over time: the time since each hold's first report on x,
// the speed on y from 0, the threshold below which a fan counts as stalled dashed.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sweeptable/measurement_rows.h"

namespace fanbench::curve {

struct HoldSeries {
    std::string label;
    std::vector<sweeptable::HoldRow> rows;
    std::uint64_t stallBelowRpm = 1;
};

// A hold of any length draws in bounded size: within each pixel column a line keeps only
// its first, lowest, highest and last reading.
std::string renderHoldSvg(std::span<const HoldSeries> holds, const std::string& title);

}  // namespace fanbench::curve
