/*
 * Paints the trend chart that the core lays out, and hosts it in a top-level window that repaints
 * once a second while visible. TrendWindow holds the session by const reference and reads its
 * trend on every layout through chart(), so the session must outlive the window. The one layout
 * feeds three outputs: the screen paint, the core's SVG text and a PNG grabbed from the widget.
 * Both files go through userfile::replaceContents. The context menu toggles the whole-session flag
 * passed to the layout and offers both saves.
 */
#include "monitor/qt/trend_window.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "monitor/core/monitor_menus.h"
#include "monitor/core/monitor_ui.h"
#include "monitor/qt/dialog_widgets.h"
#include "userfile/user_file.h"

namespace fanbench::monitor {

namespace {

QColor colour(const char* hex) {
    return QColor(QString::fromLatin1(hex));
}

// drawText places text by its baseline. Right alignment shifts x left by the full advance and
// centring by half of it; dy then moves the baseline.
void drawLabel(QPainter& p, const ChartLabel& label, double dy) {
    const QFontMetricsF metrics(p.font());
    const QString text = fromUtf8(label.text);
    double x = label.at.x;
    if (label.align == ChartLabel::Align::Right) x -= metrics.horizontalAdvance(text);
    if (label.align == ChartLabel::Align::Centre) x -= metrics.horizontalAdvance(text) / 2;
    p.drawText(QPointF(x, label.at.y + dy), text);
}

}  // namespace

void paintTrend(QPainter& p, const TrendChart& c) {
    // All coordinates come straight from the chart in widget pixels; nothing is scaled here.
    p.fillRect(QRectF(0, 0, c.width, c.height), Qt::white);
    const QRectF plot(QPointF(c.plotLeft, c.plotTop), QPointF(c.plotRight, c.plotBottom));
    p.setPen(QPen(QColor(0xdd, 0xdd, 0xdd), 1));
    for (const double y : c.rpmGrid) p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    p.setPen(QPen(QColor(0xcc, 0xcc, 0xcc), 1));
    for (const double x : c.dutyMarks)
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(plot);
    // Tick labels are centred on their value; the time labels hang below the axis.
    const double middle = QFontMetricsF(p.font()).ascent() / 2 - 1;
    for (const ChartLabel& l : c.rpmTicks) drawLabel(p, l, middle);
    for (const ChartLabel& l : c.dutyTicks) drawLabel(p, l, middle);
    for (const ChartLabel& l : c.timeTicks) drawLabel(p, l, 0);
    drawLabel(p, c.timeTitle, 0);
    // Each axis title takes its series' colour. The pen stays at the duty colour until the stroke
    // lambda sets its own.
    p.setPen(colour(kTrendRpmColour));
    drawLabel(p, c.rpmTitle, 0);
    p.setPen(colour(kTrendDutyColour));
    drawLabel(p, c.dutyTitle, 0);

    // save and restore keep the clip and antialiasing to the series, so a caller painting after
    // this gets its painter state back.
    p.save();
    p.setClipRect(plot);
    p.setRenderHint(QPainter::Antialiasing, true);
    auto stroke = [&p](const std::vector<std::vector<ChartPoint>>& lines, const char* hex) {
        p.setPen(QPen(colour(hex), 1));
        for (const std::vector<ChartPoint>& line : lines) {
            QPolygonF polygon;
            for (const ChartPoint& point : line) polygon << QPointF(point.x, point.y);
            // A single point would draw nothing as a polyline, so it shows as a small dot; an
            // empty line draws nothing.
            if (polygon.size() == 1) p.drawEllipse(polygon.front(), 1.5, 1.5);
            if (polygon.size() > 1) p.drawPolyline(polygon);
        }
    };
    // rpm is stroked after duty, so it lies on top where the two cross.
    stroke(c.dutyLines, kTrendDutyColour);
    stroke(c.rpmLines, kTrendRpmColour);
    p.restore();
}

TrendWindow::TrendWindow(const MonitorSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window), session_(session) {
    // Closing hides the window instead of deleting it, so the same window can be shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(fromUtf8(ui::kTrendTitle));
    setMinimumSize(420, 260);
    resize(720, 400);
    // Redraws once a second while shown, for the new samples and the moving time axis:
    // on a 10-minute axis a second is about a pixel.
    connect(&refresh_, &QTimer::timeout, this, &TrendWindow::refresh);
    // The timer runs even while the window is hidden; refresh then skips the update.
    refresh_.start(1000);
}

void TrendWindow::refresh() {
    if (isVisible()) update();
}

void TrendWindow::setWholeSession(bool whole) {
    wholeSession_ = whole;
    update();
}

TrendChart TrendWindow::chart() const {
    // Laid out afresh from the current width and height on every call, so painting, the SVG export
    // and a resize all see the same geometry.
    return layoutTrend(session_.trend(), session_.sessionSeconds(), wholeSession_, width(),
                       height());
}

void TrendWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintTrend(painter, chart());
}

Outcome TrendWindow::saveSvg(const QString& path) const {
    // The same SVG as every face writes, replaced whole or not at all.
    return userfile::replaceContents(path.toStdString(),
                                     trendSvg(chart(), std::string(ui::kTrendTitle)));
}

Outcome TrendWindow::savePng(const QString& path) {
    // Encoded in memory, then put in place like every file we write: an existing picture
    // is replaced whole or not at all.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // grab renders the widget through its paintEvent, so the PNG has the window's current size, as
    // the test checks.
    if (!grab().save(&buffer, "PNG"))
        return Failure{"encode", path.toStdString(), "the picture could not be made a PNG", {}};
    return userfile::replaceContents(
        path.toStdString(), std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())));
}

void TrendWindow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    for (const MenuItem& item : trendWindowMenu(wholeSession_)) {
        // Items with empty text stand for separators.
        if (item.text.empty()) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(fromUtf8(item.text));
        // Only the whole-session item is checkable; its tick comes from the flag the menu was
        // built with.
        action->setCheckable(item.command == MenuCommand::WholeSession);
        action->setChecked(item.checked);
        // The command is captured by value because the item list is a temporary that is gone once
        // the loop ends, before exec runs.
        connect(action, &QAction::triggered, this, [this, command = item.command] {
            if (command == MenuCommand::WholeSession) setWholeSession(!wholeSession_);
            if (command == MenuCommand::SaveSvg) askAndSave(true);
            if (command == MenuCommand::SavePng) askAndSave(false);
        });
    }
    // exec blocks until the menu closes; the menu and its actions are destroyed when this method
    // returns.
    menu.exec(event->globalPos());
}

void TrendWindow::askAndSave(bool svg) {
    const std::string_view title = svg ? ui::kMenuSaveSvg : ui::kMenuSavePng;
    const QString path = QFileDialog::getSaveFileName(
        this, fromUtf8(title), svg ? QStringLiteral("trend.svg") : QStringLiteral("trend.png"),
        svg ? QStringLiteral("SVG (*.svg)") : QStringLiteral("PNG (*.png)"));
    // An empty path means the file dialog was cancelled, so nothing is written.
    if (path.isEmpty()) return;
    // A failed save shows the Failure's sentence in a warning titled like the window; success
    // shows nothing.
    if (const Outcome saved = svg ? saveSvg(path) : savePng(path); !saved)
        QMessageBox::warning(this, windowTitle(), fromUtf8(saved.failure().sentence()));
}

}  // namespace fanbench::monitor
