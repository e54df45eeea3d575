#pragma once
// The trend window: measured rpm and reported duty of the session against time, live.

#include <QTimer>
#include <QWidget>

#include "monitor/core/monitor_session.h"
#include "monitor/core/trend_chart.h"

class QPainter;

namespace fanbench::monitor {

// Strokes the chart the core laid out; the window and its PNG export.
void paintTrend(QPainter& painter, const TrendChart& chart);

class TrendWindow : public QWidget {
    Q_OBJECT
  public:
    explicit TrendWindow(const MonitorSession& session, QWidget* parent = nullptr);

    bool wholeSession() const { return wholeSession_; }
    void setWholeSession(bool whole);
    Outcome saveSvg(const QString& path) const;
    Outcome savePng(const QString& path);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void refresh();
    TrendChart chart() const;
    void askAndSave(bool svg);

    const MonitorSession& session_;
    QTimer refresh_;
    bool wholeSession_ = false;
};

}  // namespace fanbench::monitor
