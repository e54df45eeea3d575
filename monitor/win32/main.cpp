// Rotalyx for Windows: the monitor's dialog, drawn with the system's own dialogs.

#include <windows.h>

#include "monitor/win32/monitor_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    fanbench::monitor::win32::MonitorWindow window(instance);
    window.run();
    return 0;  // the dialog's result is not used
}
