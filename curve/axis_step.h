#pragma once
// Tick spacing for a chart axis, shared by fancurve's plot and the monitor's trend window.

#include <cmath>

namespace fanbench::curve {

// A round step (1, 2, 2.5 or 5 times a power of ten) giving about five ticks up to `top`.
inline double niceStep(double top) {
    const double raw = top / 5;
    const double magnitude = std::pow(10, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
        if (raw <= m * magnitude) return m * magnitude;
    }
    return 10 * magnitude;
}

}  // namespace fanbench::curve
