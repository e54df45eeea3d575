// The monitor window driven as a user drives it, against a tester on a pseudo-terminal.

#include <sys/resource.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "modal_driver.h"
#include "monitor/qt/com_port_dialog.h"
#include "monitor/qt/dialog_widgets.h"
#include "monitor/qt/monitor_dialog.h"
#include "monitor/qt/monitor_fonts.h"
#include "monitor/qt/setting_dialog.h"
#include "monitor/qt/trend_window.h"
#include "pty_tester.h"

using namespace fanbench::monitor;
using fanbench::testsupport::Bytes;
using fanbench::testsupport::PtyTester;
using fanbench::testsupport::TempConfigHome;
using namespace std::chrono_literals;

namespace {

// Counts the entries of a directory. The soak test uses it on /proc/self/fd and /proc/self/task to
// compare open descriptors and threads before and after.
std::size_t entriesIn(const char* dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// Resident memory in KiB from the VmRSS line, or -1 if the line is absent. atol stops at the unit,
// so "VmRSS:  51234 kB" gives 51234.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    }
    return -1;
}

// CPU time this process has used so far, all threads.
std::chrono::milliseconds processCpu() {
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    using std::chrono::seconds, std::chrono::microseconds;
    // Seconds and microseconds are summed separately. The microsecond sum may exceed a second,
    // which the chrono addition carries over.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        seconds(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
        microseconds(use.ru_utime.tv_usec + use.ru_stime.tv_usec));
}

// Queues an answer for the next modal message box. It optionally records the box's text and title,
// then clicks the given button. The tests queue it before the click that opens the box, since that
// click does not return until the box is answered.
void answer(QMessageBox::StandardButton button, QString* text = nullptr, QString* title = nullptr) {
    whenModal([=](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        QVERIFY(box != nullptr);
        if (text) *text = box->text();
        if (title) *title = box->windowTitle();
        box->button(button)->click();
    });
}

// Queues the port dialog's answer. It optionally reports the port the dialog first offered,
// selects COM<comPort> and presses control 1, which accepts the dialog.
void choosePort(int comPort, int* offered = nullptr) {
    whenModal([=](QWidget* w) {
        auto* dialog = qobject_cast<ComPortDialog*>(w);
        QVERIFY(dialog != nullptr);
        auto* ports = dialog->findChild<QComboBox*>(controlName(1008));
        // Items map to port numbers by their text: the list may skip numbers above 20.
        if (offered) *offered = ports->currentText().mid(3).toInt();
        ports->setCurrentIndex(ports->findText(QStringLiteral("COM%1").arg(comPort)));
        dialog->findChild<QPushButton*>(controlName(1))->click();
    });
}

// text, button and list find the window's controls by the object names controlName gives their
// numeric ids.
QString text(QWidget* window, int id) {
    return window->findChild<QLabel*>(controlName(id))->text();
}

QPushButton* button(QWidget* window, int id) {
    return window->findChild<QPushButton*>(controlName(id));
}

QComboBox* list(QWidget* window, int id) {
    return window->findChild<QComboBox*>(controlName(id));
}

// The window under test expires and retries sooner than the program does (5 s and 1 s,
// checked in the session's tests), so the tests wait for the timers, not for seconds.
constexpr SessionPeriods kPeriods{600ms, 100ms};

}  // namespace

// Each test starts from a fresh config home, a temporary directory, a pty tester linked as COM5
// and an open window, all built in init and dropped in cleanup.
class MonitorDialogTest : public QObject {
    Q_OBJECT

  private:
    // cleanup destroys these in reverse: the window first, so its session stops reading before the
    // tester's pty goes away.
    std::unique_ptr<TempConfigHome> home_;
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<PtyTester> tester_;
    std::unique_ptr<MonitorDialog> window_;

    // The settings file lives in the per-test temporary directory and is handed to the window, so
    // no test reads or writes a shared settings file.
    QString iniPath() const { return dir_->filePath(QStringLiteral("Rotalyx.ini")); }
    std::string iniText() const {
        std::ifstream in(iniPath().toStdString(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Passes the short test periods, and waits for the window to be exposed so the geometry and
    // focus checks see a shown window.
    void openWindow() {
        window_ = std::make_unique<MonitorDialog>(iniPath().toStdString(), kPeriods);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    // connectTo and disconnect queue the dialog answer first, then click control 1007. That click
    // runs the dialog modally and returns only once the queued answer is given.
    void connectTo(int comPort) {
        choosePort(comPort);
        button(window_.get(), 1007)->click();
        QVERIFY(window_->isConnected());
    }

    void disconnect() {
        answer(QMessageBox::Yes);
        button(window_.get(), 1007)->click();
        QVERIFY(!window_->isConnected());
    }

    // Sends one report frame from the device side. As the tests below show, the speed display
    // shows the count times 30 (30 gives 900) and the duty display shows the duty times 5 (10
    // gives 50).
    void report(std::uint8_t type, std::uint8_t duty, std::uint64_t count) {
        tester_->sendReport({type, duty, count});
    }

  private slots:
    void init() {
        home_ = std::make_unique<TempConfigHome>();
        dir_ = std::make_unique<QTemporaryDir>();
        tester_ = std::make_unique<PtyTester>();
        // Links the pty as COM5; the tests that need other port numbers link testers of their own.
        tester_->linkAs(5);
        openWindow();
    }

    void cleanup() {
        // Drops modal answers that a failing test left queued, so they cannot answer the next
        // test's dialogs.
        forgetPendingModalActions();
        window_.reset();
        tester_.reset();
        dir_.reset();
        home_.reset();
    }

    // The initial state: empty displays and status line, 2 fan types with 3Pin selected, and 21
    // duty items from 0% to 100% with 0% selected.
    void startsEmptyWithTheSpecifiedControls() {
        QCOMPARE(window_->windowTitle(), QStringLiteral("Rotalyx"));
        for (int id : {1002, 1001, 1000, 1012}) QCOMPARE(text(window_.get(), id), QString());
        QCOMPARE(list(window_.get(), 1004)->count(), 2);
        QCOMPARE(list(window_.get(), 1004)->currentText(), QStringLiteral("3Pin"));
        QCOMPARE(list(window_.get(), 1003)->count(), 21);
        QCOMPARE(list(window_.get(), 1003)->itemText(20), QStringLiteral("100%"));
        QCOMPARE(list(window_.get(), 1003)->currentText(), QStringLiteral("0%"));
        QCOMPARE(button(window_.get(), 1007)->text(), QStringLiteral("Connect"));
        // No button may be default or auto-default; this is what lets Enter and Escape do nothing
        // in enterAndEscapeDoNothing.
        for (auto* b : window_->findChildren<QPushButton*>())
            QVERIFY(!b->isDefault() && !b->autoDefault());
        QCOMPARE(window_->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
        // Tab order: Connect, Exit, fan type, duty, Send, Setting.
        QWidget* w = button(window_.get(), 1007);
        const int order[] = {1006, 1004, 1003, 1005, 1010};
        for (int id : order) {
            w = w->nextInFocusChain();
            while (w->focusPolicy() == Qt::NoFocus) w = w->nextInFocusChain();
            QCOMPARE(w->objectName(), controlName(id));
        }
    }

    // Geometry is checked in dialog units converted with the window's own font, so it holds for
    // whichever face the substitution resolves to.
    void layoutFollowsDialogUnits() {
        const DialogUnits units(window_->font());
        QCOMPARE(window_->height(), units.size(173, 184).height());
        QCOMPARE(button(window_.get(), 1007)->geometry(), units.rect(118, 14, 50, 14));
        // The status line keeps its place and grows, with the window, only as far as its
        // widest text needs.
        auto* status = window_->findChild<QLabel*>(controlName(1012));
        const QRect specified = units.rect(4, 170, 165, 10);
        QCOMPARE(status->geometry().topLeft(), specified.topLeft());
        QCOMPARE(status->height(), specified.height());
        QVERIFY(status->width() >= specified.width());
        // The window and the status line differ by the specified amount, so both grew by the same
        // number of pixels.
        QCOMPARE(window_->width() - status->width(),
                 units.size(173, 184).width() - specified.width());
        // A time and 14 two-character bytes, the status line's widest text, must fit unclipped.
        status->setText(QStringLiteral("23:59:59 DD DD DD DD DD DD DD DD DD DD DD DD DD DD"));
        QVERIFY(status->fontMetrics().horizontalAdvance(status->text()) <=
                status->contentsRect().width());
        const QFontMetrics value(window_->findChild<QLabel*>(controlName(1000))->font());
        // The value font aims at a 25-pixel line; one pixel either way tolerates faces whose line
        // heights step past 25.
        QVERIFY(std::abs(value.height() - 25) <= 1);
    }

    // A second tester linked as COM22: the list shows COM1 to COM20 and then COM22, 21 items in
    // all. After a connect to COM22, the next Connect offers COM22 first.
    void thePortListReachesPortsAbove20() {
        PtyTester adapter;
        adapter.linkAs(22);
        QStringList items;
        whenModal([&items](QWidget* w) {
            auto* ports = w->findChild<QComboBox*>(controlName(1008));
            for (int i = 0; i < ports->count(); ++i) items << ports->itemText(i);
            ports->setCurrentIndex(ports->count() - 1);
            w->findChild<QPushButton*>(controlName(1))->click();
        });
        button(window_.get(), 1007)->click();
        QCOMPARE(items.size(), 21);
        QCOMPARE(items.first(), QStringLiteral("COM1"));
        QCOMPARE(items.at(19), QStringLiteral("COM20"));
        QCOMPARE(items.last(), QStringLiteral("COM22"));
        QVERIFY(window_->isConnected());
        QCOMPARE(window_->windowTitle(), QStringLiteral("Rotalyx COM22"));
        disconnect();
        int offered = 0;
        choosePort(5, &offered);
        button(window_.get(), 1007)->click();
        QCOMPARE(offered, 22);  // the last port used
        disconnect();
    }

    // With no history the first Connect offers COM1. After a connect to COM5 and a disconnect,
    // COM5 is offered.
    void connectShowsReportsAndDisconnectClears() {
        int offered = 0;
        choosePort(5, &offered);
        button(window_.get(), 1007)->click();
        QCOMPARE(offered, 1);
        QVERIFY(window_->isConnected());
        QCOMPARE(window_->windowTitle(), QStringLiteral("Rotalyx COM5"));
        QCOMPARE(button(window_.get(), 1007)->text(), QStringLiteral("Disconnect"));
        QVERIFY(window_->watchdog().isActive());

        // Type 2, duty 10 and count 30 show fan type 4, duty 50 and 900 rpm. The status line is a
        // time followed by 14 hex bytes, starting with the type and duty bytes 02 and 0A.
        report(2, 10, 30);
        QTRY_COMPARE(text(window_.get(), 1000), QStringLiteral("900"));
        QCOMPARE(text(window_.get(), 1002), QStringLiteral("4"));
        QCOMPARE(text(window_.get(), 1001), QStringLiteral("50"));
        const QRegularExpression status(
            QStringLiteral("^\\d\\d:\\d\\d:\\d\\d 02 0A 00 00 00 00 00 00 00 00 00 00 03 00$"));
        QVERIFY2(status.match(text(window_.get(), 1012)).hasMatch(),
                 qPrintable(text(window_.get(), 1012)));

        QString question, caption;
        // Answering No keeps the connection and the watchdog running, and records the question and
        // the box title.
        answer(QMessageBox::No, &question, &caption);
        button(window_.get(), 1007)->click();
        QCOMPARE(question, QStringLiteral("ポートを閉じますか？"));
        QCOMPARE(caption, QCoreApplication::applicationName());
        QVERIFY(window_->isConnected());
        QVERIFY(window_->watchdog().isActive());

        // Answering Yes clears the title suffix, all displays and the status line, stops the
        // watchdog and puts back the Connect caption.
        disconnect();
        QCOMPARE(window_->windowTitle(), QStringLiteral("Rotalyx"));
        QCOMPARE(button(window_.get(), 1007)->text(), QStringLiteral("Connect"));
        for (int id : {1002, 1001, 1000, 1012}) QCOMPARE(text(window_.get(), id), QString());
        QVERIFY(!window_->watchdog().isActive());

        choosePort(5, &offered);
        button(window_.get(), 1007)->click();
        QCOMPARE(offered, 5);
    }

    // The stall alarm as the window shows it: the speed in red and the status line
    // saying since when, until the fan turns again.
    void aStalledFanTurnsTheSpeedRedUntilItTurnsAgain() {
        connectTo(5);
        report(2, 10, 30);
        QTRY_COMPARE(text(window_.get(), 1000), QStringLiteral("900"));
        QLabel* speed = window_->findChild<QLabel*>(controlName(1000));
        const QColor normal = speed->palette().color(QPalette::WindowText);
        // Three reports with count 0: the speed shows 0 in red (0xd0, 0, 0) and the status line
        // says since when, while the duty display keeps its 50.
        for (int i = 0; i < 3; ++i) report(2, 10, 0);
        QTRY_VERIFY(text(window_.get(), 1012).startsWith(QStringLiteral("Stalled since ")));
        QCOMPARE(text(window_.get(), 1000), QStringLiteral("0"));
        QCOMPARE(text(window_.get(), 1001), QStringLiteral("50"));
        QCOMPARE(speed->palette().color(QPalette::WindowText), QColor(0xd0, 0, 0));
        // The next non-zero count clears the alarm and restores the colour recorded before the
        // stall.
        report(2, 10, 31);
        QTRY_COMPARE(text(window_.get(), 1000), QStringLiteral("930"));
        QVERIFY(!text(window_.get(), 1012).startsWith(QStringLiteral("Stalled")));
        QCOMPARE(speed->palette().color(QPalette::WindowText), normal);
        disconnect();
    }

    // The port dialog shows 9600 in its disabled control 1009. Choosing index 7 and then rejecting
    // leaves the window disconnected and remembers nothing, so COM1 is still offered next.
    void cancellingThePortDialogChangesNothing() {
        whenModal([](QWidget* w) {
            auto* dialog = qobject_cast<ComPortDialog*>(w);
            QVERIFY(dialog);
            QCOMPARE(dialog->findChild<QComboBox*>(controlName(1009))->currentText(),
                     QStringLiteral("9600"));
            QVERIFY(!dialog->findChild<QComboBox*>(controlName(1009))->isEnabled());
            QCOMPARE(dialog->findChild<QPushButton*>(controlName(2))->text(),
                     QStringLiteral("ｷｬﾝｾﾙ"));
            dialog->findChild<QComboBox*>(controlName(1008))->setCurrentIndex(7);
            dialog->reject();
        });
        button(window_.get(), 1007)->click();
        QVERIFY(!window_->isConnected());
        int offered = 0;
        choosePort(5, &offered);
        button(window_.get(), 1007)->click();
        QCOMPARE(offered, 1);
    }

    // A failed open shows the message box and keeps the window disconnected, yet COM9 is offered
    // first on the next Connect.
    void aFailedOpenSaysSoAndRemembersThePort() {
        QString message;
        choosePort(9);  // nothing behind COM9
        answer(QMessageBox::Ok, &message);
        button(window_.get(), 1007)->click();
        QCOMPARE(message, QStringLiteral("A port does not open."));
        QVERIFY(!window_->isConnected());
        QCOMPARE(window_->windowTitle(), QStringLiteral("Rotalyx"));
        QCOMPARE(button(window_.get(), 1007)->text(), QStringLiteral("Connect"));
        int offered = 0;
        choosePort(5, &offered);
        button(window_.get(), 1007)->click();
        QCOMPARE(offered, 9);
    }

    // With the rule on, a type-1 report with duty 19 (95%) shows speed 0, while duty 20 shows 900.
    // Turning the rule off in the setting dialog writes IgnoreRotation=0, and the same 95% report
    // then shows 900.
    void ignoreRotationRuleFollowsTheSetting() {
        QCOMPARE(window_->ignoreRotation(), 1);  // no file: the rule is on
        connectTo(5);
        report(1, 19, 30);
        QTRY_COMPARE(text(window_.get(), 1001), QStringLiteral("95"));
        QCOMPARE(text(window_.get(), 1002), QStringLiteral("3"));
        QCOMPARE(text(window_.get(), 1000), QStringLiteral("0"));
        QVERIFY(text(window_.get(), 1012).endsWith(QStringLiteral("00 00 00 00 00 00 00 03 00")));
        report(1, 20, 30);
        QTRY_COMPARE(text(window_.get(), 1000), QStringLiteral("900"));

        whenModal([](QWidget* w) {
            auto* dialog = qobject_cast<SettingDialog*>(w);
            QVERIFY(dialog);
            auto* check = dialog->findChild<QCheckBox*>(controlName(1011));
            QVERIFY(check->isChecked());
            check->setChecked(false);
            dialog->findChild<QPushButton*>(controlName(1))->click();
        });
        button(window_.get(), 1010)->click();
        QCOMPARE(window_->ignoreRotation(), 0);
        QCOMPARE(iniText(), std::string("[Setting]\nIgnoreRotation=0\n"));
        report(1, 19, 30);
        QTRY_COMPARE(text(window_.get(), 1001), QStringLiteral("95"));
        QTRY_COMPARE(text(window_.get(), 1000), QStringLiteral("900"));
        // A type-0 report shows fan type 4 and speed 930.
        report(0, 10, 31);
        QTRY_COMPARE(text(window_.get(), 1000), QStringLiteral("930"));
        QCOMPARE(text(window_.get(), 1002), QStringLiteral("4"));
    }

    // An existing file with a comment and another section is read for IgnoreRotation=0. Ticking
    // the box and then cancelling keeps the value at 0 and leaves the file byte for byte as it
    // was.
    void settingsFileIsReadAndCancelWritesNothing() {
        window_.reset();
        std::ofstream(iniPath().toStdString())
            << "; mine\n[Other]\nx=1\n[Setting]\nIgnoreRotation=0\n";
        openWindow();
        QCOMPARE(window_->ignoreRotation(), 0);
        whenModal([](QWidget* w) {
            auto* dialog = qobject_cast<SettingDialog*>(w);
            QVERIFY(dialog);
            auto* check = dialog->findChild<QCheckBox*>(controlName(1011));
            QVERIFY(!check->isChecked());
            check->setChecked(true);
            dialog->findChild<QPushButton*>(controlName(2))->click();
        });
        button(window_.get(), 1010)->click();
        QCOMPARE(window_->ignoreRotation(), 0);
        QCOMPARE(iniText(), std::string("; mine\n[Other]\nx=1\n[Setting]\nIgnoreRotation=0\n"));
    }

    // Exit (1006) asks first. No leaves the window shown, connected, and with no settings file.
    // Yes closes the dialog as Accepted, disconnects, and writes the setting.
    void exitAsksAndWritesTheSettingOnlyOnYes() {
        connectTo(5);
        QString question;
        answer(QMessageBox::No, &question);
        button(window_.get(), 1006)->click();
        QCOMPARE(question, QStringLiteral("終了しますか？"));
        QVERIFY(window_->isVisible());
        QVERIFY(window_->isConnected());
        QVERIFY(!QFile::exists(iniPath()));

        answer(QMessageBox::Yes);
        button(window_.get(), 1006)->click();
        QVERIFY(!window_->isVisible());
        QCOMPARE(window_->result(), int(QDialog::Accepted));
        QVERIFY(!window_->isConnected());
        QCOMPARE(iniText(), std::string("[Setting]\nIgnoreRotation=1\n"));
    }

    // Closing the window asks the same question; only Yes hides it and writes the setting.
    void closingTheWindowAsksToo() {
        answer(QMessageBox::No);
        window_->close();
        QVERIFY(window_->isVisible());
        answer(QMessageBox::Yes);
        window_->close();
        QVERIFY(!window_->isVisible());
        QCOMPARE(iniText(), std::string("[Setting]\nIgnoreRotation=1\n"));
    }

    // Return, Enter and Escape go both to the focused Connect button and to the window. None of
    // them may open a dialog, close the window or connect.
    void enterAndEscapeDoNothing() {
        button(window_.get(), 1007)->setFocus();
        bool dialogOpened = false;
        whenModal([&](QWidget* w) {
            dialogOpened = true;
            qobject_cast<QDialog*>(w)->reject();
        });
        for (int key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key));
            QTest::keyClick(window_.get(), static_cast<Qt::Key>(key));
        }
        QTest::qWait(100);
        QVERIFY(window_->isVisible());
        QVERIFY(!dialogOpened);
        QVERIFY(!window_->isConnected());
    }

    void enterPressesTheFocusedButtonInTheDialogs() {
        // Tab to Cancel and press Enter: the dialog is cancelled, not accepted.
        whenModal([](QWidget* w) {
            auto* dialog = qobject_cast<ComPortDialog*>(w);
            QVERIFY(dialog);
            dialog->findChild<QComboBox*>(controlName(1008))->setCurrentIndex(4);
            dialog->findChild<QPushButton*>(controlName(2))->setFocus();
            QTest::keyClick(dialog->findChild<QPushButton*>(controlName(2)), Qt::Key_Return);
        });
        button(window_.get(), 1007)->click();
        QVERIFY(!window_->isConnected());
        // And Enter elsewhere presses OK, the default button.
        whenModal([](QWidget* w) {
            auto* dialog = qobject_cast<ComPortDialog*>(w);
            QVERIFY(dialog);
            dialog->findChild<QComboBox*>(controlName(1008))->setCurrentIndex(4);
            dialog->findChild<QComboBox*>(controlName(1008))->setFocus();
            QTest::keyClick(dialog->findChild<QComboBox*>(controlName(1008)), Qt::Key_Return);
        });
        button(window_.get(), 1007)->click();
        QVERIFY(window_->isConnected());
        disconnect();

        // In the setting dialog, Enter on a focused Cancel discards the unticked box: the rule
        // stays on and no file is written.
        whenModal([](QWidget* w) {
            auto* dialog = qobject_cast<SettingDialog*>(w);
            QVERIFY(dialog);
            dialog->findChild<QCheckBox*>(controlName(1011))->setChecked(false);
            dialog->findChild<QPushButton*>(controlName(2))->setFocus();
            QTest::keyClick(dialog->findChild<QPushButton*>(controlName(2)), Qt::Key_Return);
        });
        button(window_.get(), 1010)->click();
        QCOMPARE(window_->ignoreRotation(), 1);
        QVERIFY(!QFile::exists(iniPath()));
    }

    // Send (1005) writes two bytes: the fan-type index plus 1, then 0x80 plus the duty index.
    // Index 0 and duty index 0 give 01 80; index 1 and duty index 10 give 02 8A; duty index 20
    // gives 02 94. Nothing goes out while disconnected.
    void sendWritesTheTwoCommandBytes() {
        button(window_.get(), 1005)->click();  // disconnected: nothing happens
        connectTo(5);
        // Connecting alone sends nothing before the first click.
        QVERIFY(tester_->drain(50ms).empty());
        button(window_.get(), 1005)->click();
        QCOMPARE(tester_->receive(2), (Bytes{0x01, 0x80}));
        list(window_.get(), 1004)->setCurrentIndex(1);
        list(window_.get(), 1003)->setCurrentIndex(10);
        button(window_.get(), 1005)->click();
        QCOMPARE(tester_->receive(2), (Bytes{0x02, 0x8A}));
        list(window_.get(), 1003)->setCurrentIndex(20);
        button(window_.get(), 1005)->click();
        QCOMPARE(tester_->receive(2), (Bytes{0x02, 0x94}));
        QCOMPARE(text(window_.get(), 1000), QString());  // sending changes no display
        disconnect();
        button(window_.get(), 1005)->click();
        QVERIFY(tester_->drain(50ms).empty());
    }

    // Seven reports a quarter period apart (7 × 150 ms against a 600 ms period) span more than one
    // period without an expiry, so each report must restart the watchdog. After they stop, one
    // expiry shows No Receive., clears the displays and stops the timer until the next report.
    void watchdogExpiresAfterItsPeriodAndIsHeldOffByReports() {
        connectTo(5);
        QSignalSpy expiries(&window_->watchdog(), &QTimer::timeout);
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 7; ++i) {
            report(2, 4, 40 + i);
            QTRY_COMPARE(text(window_.get(), 1000), QString::number((40 + i) * 30));
            QTest::qWait(static_cast<int>(kPeriods.watchdog.count() / 4));
        }
        QVERIFY(clock.elapsed() > kPeriods.watchdog.count());
        QCOMPARE(expiries.count(), 0);
        QVERIFY(text(window_.get(), 1012) != QStringLiteral("No Receive."));
        QTRY_COMPARE(text(window_.get(), 1012), QStringLiteral("No Receive."));
        QCOMPARE(expiries.count(), 1);
        for (int id : {1002, 1001, 1000}) QCOMPARE(text(window_.get(), id), QString());
        QVERIFY(!window_->watchdog().isActive());
        report(2, 6, 50);
        QTRY_COMPARE(text(window_.get(), 1000), QStringLiteral("1500"));
        QVERIFY(window_->watchdog().isActive());
    }

    // A report arriving while the disconnect question is open must not appear after Yes. 200 ms
    // later the displays are still empty and the watchdog is still off.
    void aReportInFlightAtDisconnectNeverShows() {
        connectTo(5);
        whenModal([this](QWidget* w) {
            // The report is read and handed over while the question is still open.
            report(2, 8, 77);
            std::this_thread::sleep_for(100ms);
            qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click();
        });
        button(window_.get(), 1007)->click();
        QVERIFY(!window_->isConnected());
        QTest::qWait(200);
        for (int id : {1002, 1001, 1000, 1012}) QCOMPARE(text(window_.get(), id), QString());
        QVERIFY(!window_->watchdog().isActive());
    }

    // A thread sends a report every 2 ms while the window connects and disconnects 520 times.
    // Descriptors, threads and resident memory must not grow beyond the limits below.
    void soakOfConnectAndDisconnectLeaksNothing() {
        std::atomic<bool> stop{false};
        std::thread reports([&] {
            for (std::uint64_t i = 0; !stop; ++i) {
                report(2, 10, i % 100);
                std::this_thread::sleep_for(2ms);
            }
        });
        auto cycle = [this] {
            connectTo(5);
            QTest::qWait(1);
            disconnect();
        };
        for (int i = 0; i < 20; ++i) cycle();  // warm-up: lazily created Qt state
        // Baselines are taken after the warm-up, so one-time allocations are not counted.
        const std::size_t fds = entriesIn("/proc/self/fd");
        const std::size_t threads = entriesIn("/proc/self/task");
        const long rss = residentKiB();
        for (int i = 0; i < 500; ++i) {
            cycle();
            // Each disconnect leaves the speed display empty, even with reports still arriving.
            QCOMPARE(text(window_.get(), 1000), QString());
        }
        stop = true;
        reports.join();
        QTest::qWait(50);
        QCOMPARE(entriesIn("/proc/self/fd"), fds);
        QVERIFY(entriesIn("/proc/self/task") <= threads);  // Qt may retire a pool thread
#ifndef __SANITIZE_ADDRESS__
        // AddressSanitizer keeps freed memory in quarantine, so RSS says nothing there;
        // its leak checker covers that build instead.
        QVERIFY2(residentKiB() - rss < 2048, qPrintable(QString::number(residentKiB() - rss)));
#else
        Q_UNUSED(rss);
#endif
        for (int id : {1002, 1001, 1000, 1012}) QCOMPARE(text(window_.get(), id), QString());
    }

    // Hanging up the tester makes the linked port vanish. The window must say so, keep retrying
    // cheaply while still connected, and resume on its own once a new tester is linked at COM5.
    void deviceLossIsReopenedByItselfWhenTheDeviceIsBack() {
        connectTo(5);
        report(2, 20, 80);
        QTRY_COMPARE(text(window_.get(), 1000), QStringLiteral("2400"));
        tester_->hangUp();
        // The window says the device is gone, and no watchdog expiry replaces that; it
        // looks for the device once a second without spinning, and stays connected.
        QTRY_COMPARE_WITH_TIMEOUT(text(window_.get(), 1012),
                                  QStringLiteral("COM5 is gone: reopening it when it is back."),
                                  7000);
        QVERIFY(!window_->watchdog().isActive());
        QVERIFY(window_->retryTimer().isActive());
        button(window_.get(), 1005)->click();  // sending to a gone device must not hang
        // Ten retries cost next to nothing.
        QSignalSpy retries(&window_->retryTimer(), &QTimer::timeout);
        // At least ten retries must cost under 300 ms of CPU, so nothing busy-loops between them.
        const auto cpuBefore = processCpu();
        QTRY_VERIFY(retries.count() >= 10);
        QVERIFY2(processCpu() - cpuBefore < 300ms, "retrying costs next to nothing");
        QCOMPARE(window_->windowTitle(), QStringLiteral("Rotalyx COM5"));
        QCOMPARE(button(window_.get(), 1007)->text(), QStringLiteral("Disconnect"));

        // A new device at the same port map entry: reports resume without a click.
        tester_ = std::make_unique<PtyTester>();
        tester_->linkAs(5);
        QElapsedTimer clock;
        clock.start();
        while (text(window_.get(), 1000) != QStringLiteral("750") && clock.elapsed() < 5000) {
            report(2, 1, 25);  // what comes before the port is reopened is discarded
            QTest::qWait(100);
        }
        QCOMPARE(text(window_.get(), 1000), QStringLiteral("750"));
        QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!window_->retryTimer().isActive());
        QVERIFY(window_->watchdog().isActive());
        QCOMPARE(window_->windowTitle(), QStringLiteral("Rotalyx COM5"));

        // Disconnect while retrying ends the retrying.
        tester_->hangUp();
        // Waits until the loss is noticed and retrying has begun before disconnecting.
        QTRY_VERIFY_WITH_TIMEOUT(window_->retryTimer().isActive(), 7000);
        clock.restart();
        disconnect();
        // Disconnecting while retrying must return within 500 ms, stop the retry timer and drop
        // the port from the title.
        QVERIFY(clock.elapsed() < 500);
        QVERIFY(!window_->retryTimer().isActive());
        QCOMPARE(window_->windowTitle(), QStringLiteral("Rotalyx"));
    }

    void deviceLossMidReportNeitherSpinsNorShowsTheTornReport() {
        connectTo(5);
        report(2, 20, 80);
        QTRY_COMPARE(text(window_.get(), 1000), QStringLiteral("2400"));
        // This report, count 10, would show 300 if whole; only its first 7 bytes are sent before
        // the hang-up.
        const auto frame = fanbench::protocol::encodeReport({2, 4, 10});
        tester_->send(std::span(frame.data(), 7));
        QTest::qWait(50);
        tester_->hangUp();
        // Between retries nothing polls the gone device.
        QSignalSpy retries(&window_->retryTimer(), &QTimer::timeout);
        const auto cpuBefore = processCpu();
        // At least three retries must cost under 200 ms of CPU, and the torn frame must leave the
        // speed display empty.
        QTRY_VERIFY(retries.count() >= 3);
        QVERIFY2(processCpu() - cpuBefore < 200ms, "nothing polls a gone device");
        QCOMPARE(text(window_.get(), 1000), QString());  // not the torn report's 300
        QCOMPARE(text(window_.get(), 1012),
                 QStringLiteral("COM5 is gone: reopening it when it is back."));
        disconnect();

        // The torn run goes on after reconnecting, so the first whole report ends beyond
        // position 15 and is dropped; the next one shows.
        tester_ = std::make_unique<PtyTester>();
        tester_->linkAs(5);
        connectTo(5);
        // Count 11 would show 330; only the second report, count 12, shows as 360.
        report(2, 6, 11);
        QTest::qWait(200);
        QCOMPARE(text(window_.get(), 1000), QString());
        report(2, 6, 12);
        QTRY_COMPARE(text(window_.get(), 1000), QStringLiteral("360"));
    }

    // The tester stops reading, so the send blocks, and a thread hangs up after 300 ms. The click
    // must return within 500 ms. The window must then still disconnect, reconnect to a new tester
    // and show 750.
    void deviceLossDuringABlockedSendReturnsPromptly() {
        connectTo(5);
        tester_->stopReading();
        std::thread pull([this] {
            std::this_thread::sleep_for(300ms);
            tester_->hangUp();
        });
        QElapsedTimer clock;
        clock.start();
        button(window_.get(), 1005)->click();  // the line takes nothing: gives up in 30 ms
        const qint64 waited = clock.elapsed();
        pull.join();
        QVERIFY2(waited < 500, qPrintable(QString::number(waited)));
        clock.restart();
        disconnect();
        QVERIFY(clock.elapsed() < 500);
        tester_ = std::make_unique<PtyTester>();
        tester_->linkAs(5);
        connectTo(5);
        report(2, 1, 25);
        QTRY_COMPARE(text(window_.get(), 1000), QStringLiteral("750"));
    }

    // Runs the disconnect with the hang-up 0, 1, 3 and 10 ms after Yes. Each round must finish
    // within 500 ms and leave empty displays, and a final connect must still show reports.
    void deviceLossDuringDisconnectLeavesTheWindowUsable() {
        for (auto delay : {0ms, 1ms, 3ms, 10ms}) {
            connectTo(5);
            std::atomic<bool> pullNow{false};
            // The device sends every millisecond until the box is answered, so the hang-up lands
            // during the disconnect itself.
            std::thread device([&] {
                // Reports flow until the question is answered, then the device goes.
                for (std::uint64_t i = 0; !pullNow; ++i) {
                    report(2, 10, 20 + i % 50);
                    std::this_thread::sleep_for(1ms);
                }
                std::this_thread::sleep_for(delay);
                tester_->hangUp();
            });
            QElapsedTimer clock;
            whenModal([&](QWidget* w) {
                clock.start();
                pullNow = true;
                qobject_cast<QMessageBox*>(w)->button(QMessageBox::Yes)->click();
            });
            button(window_.get(), 1007)->click();
            QVERIFY2(clock.elapsed() < 500, qPrintable(QString::number(clock.elapsed())));
            device.join();
            QVERIFY(!window_->isConnected());
            QTest::qWait(20);
            for (int id : {1002, 1001, 1000, 1012}) QCOMPARE(text(window_.get(), id), QString());
            // Each round needs a new tester linked as COM5, since the old one was hung up.
            tester_ = std::make_unique<PtyTester>();
            tester_->linkAs(5);
        }
        connectTo(5);
        // Up to 20 reports 50 ms apart, stopping as soon as the speed shows.
        for (std::uint64_t i = 0; text(window_.get(), 1000).isEmpty() && i < 20; ++i) {
            report(2, 1, 25);
            QTest::qWait(50);
        }
        QCOMPARE(text(window_.get(), 1000), QStringLiteral("750"));
    }

    // Without a log the menu offers logging and the trend. With one running, a disabled first
    // entry names the file and the next stops it; the trend entry opens the trend window.
    void theContextMenuStartsAndStopsTheLogAndOpensTheTrend() {
        auto texts = [](QMenu* menu) {
            QStringList list;
            for (QAction* action : menu->actions()) list << action->text();
            return list;
        };
        QMenu* menu = window_->contextMenu();
        QCOMPARE(texts(menu),
                 (QStringList{QStringLiteral("Log reports to file…"), QStringLiteral("Trend…")}));
        delete menu;

        const QString log = dir_->filePath(QStringLiteral("reports.tsv"));
        QVERIFY(window_->session().startLog(log.toStdString()).ok());
        connectTo(5);
        report(2, 10, 30);
        QTRY_COMPARE(text(window_.get(), 1000), QStringLiteral("900"));
        menu = window_->contextMenu();
        // It says where the log goes, then offers to stop it.
        QCOMPARE(texts(menu),
                 (QStringList{QStringLiteral("Logging to ") + log, QStringLiteral("Stop logging"),
                              QStringLiteral("Trend…")}));
        QVERIFY(!menu->actions().front()->isEnabled());
        menu->actions().at(1)->trigger();
        QVERIFY(!window_->session().isLogging());
        QFile written(log);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll().count('\n'), 2);  // the header and the one report

        menu->actions().back()->trigger();  // Trend…
        delete menu;
        // The trend window is found among the visible top-level widgets, since the dialog does not
        // hand it out.
        auto* trend = qobject_cast<TrendWindow*>([] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<TrendWindow*>(w) && w->isVisible()) return w;
            return static_cast<QWidget*>(nullptr);
        }());
        QVERIFY(trend != nullptr);
        QCOMPARE(trend->windowTitle(), QStringLiteral("Rotalyx trend"));
        report(2, 12, 31);
        QTRY_COMPARE(text(window_.get(), 1000), QStringLiteral("930"));
        // Both reports received since the trend opened, 900 and 930, are in the session's trend.
        QCOMPARE(window_->session().trend().since(0).size(), std::size_t{2});

        const QString svg = dir_->filePath(QStringLiteral("trend.svg"));
        const QString png = dir_->filePath(QStringLiteral("trend.png"));
        QVERIFY(trend->saveSvg(svg).ok());
        QVERIFY(trend->savePng(png).ok());
        QFile svgFile(svg);
        QVERIFY(svgFile.open(QIODevice::ReadOnly));
        const QByteArray xml = svgFile.readAll();
        QVERIFY(xml.contains("<svg"));
        QVERIFY(xml.contains("rpm"));
        // The PNG is a grab of the widget, so its size equals the window's.
        QCOMPARE(QImage(png).size(), trend->size());
        disconnect();
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The application name is set before any window, since a test compares message box titles with
    // it; the substitutions let the dialog family resolve to an installed face.
    QApplication::setApplicationName(QStringLiteral("Rotalyx"));
    installFontSubstitutions();
    MonitorDialogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "monitor_dialog_test.moc"
