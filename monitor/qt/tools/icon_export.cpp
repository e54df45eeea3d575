// Writes the program's icon into a hicolor theme tree for installing: PNGs at the usual sizes
// and a scalable SVG, all drawn from the one icon file the program carries.
//   rotalyx-icons OUTPUT_DIR  ->  OUTPUT_DIR/<n>x<n>/apps/rotalyx.png,
//   OUTPUT_DIR/scalable/apps/rotalyx.svg

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>

#include "monitor/qt/app_icon.h"

namespace {

// PNG sizes written, each into its own N x N directory under the output directory.
constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// Whole multiples of the drawing keep its pixels sharp; smaller sizes are smoothed.
QImage scaledIcon(const QImage& icon, int size) {
    // Exact multiples of the source width use nearest-neighbour scaling and other sizes are
    // smoothed. With a 16-pixel-wide source, 16, 32 and 48 keep hard pixel edges, while 22 and 24
    // are blended. Only the width is tested, and every size is forced square. main rejects a null
    // icon first, so the width is never zero here.
    const bool multiple = size % icon.width() == 0;
    return icon.convertToFormat(QImage::Format_ARGB32_Premultiplied)
        .scaled(size, size, Qt::IgnoreAspectRatio,
                multiple ? Qt::FastTransformation : Qt::SmoothTransformation);
}

// One rectangle per horizontal run of a colour: the drawing exactly, at any size.
QByteArray svgOf(const QImage& icon) {
    // The unpremultiplied format makes pixel() return colour and alpha as stored, which the fill
    // and fill-opacity attributes below need.
    const QImage image = icon.convertToFormat(QImage::Format_ARGB32);
    QByteArray svg;
    svg += QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") +
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           QByteArray::number(image.width()) + "\" height=\"" + QByteArray::number(image.height()) +
           "\" viewBox=\"0 0 " + QByteArray::number(image.width()) + " " +
           QByteArray::number(image.height()) + "\" shape-rendering=\"crispEdges\">\n";
    for (int y = 0; y < image.height(); ++y) {
        int x = 0;
        while (x < image.width()) {
            const QRgb pixel = image.pixel(x, y);
            // A run goes on only while the whole ARGB value repeats, so the same colour with a
            // different alpha starts a new rectangle.
            int end = x + 1;
            while (end < image.width() && image.pixel(end, y) == pixel) ++end;
            // Fully transparent runs emit no rectangle, but x still moves past them.
            if (qAlpha(pixel) != 0) {
                svg += "<rect x=\"" + QByteArray::number(x) + "\" y=\"" + QByteArray::number(y) +
                       "\" width=\"" + QByteArray::number(end - x) + "\" height=\"1\" fill=\"" +
                       QColor(pixel).name().toLatin1() + "\"";
                // QColor::name gives #rrggbb without alpha, so partial alpha goes into
                // fill-opacity: alpha 128 becomes 0.502.
                if (qAlpha(pixel) != 255)
                    svg += " fill-opacity=\"" + QByteArray::number(qAlpha(pixel) / 255.0, 'g', 3) +
                           "\"";
                svg += "/>\n";
            }
            x = end;
        }
    }
    svg += "</svg>\n";
    return svg;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // Succeeds only if the open works and every byte is written. A short write reports failure and
    // leaves the partial file on disk.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    // Usage errors exit with 2 before any Qt state exists; read and write failures below exit with
    // 1.
    if (argc != 2) {
        std::fprintf(stderr, "Usage: rotalyx-icons OUTPUT_DIR\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QImage icon = fanbench::monitor::appIconImage();
    if (icon.isNull()) {
        std::fprintf(stderr, "rotalyx-icons: the built-in icon could not be read\n");
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (const int size : kSizes) {
        const QString dir = QStringLiteral("%1x%1/apps").arg(size);
        // mkpath also succeeds when the directory already exists, so a rerun overwrites the PNGs.
        // The first size that fails ends the run, and the sizes written before it stay.
        if (!out.mkpath(dir) || !scaledIcon(icon, size).save(out.filePath(dir + "/rotalyx.png"))) {
            std::fprintf(stderr, "rotalyx-icons: cannot write %s\n", qPrintable(out.filePath(dir)));
            return 1;
        }
    }
    if (!out.mkpath("scalable/apps") ||
        !writeFile(out.filePath("scalable/apps/rotalyx.svg"), svgOf(icon))) {
        std::fprintf(stderr, "rotalyx-icons: cannot write the SVG icon in %s\n", argv[1]);
        return 1;
    }
    return 0;
}
