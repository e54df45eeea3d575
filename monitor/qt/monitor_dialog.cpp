/*
 * Implements the Qt view of the main window. The widgets are built from the layout table, and each
 * button, timer and menu action is forwarded to session_. session_ calls back into the dialog to
 * ask, warn, pick a port or setting, update texts and run the two timers. The receive thread calls
 * wakeFromReceiveThread, which queues session_.receiveWoke onto the window thread.
 */
#include "monitor/qt/monitor_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>

#include "monitor/core/monitor_menus.h"
#include "monitor/qt/app_icon.h"
#include "monitor/qt/com_port_dialog.h"
#include "monitor/qt/dialog_widgets.h"
#include "monitor/qt/monitor_fonts.h"
#include "monitor/qt/setting_dialog.h"
#include "monitor/qt/trend_window.h"

namespace fanbench::monitor {

MonitorDialog::MonitorDialog(std::filesystem::path settingsFile, SessionPeriods periods,
                             QWidget* parent)
    : QDialog(parent), session_(*this, std::move(settingsFile), {}, periods) {
    buildDialog(this, ui::kMonitorDialog);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    fanTypeDisplay_ = control<QLabel>(this, ui::kFanTypeDisplay);
    dutyDisplay_ = control<QLabel>(this, ui::kDutyDisplay);
    speedDisplay_ = control<QLabel>(this, ui::kSpeedDisplay);
    statusLine_ = control<QLabel>(this, ui::kStatusLine);
    fanTypeList_ = control<QComboBox>(this, ui::kFanTypeList);
    dutyList_ = control<QComboBox>(this, ui::kDutyList);
    connectButton_ = control<QPushButton>(this, ui::kConnectButton);

    // The whole status line stays readable (its last bytes are the tach digits): where
    // the font needs more room than the template gives, the line and the window grow.
    const int missing = statusLine_->fontMetrics().horizontalAdvance(fromUtf8(ui::kWidestStatus)) +
                        2 * statusLine_->frameWidth() + 2 - statusLine_->width();
    if (missing > 0) {
        statusLine_->resize(statusLine_->width() + missing, statusLine_->height());
        setFixedSize(width() + missing, height());
    }

    connect(connectButton_, &QPushButton::clicked, this, [this] { session_.connectClicked(); });
    connect(control<QPushButton>(this, ui::kExitButton), &QPushButton::clicked, this,
            &MonitorDialog::onExit);
    connect(control<QPushButton>(this, ui::kSendButton), &QPushButton::clicked, this,
            &MonitorDialog::onSend);
    connect(control<QPushButton>(this, ui::kSettingButton), &QPushButton::clicked, this,
            [this] { session_.settingClicked(); });
    // Single-shot: the timer fires once per start, and the session decides whether to arm it
    // again.
    watchdog_.setSingleShot(true);
    connect(&watchdog_, &QTimer::timeout, this, [this] { session_.watchdogExpired(); });
    connect(&retry_, &QTimer::timeout, this, [this] { session_.retryTimerFired(); });
    qApp->installEventFilter(this);

    // Initialisation: icon, both selections 0, the value font, then the setting.
    setWindowIcon(appIcon());
    valueFont_ = valueFont(font());
    for (QLabel* display : {speedDisplay_, dutyDisplay_, fanTypeDisplay_})
        display->setFont(valueFont_);
    // Both lists start at index 0 before the session loads the stored setting.
    fanTypeList_->setCurrentIndex(0);
    dutyList_->setCurrentIndex(0);
    session_.loadSettings();
    connectButton_->setFocus();
}

MonitorDialog::~MonitorDialog() {
    qApp->removeEventFilter(this);
    watchdog_.stop();
    retry_.stop();
    // Deleted here, while session_ still exists. As a child widget it would otherwise be destroyed
    // by QObject's destructor, after session_ is already gone.
    delete trend_;  // it reads the session's trend
}

// The menu is rebuilt on every call from the current logging state and log path. WA_DeleteOnClose
// frees it once it closes, so each popup leaks nothing.
QMenu* MonitorDialog::contextMenu() {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const MenuItem& item : mainWindowMenu(session_.isLogging(), session_.logPath())) {
        QAction* action = menu->addAction(fromUtf8(item.text));
        action->setEnabled(item.enabled);
        connect(action, &QAction::triggered, this,
                [this, command = item.command] { session_.menuChosen(command); });
    }
    return menu;
}

void MonitorDialog::contextMenuEvent(QContextMenuEvent* event) {
    contextMenu()->popup(event->globalPos());
}

std::optional<std::string> MonitorDialog::chooseLogPath() {
    const QString path = QFileDialog::getSaveFileName(
        this, fromUtf8(ui::kMenuStartLog), QString(),
        QStringLiteral("Logs (*.tsv *.log *.txt);;All files (*)"), nullptr,
        QFileDialog::DontConfirmOverwrite);  // a log is appended to, never replaced
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

void MonitorDialog::showTrend() {
    // The dialog's own window: the dialog runs modal (exec()), which blocks input to every
    // top-level window that is not its own, and the trend's menu must open.
    if (!trend_) trend_ = new TrendWindow(session_, this);
    trend_->show();
    trend_->raise();
    trend_->activateWindow();
}

bool MonitorDialog::eventFilter(QObject* watched, QEvent* event) {
    // ui::takesEnterAndEscape: in this window Enter and Escape go nowhere.
    if (!ui::takesEnterAndEscape(ui::kMonitorDialog) &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto* widget = qobject_cast<QWidget*>(watched);
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool filtered =
            key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
        if (filtered && widget != nullptr && widget->window() == this) return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool MonitorDialog::ask(std::string_view question) {
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), fromUtf8(question),
                    QMessageBox::Yes | QMessageBox::No, this);
    return box.exec() == QMessageBox::Yes;
}

void MonitorDialog::warn(std::string_view message) {
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), fromUtf8(message),
                    QMessageBox::Ok, this);
    box.exec();
}

// Each call builds a fresh port dialog and returns its result.
std::optional<PortChoice> MonitorDialog::choosePort(PortChoice current,
                                                    std::span<const std::string> portItems) {
    ComPortDialog dialog(this);
    return dialog.choose(current, portItems);
}

// Each call builds a fresh setting dialog and returns its result.
std::optional<int> MonitorDialog::chooseSetting(int current) {
    SettingDialog dialog(this);
    return dialog.choose(current);
}

void MonitorDialog::showConnection(std::string_view title, std::string_view connectCaption) {
    connectButton_->setText(fromUtf8(connectCaption));
    setWindowTitle(fromUtf8(title));
}

void MonitorDialog::showDisplays(const DisplayTexts& texts) {
    fanTypeDisplay_->setText(fromUtf8(texts.fanType));
    dutyDisplay_->setText(fromUtf8(texts.duty));
    speedDisplay_->setText(fromUtf8(texts.speed));
    statusLine_->setText(fromUtf8(texts.status));
    // A reason may be longer than the line: the whole of it on hovering.
    const bool cut = statusLine_->fontMetrics().horizontalAdvance(statusLine_->text()) >
                     statusLine_->contentsRect().width();
    // The tooltip is cleared when the text fits, so an earlier long reason does not linger on
    // hover.
    statusLine_->setToolTip(cut ? statusLine_->text() : QString());
}

void MonitorDialog::showStallAlarm(bool on) {
    QPalette palette = speedDisplay_->palette();
    // When the alarm is on, the speed is drawn in red. When it is off, the application palette's
    // text colour is restored.
    palette.setColor(QPalette::WindowText,
                     on ? QColor(0xd0, 0, 0) : QApplication::palette().color(QPalette::WindowText));
    speedDisplay_->setPalette(palette);
    // Beeps on every call that turns the alarm on, even if it was already on.
    if (on) QApplication::beep();
}

void MonitorDialog::startWatchdog(std::chrono::milliseconds period) {
    watchdog_.start(period);
}

void MonitorDialog::stopWatchdog() {
    watchdog_.stop();
}

void MonitorDialog::startRetryTimer(std::chrono::milliseconds period) {
    retry_.start(period);
}

void MonitorDialog::stopRetryTimer() {
    retry_.stop();
}

// Called on the receive thread. The queued call defers receiveWoke to the thread that owns this
// dialog.
void MonitorDialog::wakeFromReceiveThread() {
    QMetaObject::invokeMethod(
        this, [this] { session_.receiveWoke(); }, Qt::QueuedConnection);
}

void MonitorDialog::onSend() {
    // The raw list indexes are passed as they are; the session turns them into a command.
    session_.sendClicked(fanTypeList_->currentIndex(), dutyList_->currentIndex());
}

void MonitorDialog::onExit() {
    // The session decides whether to exit. Returning early keeps the window open.
    if (!session_.exitRequested()) return;
    accept();
}

void MonitorDialog::closeEvent(QCloseEvent* event) {
    // A close request the session refuses is ignored, so the window stays.
    if (!session_.exitRequested()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

}  // namespace fanbench::monitor
