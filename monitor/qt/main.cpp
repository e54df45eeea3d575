#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "monitor/core/settings_location.h"
#include "monitor/qt/app_icon.h"
#include "monitor/qt/monitor_dialog.h"
#include "monitor/qt/monitor_fonts.h"

namespace {

void printHelp() {
    const std::string settings = fanbench::monitor::settingsPath().string();
    std::printf(
        "Usage: Rotalyx [--log FILE] [--trend] [--help] [--version]\n"
        "Live monitor of a PC fan on the fan tester: Connect to a COM port (9600 baud), watch\n"
        "fan type, duty and speed, Send a fan type and duty, and change the one Setting.\n"
        "\n"
        "  --log FILE  append one line per accepted report to FILE (tab-separated: local\n"
        "              time, COM number, fan type code, duty %%, rpm, bytes 1 to 14 in hex);\n"
        "              the window's context menu starts and stops logging too\n"
        "  --trend     open the trend window (rpm and duty against time) at start\n"
        "\n"
        "COM n opens ${XDG_CONFIG_HOME:-~/.config}/fanbench/ports/com<n> when that entry\n"
        "exists (make it a link to your adapter), /dev/ttyS<n-1> otherwise.\n"
        "\n"
        "The setting (IgnoreRotation in section [Setting]) is kept in Rotalyx.ini beside the\n"
        "program when that file exists or the folder can be written, otherwise in\n"
        "${XDG_CONFIG_HOME:-~/.config}/fanbench/Rotalyx.ini. Here that is:\n"
        "  %s\n",
        settings.c_str());
}

// Qt aborts without a display; say so plainly instead.
bool haveDisplay() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const char* logPath = nullptr;
    bool trend = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc) {
            logPath = argv[++i];
            continue;
        }
        if (std::strcmp(argv[i], "--trend") == 0) {
            trend = true;
            continue;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Rotalyx %s\n", FANBENCH_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--help") == 0) {
            printHelp();
            return 0;
        }
    }
    if (!haveDisplay()) {
        std::fprintf(stderr,
                     "Rotalyx: no display to show the window on (DISPLAY and WAYLAND_DISPLAY "
                     "are not set); start it from a desktop session.\n");
        return 1;
    }
    QApplication app(argc, argv);
    // Message boxes carry the executable's name without its extension.
    QApplication::setApplicationName(
        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    QApplication::setApplicationVersion(FANBENCH_VERSION);
    fanbench::monitor::installFontSubstitutions();
    QApplication::setWindowIcon(fanbench::monitor::appIcon());

    fanbench::monitor::MonitorDialog dialog;
    if (logPath != nullptr) {
        std::string error;
        if (!dialog.session().startLog(logPath, error)) {
            QMessageBox::warning(nullptr, QApplication::applicationName(),
                                 QString::fromStdString(error));
            return 1;
        }
    }
    if (trend) dialog.showTrend();
    dialog.exec();
    return 0;
}
