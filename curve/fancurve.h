#pragma once
// fancurve: reads Dutyramp tables, prints their figures, plots them, and checks them
// against a reference.

#include <iosfwd>
#include <span>
#include <string>

#include "curve/curve_figures.h"

namespace fanbench::curve {

inline constexpr int kCurvePass = 0;
inline constexpr int kCurveFail = 1;   // a row outside the reference band, or no plot written
inline constexpr int kCurveUsage = 2;  // bad options or a malformed table

// What fancurve prints of `tables`: each one's figures and, against `reference` when
// given, each one's verdict with the rows outside the band (JSON with `json`). The status
// is fancurve's: pass, or fail when a row is outside.
int writeReport(std::ostream& out, std::span<const sweeptable::SweepTable> tables,
                const sweeptable::SweepTable* reference, const Tolerance& tolerance,
                const std::string& toleranceText, bool json);

int runFancurve(std::span<const char* const> args, std::istream& in, std::ostream& out,
                std::ostream& err);

}  // namespace fanbench::curve
