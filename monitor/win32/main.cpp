// Rotalyx for Windows: the monitor's dialog, drawn with the system's own dialogs.
//   Rotalyx.exe [--log FILE]

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <string>

#include "monitor/win32/monitor_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    std::wstring logPath;
    int argc = 0;
    if (LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc)) {
        for (int i = 1; i + 1 < argc; ++i) {
            if (std::wstring(argv[i]) == L"--log") logPath = argv[++i];
        }
        LocalFree(argv);
    }
    fanbench::monitor::win32::MonitorWindow window(instance, logPath);
    // The dialog's result is not used, but for a log that could not be opened.
    return window.run() == fanbench::monitor::win32::MonitorWindow::kLogFailed ? 1 : 0;
}
