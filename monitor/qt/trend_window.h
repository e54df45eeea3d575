#pragma once
// The trend window: measured rpm and reported duty of the session against time, live.

#include <QTimer>
#include <QWidget>

#include "monitor/core/monitor_session.h"

class QPainter;

namespace fanbench::monitor {

// Draws the trend into `area`: the last 10 minutes up to `nowSeconds`, or the whole
// session. Shared by the window and its SVG and PNG export.
void paintTrend(QPainter& painter, const QRectF& area, const TrendModel& model, double nowSeconds,
                bool wholeSession);

class TrendWindow : public QWidget {
    Q_OBJECT
  public:
    explicit TrendWindow(const MonitorSession& session, QWidget* parent = nullptr);

    bool wholeSession() const { return wholeSession_; }
    void setWholeSession(bool whole);
    bool saveSvg(const QString& path) const;
    bool savePng(const QString& path);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

  private:
    void refresh();

    const MonitorSession& session_;
    QTimer refresh_;
    bool wholeSession_ = false;
};

}  // namespace fanbench::monitor
