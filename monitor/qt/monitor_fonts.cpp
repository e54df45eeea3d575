/*
 * Builds the dialog font from the shared UI constants and derives the large value font from it.
 * The value font takes the largest pixel size whose line height fits the cell, then a horizontal
 * stretch that brings its average character width to the target. The test main calls
 * installFontSubstitutions before any window is built, so the dialog family can resolve to an
 * installed face.
 */
#include "monitor/qt/monitor_fonts.h"

#include <QFontMetrics>
#include <QString>
#include <QStringList>
#include <cmath>

#include "monitor/core/monitor_ui.h"

namespace fanbench::monitor {

namespace {
const QString kDialogFamily =
    QString::fromUtf8(ui::kDialogFont.data(), static_cast<qsizetype>(ui::kDialogFont.size()));
constexpr int kValueCellHeight = ui::kValueFontHeight;
constexpr int kValueAverageWidth = ui::kValueFontWidth;
}  // namespace

void installFontSubstitutions() {
    QFont::insertSubstitutions(
        kDialogFamily, {QStringLiteral("MS PGothic"), QStringLiteral("IPAPGothic"),
                        QStringLiteral("IPA Pゴシック"), QStringLiteral("VL PGothic"),
                        QStringLiteral("Noto Sans CJK JP"), QStringLiteral("TakaoPGothic")});
}

QFont dialogFont() {
    QFont font(kDialogFamily);
    font.setPointSize(ui::kDialogFontPoints);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

QFont valueFont(const QFont& dialog) {
    QFont font(dialog);
    // A positive height asks for the cell height: find the pixel size whose line is 25.
    int pixelSize = kValueCellHeight;
    // Walks down from the cell height until the line height fits: if size 25 gives a 29-pixel line
    // and 22 gives 25, the loop stops at 22. It never tries below 5; if nothing fits, 5 is used.
    for (int candidate = kValueCellHeight; candidate > 4; --candidate) {
        font.setPixelSize(candidate);
        pixelSize = candidate;
        if (QFontMetrics(font).height() <= kValueCellHeight) break;
    }
    font.setPixelSize(pixelSize);
    const int natural = QFontMetrics(font).averageCharWidth();
    // Stretch is a percentage: with a target of 10 and a natural average width of 12, lround(1000
    // / 12) gives 83. A zero width leaves the stretch at its default instead of dividing by it.
    if (natural > 0) {
        font.setStretch(static_cast<int>(std::lround(100.0 * kValueAverageWidth / natural)));
    }
    return font;
}

}  // namespace fanbench::monitor
