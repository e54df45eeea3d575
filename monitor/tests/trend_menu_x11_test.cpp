// The trend window's context menu, opened by a real right click: an X server (Xvfb,
// without a window manager) and xdotool's button events, not events made inside Qt.

#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <utility>

#include "monitor/core/monitor_ui.h"
#include "monitor/qt/monitor_dialog.h"
#include "monitor/qt/monitor_fonts.h"
#include "monitor/qt/trend_window.h"
#include "pty_tester.h"

using namespace fanbench::monitor;
using fanbench::testsupport::TempConfigHome;

namespace {

// A button event through the X server at a point of the screen.
void xdotoolClick(QPoint at, int button) {
    QProcess::startDetached(
        QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
         QStringLiteral("click"), QString::number(button)});
}

TrendWindow* shownTrend() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* trend = qobject_cast<TrendWindow*>(w); trend && trend->isVisible()) return trend;
    return nullptr;
}

}  // namespace

class TrendMenuUnderX : public QObject {
    Q_OBJECT

  private slots:
    // As the program runs it: the main dialog in exec(), modal to the whole application,
    // which blocks input to every window that is not its own.
    void aRightClickOpensTheMenuAndItsItemsWork() {
        QVERIFY2(QGuiApplication::platformName() == QStringLiteral("xcb"),
                 "run under an X server: QT_QPA_PLATFORM=xcb xvfb-run");
        TempConfigHome home;
        QTemporaryDir dir;
        MonitorDialog window(dir.filePath(QStringLiteral("Rotalyx.ini")).toStdString());
        window.move(0, 0);
        bool checked = false;
        QTimer::singleShot(0, &window, [&] {
            checked = checkTrendMenu(window);
            window.done(0);  // also after a failed check: exec() must end
        });
        window.exec();
        QVERIFY(checked);
    }

  private:
    // Opens the trend and its context menu by a real right click and chooses an item;
    // true when every step worked (a failed one is recorded and returns early).
    bool checkTrendMenu(MonitorDialog& window) {
        [&] {
            QVERIFY(window.isModal());
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.showTrend();
            TrendWindow* trend = shownTrend();
            QVERIFY(trend != nullptr);
            // Beside the main window, not under it: the click must land on the trend.
            trend->move(window.frameGeometry().right() + 40, 40);
            QVERIFY(QTest::qWaitForWindowExposed(trend));
            QTRY_VERIFY(trend->geometry().left() > window.frameGeometry().right());
            QVERIFY(!trend->wholeSession());

            // The menu runs its own event loop: it is inspected and answered from a timer.
            QStringList items;
            QTimer poll;
            connect(&poll, &QTimer::timeout, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (menu == nullptr || !menu->isVisible()) return;
                poll.stop();
                for (QAction* action : menu->actions()) items << action->text();
                QAction* whole = menu->actions().front();
                xdotoolClick(menu->mapToGlobal(menu->actionGeometry(whole).center()), 1);
            });
            poll.start(50);
            xdotoolClick(trend->mapToGlobal(trend->rect().center()), 3);
            QTRY_VERIFY_WITH_TIMEOUT(trend->wholeSession(), 10000);
            QCOMPARE(
                items,
                (QStringList{
                    QString::fromUtf8(ui::kMenuWholeSession.data(), ui::kMenuWholeSession.size()),
                    QString(), QString::fromUtf8(ui::kMenuSaveSvg.data(), ui::kMenuSaveSvg.size()),
                    QString::fromUtf8(ui::kMenuSavePng.data(), ui::kMenuSavePng.size())}));
            QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
            ok_ = true;
        }();
        return std::exchange(ok_, false);
    }

    bool ok_ = false;
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Rotalyx"));
    installFontSubstitutions();
    TrendMenuUnderX test;
    return QTest::qExec(&test, argc, argv);
}

#include "trend_menu_x11_test.moc"
