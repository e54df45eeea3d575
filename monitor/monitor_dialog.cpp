/*
 * Runs the main window for a serial fan monitor. Bytes come from a receive worker thread and go
 * through the frame assembler into the report consumer. The consumer posts each display update
 * through the mailbox and a queued call, so it reaches showReport on the window thread. A
 * connection counter in the shared state marks every update, and stopConnection bumps it so
 * updates from a closed connection are dropped. A single-shot watchdog is re-armed by every shown
 * report and clears the values when reports stop.
 */
#include "monitor/monitor_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTime>

#include "monitor/app_icon.h"
#include "monitor/com_port_dialog.h"
#include "monitor/dialog_widgets.h"
#include "monitor/monitor_fonts.h"
#include "monitor/profile_file.h"
#include "monitor/setting_dialog.h"
#include "seriallink/debug_trace.h"

namespace fanbench::monitor {

namespace {

constexpr std::size_t kReadChunk = 16;
constexpr auto kStopBound = std::chrono::milliseconds(1000);
const std::string kSection = "Setting";
const std::string kKey = "IgnoreRotation";

LocalTime localTimeNow() {
    const QTime now = QTime::currentTime();
    return {now.hour(), now.minute(), now.second()};
}

}  // namespace

QString settingsPathBesideExecutable() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Rotalyx.ini");
}

// Members initialise in declaration order, so state_ and mailbox_ exist before consumer_ takes
// references to them, and consumer_ exists before assembler_ is given it.
MonitorDialog::MonitorDialog(QString settingsPath, QWidget* parent)
    : QDialog(parent),
      settingsPath_(std::move(settingsPath)),
      consumer_(state_.ignoreRotation, state_.connection, localTimeNow,
                [this](DisplayUpdate update) {
                    // Runs on the receive thread: hand a copy to the window, never wait
                    // for it. One wake-up at a time; it shows whatever is newest then.
                    if (!mailbox_.put(std::move(update))) return;
                    // The queued call runs the lambda later on the thread that owns this dialog,
                    // not on the receive thread that called put.
                    QMetaObject::invokeMethod(
                        this,
                        [this] {
                            // take returns the newest update present at that moment, so several
                            // puts between wake-ups are painted once.
                            if (auto newest = mailbox_.take()) showReport(*newest);
                        },
                        Qt::QueuedConnection);
                }),
      assembler_(protocol::CapacityRule::WrapAt256, consumer_) {
    DialogBuilder b(this, QStringLiteral("Rotalyx"), 173, 184);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    b.group(QStringLiteral("FAN Status"), 4, 4, 109, 90);
    b.label(QStringLiteral("FAN type"), 12, 23, 29, 8);
    fanTypeDisplay_ = b.display(1002, Qt::AlignRight, 47, 18, 45, 18);
    b.label(QStringLiteral("Pin"), 95, 26, 10, 8);
    b.label(QStringLiteral("PWM duty"), 12, 47, 30, 8);
    dutyDisplay_ = b.display(1001, Qt::AlignRight, 47, 42, 45, 18);
    b.label(QStringLiteral("%"), 95, 50, 8, 8);
    b.label(QStringLiteral("Speed"), 12, 71, 19, 8);
    speedDisplay_ = b.display(1000, Qt::AlignRight, 47, 66, 45, 18);
    b.label(QStringLiteral("rpm"), 95, 74, 12, 8);
    connectButton_ = b.button(1007, QStringLiteral("Connect"), 118, 14, 50, 14);
    QPushButton* exitButton = b.button(1006, QStringLiteral("Exit"), 118, 73, 50, 14);
    b.group(QStringLiteral("Setting"), 4, 105, 165, 55);
    b.label(QStringLiteral("Fan type"), 12, 123, 27, 8);
    fanTypeList_ =
        b.dropDown(1004, {QStringLiteral("3Pin"), QStringLiteral("4Pin")}, 12, 136, 40, 61);
    b.label(QStringLiteral("PWM duty"), 64, 123, 30, 8);
    QStringList duties;
    // Builds 21 entries, 0% to 100% in steps of 5. The index is what onSend transmits, so index 10
    // means 50%.
    for (int i = 0; i <= 20; ++i) duties << QStringLiteral("%1%").arg(i * 5);
    dutyList_ = b.dropDown(1003, duties, 64, 136, 40, 248);
    QPushButton* sendButton = b.button(1005, QStringLiteral("Send"), 118, 136, 40, 14);
    QPushButton* settingButton = b.button(1010, QStringLiteral("Setting"), 118, 44, 50, 14);
    statusLine_ = b.display(1012, Qt::AlignLeft, 4, 170, 165, 10);

    // Chains the tab order from Connect through Exit, the two lists, Send and Setting.
    setTabOrder(connectButton_, exitButton);
    setTabOrder(exitButton, fanTypeList_);
    setTabOrder(fanTypeList_, dutyList_);
    setTabOrder(dutyList_, sendButton);
    setTabOrder(sendButton, settingButton);

    connect(connectButton_, &QPushButton::clicked, this, &MonitorDialog::onConnect);
    connect(exitButton, &QPushButton::clicked, this, &MonitorDialog::onExit);
    connect(sendButton, &QPushButton::clicked, this, &MonitorDialog::onSend);
    connect(settingButton, &QPushButton::clicked, this, &MonitorDialog::onSetting);
    watchdog_.setSingleShot(true);
    connect(&watchdog_, &QTimer::timeout, this, &MonitorDialog::onWatchdog);
    // Installed on the whole application so that key presses aimed at any child widget pass
    // through eventFilter first.
    qApp->installEventFilter(this);

    // Initialisation, in the original order.
    setWindowIcon(appIcon());
    // Both selections start at index 0 and the lists are set from them before the stored setting
    // is read.
    dutySelection_ = 0;
    fanTypeSelection_ = 0;
    valueFont_ = valueFont(font());
    for (QLabel* display : {speedDisplay_, dutyDisplay_, fanTypeDisplay_})
        display->setFont(valueFont_);
    fanTypeList_->setCurrentIndex(fanTypeSelection_);
    dutyList_->setCurrentIndex(dutySelection_);
    loadSettings();
    connectButton_->setFocus();
}

// The filter is removed and the worker is stopped in the body, which runs before any member is
// destroyed. The receive thread has therefore ended before the assembler, consumer and mailbox it
// uses are torn down.
MonitorDialog::~MonitorDialog() {
    qApp->removeEventFilter(this);
    watchdog_.stop();
    stopConnection();
}

// Because the filter sees events for every object, the window() check limits it to this dialog's
// widgets. Message boxes and the port dialog keep their Enter and Escape keys. Filtering
// ShortcutOverride as well stops those keys from triggering shortcuts.
bool MonitorDialog::eventFilter(QObject* watched, QEvent* event) {
    // Enter and Escape go nowhere in this window: no button press, no closing.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        auto* widget = qobject_cast<QWidget*>(watched);
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool filtered =
            key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
        if (filtered && widget != nullptr && widget->window() == this) return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Blocks in a modal box and returns true only for Yes. Any other way out of the box counts as No.
bool MonitorDialog::ask(const QString& question) {
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), question,
                    QMessageBox::Yes | QMessageBox::No, this);
    return box.exec() == QMessageBox::Yes;
}

void MonitorDialog::transferSelections() {
    dutySelection_ = dutyList_->currentIndex();
    fanTypeSelection_ = fanTypeList_->currentIndex();
}

void MonitorDialog::restartWatchdog() {
    watchdog_.stop();
    watchdog_.start(kWatchdogMs);
}

// The worker is stopped, waiting up to one second, and destroyed before the port closes, so its
// thread is not reading a closed port. The counter bump makes every update still in the mailbox or
// queued carry an old number.
void MonitorDialog::stopConnection() {
    if (worker_) {
        worker_->stop(kStopBound);
        worker_.reset();
    }
    port_.close();
    // Reports of the closed connection that are still queued must not show.
    state_.connection.fetch_add(1, std::memory_order_acq_rel);
}

// Toggles the connection. When connected, it asks for confirmation, stops the connection and
// clears the displays. Otherwise it runs the port dialog and opens the chosen port.
void MonitorDialog::onConnect() {
    if (isConnected()) {
        if (!ask(QStringLiteral("ポートを閉じますか？"))) return;
        stopConnection();
        watchdog_.stop();
        connectButton_->setText(QStringLiteral("Connect"));
        setWindowTitle(QStringLiteral("Rotalyx"));
        for (QLabel* field : {fanTypeDisplay_, dutyDisplay_, speedDisplay_, statusLine_})
            field->clear();
        return;
    }

    ComPortDialog dialog(this);
    // The stored port number is 1-based and the dialog's selection is 0-based, so COM3 becomes
    // selection 2 and back again.
    dialog.portSelection = state_.portNumber - 1;
    dialog.baudSelection = state_.baudIndex;
    if (dialog.exec() != QDialog::Accepted) return;
    state_.portNumber = dialog.portSelection + 1;
    state_.baudIndex = dialog.baudSelection;
    const int baud =
        static_cast<int>(kBaudRateTable.at(static_cast<std::size_t>(state_.baudIndex)));
    debugTrace("Port Open COM:%d Baud:%d\r\n", state_.portNumber, baud);
    if (!port_.open(state_.portNumber, baud, seriallink::PortSharing::Exclusive)) {
        QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(),
                        QStringLiteral("A port does not open."), QMessageBox::Ok, this);
        box.exec();
        return;
    }
    // The worker reads in 16-byte chunks and feeds the assembler. Losing the device only writes a
    // trace line, so the window stays in its connected state.
    worker_ = std::make_unique<seriallink::ReceiveWorker>(port_, kReadChunk, assembler_,
                                                          [] { debugTrace("Device lost\r\n"); });
    worker_->start();
    // Arming the watchdog at connect time means a device that never reports shows "No Receive."
    // after kWatchdogMs.
    restartWatchdog();
    connectButton_->setText(QStringLiteral("Disconnect"));
    setWindowTitle(QStringLiteral("Rotalyx COM%1").arg(state_.portNumber));
}

void MonitorDialog::showReport(const DisplayUpdate& update) {
    // Drops updates whose connection number is not the current one, and anything that arrives
    // after the port closed.
    if (update.connection != state_.connection.load(std::memory_order_acquire) || !isConnected()) {
        return;
    }
    fanTypeDisplay_->setText(QString::fromStdString(update.fanType));
    dutyDisplay_->setText(QString::fromStdString(update.duty));
    speedDisplay_->setText(QString::fromStdString(update.speed));
    statusLine_->setText(QString::fromStdString(update.status));
    // Each shown report pushes the timeout another kWatchdogMs into the future.
    restartWatchdog();
}

void MonitorDialog::onWatchdog() {
    debugTrace("Receive Timeout\r\n");
    watchdog_.stop();
    // Only the three value fields are cleared; the status line is then reused for the timeout
    // message.
    for (QLabel* display : {fanTypeDisplay_, dutyDisplay_, speedDisplay_}) display->clear();
    statusLine_->setText(QStringLiteral("No Receive."));
}

// Sends nothing unless a port is open.
void MonitorDialog::onSend() {
    if (!isConnected()) return;
    transferSelections();
    // The fan type index is shifted to 1-based, so 3Pin gives 1 and 4Pin gives 2. The duty byte is
    // the list index with bit 7 set, so 50% (index 10) becomes 0x8A.
    const std::uint8_t command[2] = {
        protocol::fanTypeCommand(static_cast<std::uint8_t>(fanTypeSelection_ + 1)),
        static_cast<std::uint8_t>(dutySelection_ | 0x80)};
    debugTrace("Pin:%02X Duty:%02X\r\n", command[0], command[1]);
    port_.write(command);
}

// The dialog starts from the current value. The value is stored and written to the file only when
// the dialog is accepted.
void MonitorDialog::onSetting() {
    SettingDialog dialog(this);
    dialog.checkState = state_.ignoreRotation.load();
    if (dialog.exec() != QDialog::Accepted) return;
    state_.ignoreRotation.store(dialog.checkState);
    saveSettings();
}

void MonitorDialog::loadSettings() {
    // A missing key or file yields the default 1.
    state_.ignoreRotation.store(readProfileInt(settingsPath_.toStdString(), kSection, kKey, 1));
}

void MonitorDialog::saveSettings() {
    // A failed write is not reported; the value in memory stays as set.
    writeProfileString(settingsPath_.toStdString(), kSection, kKey,
                       std::to_string(state_.ignoreRotation.load()));
}

// The Exit button path asks first, tears down any connection, saves, copies the list selections
// and then closes the dialog with accept.
void MonitorDialog::onExit() {
    if (!ask(QStringLiteral("終了しますか？"))) return;
    if (isConnected()) {
        watchdog_.stop();
        stopConnection();
    }
    saveSettings();
    transferSelections();
    accept();
}

// The title-bar path asks the same question. Ignoring the event keeps the window open, with the
// connection and settings untouched.
void MonitorDialog::closeEvent(QCloseEvent* event) {
    if (!ask(QStringLiteral("終了しますか？"))) {
        event->ignore();
        return;
    }
    if (isConnected()) {
        watchdog_.stop();
        stopConnection();
    }
    saveSettings();
    QDialog::closeEvent(event);
}

}  // namespace fanbench::monitor
