/*
 * Declares the main window that owns the serial port, the receive worker, the frame assembler and
 * report consumer, the update mailbox and the watchdog timer. It also declares the helper that
 * places the settings file beside the executable.
 */
#pragma once
// The main window: connection, live report display with watchdog, fan commands and
// the setting.

#include <QDialog>
#include <QFont>
#include <QTimer>
#include <memory>

#include "monitor/monitor_state.h"
#include "monitor/report_display.h"
#include "monitor/update_mailbox.h"
#include "protocol/frame_assembler.h"
#include "seriallink/receive_worker.h"
#include "seriallink/serial_port.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace fanbench::monitor {

// Milliseconds the window waits for a shown report before it clears the values and shows the
// timeout message.
inline constexpr int kWatchdogMs = 5000;

// "Rotalyx.ini" beside the running executable.
QString settingsPathBesideExecutable();

class MonitorDialog : public QDialog {
    Q_OBJECT
  public:
    explicit MonitorDialog(QString settingsPath = settingsPathBesideExecutable(),
                           QWidget* parent = nullptr);
    ~MonitorDialog() override;

    // Being connected means exactly that the port is open. There is no separate flag.
    bool isConnected() const { return port_.isOpen(); }
    int ignoreRotation() const { return state_.ignoreRotation.load(); }
    // Read-only access, so the timer's state can be inspected from outside without being changed.
    const QTimer& watchdog() const { return watchdog_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void onConnect();
    void onExit();
    void onSend();
    void onSetting();
    void onWatchdog();
    void showReport(const DisplayUpdate& update);
    void restartWatchdog();
    void stopConnection();
    void loadSettings();
    void saveSettings();
    bool ask(const QString& question);
    void transferSelections();

    QString settingsPath_;
    // Declaration order here is construction order: the consumer refers to state_ and mailbox_,
    // and the assembler refers to the consumer, so none of these may be moved above what it uses.
    MonitorState state_;
    seriallink::SerialPort port_;
    UpdateMailbox mailbox_;  // receive thread -> window; outlives the worker
    ReportConsumer consumer_;
    protocol::FrameAssembler assembler_;  // lives for the whole run, across connections
    // Null while disconnected; created on each successful connect and reset by stopConnection.
    std::unique_ptr<seriallink::ReceiveWorker> worker_;
    QTimer watchdog_;

    // These hold -1 only until the constructor sets both to 0.
    int dutySelection_ = -1;
    int fanTypeSelection_ = -1;
    QFont valueFont_;

    QLabel* fanTypeDisplay_;
    QLabel* dutyDisplay_;
    QLabel* speedDisplay_;
    QLabel* statusLine_;
    QComboBox* fanTypeList_;
    QComboBox* dutyList_;
    QPushButton* connectButton_;
};

}  // namespace fanbench::monitor
