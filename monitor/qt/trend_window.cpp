#include "monitor/qt/trend_window.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>

#include "curve/axis_step.h"
#include "monitor/core/monitor_ui.h"
#include "monitor/qt/dialog_widgets.h"

namespace fanbench::monitor {

namespace {

constexpr double kRecentSeconds = 600;  // "the last 10 minutes"
const QColor kRpmColour(0x1f, 0x77, 0xb4);
const QColor kDutyColour(0xff, 0x7f, 0x0e);

QString clockText(double seconds) {
    const long total = std::lround(std::max(0.0, seconds));
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

void paintTrend(QPainter& p, const QRectF& area, const TrendModel& model, double nowSeconds,
                bool wholeSession) {
    p.fillRect(area, Qt::white);
    const QRectF plot = area.adjusted(64, 24, -56, -40);
    // From the first report, or the last 10 minutes of a longer session.
    const double first = model.empty() ? nowSeconds : std::min(model.firstSeconds(), nowSeconds);
    const double from = wholeSession ? first : std::max(first, nowSeconds - kRecentSeconds);
    const double span = std::max(1.0, nowSeconds - from);
    std::vector<TrendSample> samples = model.since(from);

    std::uint64_t highest = 0;
    for (const TrendSample& s : samples) highest = std::max(highest, s.rpm);
    // At least 0..500 rpm, so a stopped fan still gets a readable scale.
    const double rpmRange = std::max<double>(500, static_cast<double>(highest));
    const double rpmStep = curve::niceStep(rpmRange);
    const double rpmTop = std::ceil(rpmRange / rpmStep) * rpmStep;
    auto x = [&](double t) { return plot.left() + (t - from) / span * plot.width(); };
    auto yRpm = [&](double rpm) { return plot.bottom() - rpm / rpmTop * plot.height(); };
    auto yDuty = [&](double duty) { return plot.bottom() - duty / 100.0 * plot.height(); };

    // Grid, axes and their labels: rpm on the left, duty on the right, session time below.
    p.setPen(QPen(QColor(0xdd, 0xdd, 0xdd), 1));
    for (double r = 0; r <= rpmTop + rpmStep / 2; r += rpmStep)
        p.drawLine(QPointF(plot.left(), yRpm(r)), QPointF(plot.right(), yRpm(r)));
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(plot);
    const QFontMetricsF metrics(p.font());
    for (double r = 0; r <= rpmTop + rpmStep / 2; r += rpmStep) {
        const QString label = QString::number(static_cast<long long>(r));
        p.drawText(QPointF(plot.left() - 6 - metrics.horizontalAdvance(label),
                           yRpm(r) + metrics.ascent() / 2 - 1),
                   label);
    }
    for (int d = 0; d <= 100; d += 25) {
        p.drawText(QPointF(plot.right() + 6, yDuty(d) + metrics.ascent() / 2 - 1),
                   QStringLiteral("%1 %").arg(d));
    }
    const double timeStep = curve::niceStep(span);
    for (double t = std::ceil(from / timeStep) * timeStep; t <= nowSeconds; t += timeStep) {
        const QString label = clockText(t);
        p.drawText(QPointF(x(t) - metrics.horizontalAdvance(label) / 2,
                           plot.bottom() + metrics.height() + 2),
                   label);
    }
    p.setPen(kRpmColour);
    p.drawText(QPointF(plot.left(), plot.top() - 8), QStringLiteral("rpm"));
    p.setPen(kDutyColour);
    const QString dutyLabel = QStringLiteral("duty %");
    p.drawText(QPointF(plot.right() - metrics.horizontalAdvance(dutyLabel), plot.top() - 8),
               dutyLabel);

    p.save();
    p.setClipRect(plot);
    // Where the duty changed: a thin vertical mark, at most one every 3 pixels (a long
    // sweep at the line's rate would otherwise draw hundreds on top of each other).
    p.setPen(QPen(QColor(0xcc, 0xcc, 0xcc), 1));
    double lastMark = -1e9;
    for (const double t : model.dutyChanges(from)) {
        const double mark = std::round(x(t)) + 0.5;
        if (mark - lastMark < 3) continue;
        p.drawLine(QPointF(mark, plot.top()), QPointF(mark, plot.bottom()));
        lastMark = mark;
    }

    // Lines, broken at every gap; beyond two samples a pixel, every k-th sample is enough.
    const auto perPixel = static_cast<double>(samples.size()) / std::max(1.0, 2 * plot.width());
    const std::size_t stride = std::max<std::size_t>(1, static_cast<std::size_t>(perPixel));
    p.setRenderHint(QPainter::Antialiasing, true);
    auto drawSeries = [&](const QColor& colour, bool steps, auto valueY) {
        p.setPen(QPen(colour, 1));
        QPolygonF line;
        auto flush = [&] {
            if (line.size() == 1) p.drawEllipse(line.front(), 1.5, 1.5);
            if (line.size() > 1) p.drawPolyline(line);
            line.clear();
        };
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const TrendSample& s = samples[i];
            if (s.afterGap && i > 0)
                flush();
            else if (i % stride != 0 && i + 1 != samples.size() &&
                     !(i + 1 < samples.size() && samples[i + 1].afterGap))
                continue;
            const QPointF point(x(s.seconds), valueY(s));
            if (steps && !line.isEmpty()) line << QPointF(point.x(), line.back().y());
            line << point;
        }
        flush();
    };
    drawSeries(kDutyColour, true, [&](const TrendSample& s) { return yDuty(s.dutyPercent); });
    drawSeries(kRpmColour, false,
               [&](const TrendSample& s) { return yRpm(static_cast<double>(s.rpm)); });
    p.restore();
}

TrendWindow::TrendWindow(const MonitorSession& session, QWidget* parent)
    : QWidget(parent, Qt::Window), session_(session) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(fromUtf8(ui::kTrendTitle));
    setMinimumSize(420, 260);
    resize(720, 400);
    // Redraws once a second while shown, for the new samples and the moving time axis:
    // on a 10-minute axis a second is about a pixel.
    connect(&refresh_, &QTimer::timeout, this, &TrendWindow::refresh);
    refresh_.start(1000);
}

void TrendWindow::refresh() {
    if (isVisible()) update();
}

void TrendWindow::setWholeSession(bool whole) {
    wholeSession_ = whole;
    update();
}

void TrendWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintTrend(painter, rect(), session_.trend(), session_.sessionSeconds(), wholeSession_);
}

bool TrendWindow::saveSvg(const QString& path) const {
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(size());
    svg.setViewBox(QRect(QPoint(0, 0), size()));
    svg.setTitle(fromUtf8(ui::kTrendTitle));
    QPainter painter;
    if (!painter.begin(&svg)) return false;
    paintTrend(painter, QRectF(QPointF(0, 0), QSizeF(size())), session_.trend(),
               session_.sessionSeconds(), wholeSession_);
    return painter.end();
}

bool TrendWindow::savePng(const QString& path) {
    return grab().save(path, "PNG");
}

void TrendWindow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    QAction* whole = menu.addAction(fromUtf8(ui::kMenuWholeSession));
    whole->setCheckable(true);
    whole->setChecked(wholeSession_);
    connect(whole, &QAction::toggled, this, &TrendWindow::setWholeSession);
    menu.addSeparator();
    menu.addAction(fromUtf8(ui::kMenuSaveSvg), this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, fromUtf8(ui::kMenuSaveSvg),
                                                          QStringLiteral("trend.svg"),
                                                          QStringLiteral("SVG (*.svg)"));
        if (!path.isEmpty() && !saveSvg(path))
            QMessageBox::warning(this, windowTitle(), QStringLiteral("Cannot write %1.").arg(path));
    });
    menu.addAction(fromUtf8(ui::kMenuSavePng), this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, fromUtf8(ui::kMenuSavePng),
                                                          QStringLiteral("trend.png"),
                                                          QStringLiteral("PNG (*.png)"));
        if (!path.isEmpty() && !savePng(path))
            QMessageBox::warning(this, windowTitle(), QStringLiteral("Cannot write %1.").arg(path));
    });
    menu.exec(event->globalPos());
}

}  // namespace fanbench::monitor
