// PNG and PDF through librsvg, which draws the SVG onto a cairo surface: one drawing,
// three formats.

#include <cairo-pdf.h>
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <memory>

#include "curve/plot_image.h"

namespace fanbench::curve {

namespace {

// PNG at twice the SVG's size: sharp in a report printed or viewed on a dense screen.
constexpr double kPngScale = 2.0;

cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Surface = std::unique_ptr<cairo_surface_t, Deleter<cairo_surface_t, cairo_surface_destroy>>;
using Context = std::unique_ptr<cairo_t, Deleter<cairo_t, cairo_destroy>>;

void unrefHandle(RsvgHandle* h) {
    g_object_unref(h);
}
using Handle = std::unique_ptr<RsvgHandle, Deleter<RsvgHandle, unrefHandle>>;

}  // namespace

bool plotFormatAvailable(PlotFormat) {
    return true;
}

std::optional<std::string> plotBytes(const std::string& svg, PlotFormat format,
                                     std::string& error) {
    if (format == PlotFormat::Svg) return svg;
    GError* gerror = nullptr;
    Handle handle(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(),
                                            &gerror));
    if (!handle) {
        error = std::string("cannot render the plot: ") + (gerror ? gerror->message : "unknown");
        if (gerror) g_error_free(gerror);
        return std::nullopt;
    }
    gdouble width = 0, height = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height)) {
        error = "cannot render the plot: it has no size";
        return std::nullopt;
    }
    std::string bytes;
    const double scale = format == PlotFormat::Png ? kPngScale : 1.0;
    // PDF is measured in points (1/72 in), the SVG in CSS pixels (1/96 in). The page is the
    // drawing's own size with half an inch of margin all round, as a report takes it.
    const double pageScale = format == PlotFormat::Pdf ? 72.0 / 96.0 : 1.0;
    const double margin = format == PlotFormat::Pdf ? 36.0 : 0.0;
    Surface surface(
        format == PlotFormat::Png
            ? cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width * scale + 0.5),
                                         static_cast<int>(height * scale + 0.5))
            : cairo_pdf_surface_create_for_stream(appendTo, &bytes, width * pageScale + 2 * margin,
                                                  height * pageScale + 2 * margin));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        error = std::string("cannot render the plot: ") +
                cairo_status_to_string(cairo_surface_status(surface.get()));
        return std::nullopt;
    }
    {
        Context cr(cairo_create(surface.get()));
        const double s = scale * pageScale;
        const RsvgRectangle viewport{margin, margin, width * s, height * s};
        if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &gerror)) {
            error = std::string("cannot render the plot: ") + (gerror ? gerror->message : "");
            if (gerror) g_error_free(gerror);
            return std::nullopt;
        }
    }
    if (format == PlotFormat::Png) {
        cairo_surface_flush(surface.get());
        if (cairo_surface_write_to_png_stream(surface.get(), appendTo, &bytes) !=
            CAIRO_STATUS_SUCCESS) {
            error = "cannot encode the plot as PNG";
            return std::nullopt;
        }
    } else {
        cairo_surface_finish(surface.get());  // writes the PDF's last bytes
    }
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
        error = std::string("cannot render the plot: ") +
                cairo_status_to_string(cairo_surface_status(surface.get()));
        return std::nullopt;
    }
    return bytes;
}

}  // namespace fanbench::curve
