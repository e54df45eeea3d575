/*
 * Maps a plot path's suffix to an output format and lists the suffixes for messages. Both ask
 * plotFormatAvailable, which the linked renderer defines.
 */
#include <algorithm>
#include <cctype>

#include "curve/plot_image.h"

namespace fanbench::curve {

bool plotFormatAvailable(PlotFormat format);  // in the build's renderer

std::optional<PlotFormat> plotFormatFor(std::string_view path) {
    if (path == "-") return PlotFormat::Svg;
    // A dot followed later by '/' belongs to a directory name, so a path such as "out.d/plot" has
    // no suffix.
    const std::size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || path.find('/', dot) != std::string_view::npos)
        return std::nullopt;
    std::string suffix(path.substr(dot + 1));
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::optional<PlotFormat> format;
    if (suffix == "svg") format = PlotFormat::Svg;
    if (suffix == "png") format = PlotFormat::Png;
    if (suffix == "pdf") format = PlotFormat::Pdf;
    // A known suffix this build cannot render is refused the same way as an unknown one.
    if (format && !plotFormatAvailable(*format)) return std::nullopt;
    return format;
}

std::string plotSuffixes() {
    // PNG availability stands for PDF too.
    return plotFormatAvailable(PlotFormat::Png) ? ".svg, .png or .pdf" : ".svg";
}

}  // namespace fanbench::curve
