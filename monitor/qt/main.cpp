/*
 * Starts the monitor program. It parses the arguments and handles help and version without any
 * GUI. It refuses to start when there is no display. Otherwise it sets up the application's name,
 * fonts and icon, lets startMonitor check the session, and runs the main dialog modally. Exit
 * status is 2 for bad arguments, 1 with no display, startMonitor's status when start-up fails, and
 * 0 otherwise.
 */
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "monitor/core/monitor_arguments.h"
#include "monitor/core/monitor_startup.h"
#include "monitor/qt/app_icon.h"
#include "monitor/qt/monitor_dialog.h"
#include "monitor/qt/monitor_fonts.h"

namespace {

// Qt aborts without a display; say so plainly instead.
bool haveDisplay() {
    // Any one of the three variables being set and non-empty counts as a display.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Copies every argument, the program name included, before the parser sees them.
    const std::vector<std::string> args(argv, argv + argc);
    std::string error;
    const auto parsed = fanbench::monitor::parseMonitorArguments(args, error);
    if (!parsed) {
        std::fputs(error.c_str(), stderr);
        return 2;
    }
    using Action = fanbench::monitor::MonitorArguments::Action;
    if (parsed->action == Action::Help) {
        std::fputs(fanbench::monitor::monitorHelp().c_str(), stdout);
        return 0;
    }
    if (parsed->action == Action::Version) {
        std::printf("Rotalyx %s\n", FANBENCH_VERSION);
        return 0;
    }
    if (!haveDisplay()) {
        std::fprintf(stderr,
                     "Rotalyx: no display to show the window on (DISPLAY and WAYLAND_DISPLAY "
                     "are not set); start it from a desktop session.\n");
        return 1;
    }
    // The QApplication is only created after these checks, so help, version and argument errors
    // work on a machine without a display.
    QApplication app(argc, argv);
    // Message boxes carry the executable's name without its extension.
    QApplication::setApplicationName(
        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    QApplication::setApplicationVersion(FANBENCH_VERSION);
    // Fonts are substituted before the dialog is built, because the dialog measures its font to
    // lay itself out.
    fanbench::monitor::installFontSubstitutions();
    QApplication::setWindowIcon(fanbench::monitor::appIcon());

    fanbench::monitor::MonitorDialog dialog;
    const fanbench::monitor::Startup start =
        fanbench::monitor::startMonitor(dialog.session(), *parsed);
    // When start-up does not proceed, the failure text is shown in a warning box and its exit
    // status is returned; the dialog is never shown.
    if (!start.proceeds()) {
        QMessageBox::warning(nullptr, QApplication::applicationName(),
                             QString::fromStdString(start.failure));
        return start.exitStatus;
    }
    if (start.showTrend) dialog.showTrend();
    // The dialog's result is ignored; a normal run always exits with 0.
    dialog.exec();
    return 0;
}
