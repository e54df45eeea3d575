// A build without an image library writes the SVG only.

#include "curve/plot_image.h"

namespace fanbench::curve {

bool plotFormatAvailable(PlotFormat format) {
    return format == PlotFormat::Svg;
}

std::optional<std::string> plotBytes(const std::string& svg, PlotFormat format,
                                     std::string& error) {
    if (format == PlotFormat::Svg) return svg;
    error = "this build writes SVG only";
    return std::nullopt;
}

}  // namespace fanbench::curve
