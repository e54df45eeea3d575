#pragma once
// The plot in the format its file name asks for: the SVG as drawn, or that drawing
// rendered to PNG or PDF.

#include <optional>
#include <string>
#include <string_view>

namespace fanbench::curve {

enum class PlotFormat { Svg, Png, Pdf };

// The format a file name's suffix asks for (case ignored); "-" is SVG on standard output.
// Nothing for any other suffix.
std::optional<PlotFormat> plotFormatFor(std::string_view path);

// The suffixes this build writes, for messages and --help: ".svg, .png or .pdf".
std::string plotSuffixes();

// The file's bytes; nothing, with `error`, when the drawing could not be rendered.
std::optional<std::string> plotBytes(const std::string& svg, PlotFormat format, std::string& error);

}  // namespace fanbench::curve
