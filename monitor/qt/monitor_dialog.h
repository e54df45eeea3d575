#pragma once
// The Qt face of the monitor's main window: draws what the session says, asks the
// user, and forwards buttons, the watchdog timer and wake-ups to the session.

#include <QDialog>
#include <QFont>
#include <QPointer>
#include <QTimer>
#include <filesystem>

#include "monitor/core/monitor_session.h"
#include "monitor/core/monitor_view.h"
#include "monitor/core/settings_location.h"

class QComboBox;
class QContextMenuEvent;
class QMenu;
class QLabel;
class QPushButton;

namespace fanbench::monitor {

class MonitorDialog : public QDialog, private MonitorView {
    Q_OBJECT
  public:
    explicit MonitorDialog(std::filesystem::path settingsFile = settingsPath(),
                           SessionPeriods periods = {}, QWidget* parent = nullptr);
    ~MonitorDialog() override;

    bool isConnected() const { return session_.isConnected(); }
    int ignoreRotation() const { return session_.ignoreRotation(); }
    const QTimer& watchdog() const { return watchdog_; }
    const QTimer& retryTimer() const { return retry_; }
    MonitorSession& session() { return session_; }

    // Opens the trend window (one per dialog), or raises it.
    void showTrend() override;
    // The window's context menu, built anew for each right click.
    QMenu* contextMenu();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // MonitorView
    bool ask(std::string_view question) override;
    void warn(std::string_view message) override;
    std::optional<PortChoice> choosePort(PortChoice current,
                                         std::span<const std::string> portItems) override;
    std::optional<int> chooseSetting(int current) override;
    std::optional<std::string> chooseLogPath() override;
    void showConnection(std::string_view title, std::string_view connectCaption) override;
    void showDisplays(const DisplayTexts& texts) override;
    void showStallAlarm(bool on) override;
    void startWatchdog(std::chrono::milliseconds period) override;
    void stopWatchdog() override;
    void startRetryTimer(std::chrono::milliseconds period) override;
    void stopRetryTimer() override;
    void wakeFromReceiveThread() override;

    void onExit();
    void onSend();

    QTimer watchdog_;
    QTimer retry_;
    QPointer<QWidget> trend_;
    QFont valueFont_;
    QLabel* fanTypeDisplay_;
    QLabel* dutyDisplay_;
    QLabel* speedDisplay_;
    QLabel* statusLine_;
    QComboBox* fanTypeList_;
    QComboBox* dutyList_;
    QPushButton* connectButton_;
    MonitorSession session_;  // last: it goes first, joining the receive thread
};

}  // namespace fanbench::monitor
