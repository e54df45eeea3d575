// Rotalyx for Windows: the monitor's dialog, drawn with the system's own dialogs.

// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <objbase.h>
// clang-format on

#include <string>
#include <vector>

#include "cli/program_arguments.h"
#include "monitor/core/monitor_arguments.h"
#include "monitor/win32/monitor_window.h"
#include "wintext/wide_text.h"

namespace {

using fanbench::wintext::widen;

// A text for the user of a window program: into the console it was started from (help
// asked for in cmd.exe), else in a message box.
void tell(const std::string& text, bool problem) {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        HANDLE out = GetStdHandle(problem ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
        std::string crlf;
        for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        const std::wstring wide = widen(crlf);
        DWORD written = 0;
        if (out != nullptr && out != INVALID_HANDLE_VALUE &&
            (WriteConsoleW(out, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr) ||
             WriteFile(out, crlf.data(), static_cast<DWORD>(crlf.size()), &written, nullptr))) {
            FreeConsole();
            return;
        }
        FreeConsole();
    }
    MessageBoxW(nullptr, widen(text).c_str(), L"Rotalyx",
                MB_OK | (problem ? MB_ICONEXCLAMATION : MB_ICONINFORMATION));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    // The arguments as UTF-8 from the wide command line: any file name survives.
    const std::vector<std::string> args = fanbench::cli::programArguments(0, nullptr);
    std::string error;
    const auto parsed = fanbench::monitor::parseMonitorArguments(args, error);
    if (!parsed) {
        tell(error, true);
        return 2;
    }
    using Action = fanbench::monitor::MonitorArguments::Action;
    if (parsed->action == Action::Help) {
        tell(fanbench::monitor::monitorHelp(), false);
        return 0;
    }
    if (parsed->action == Action::Version) {
        tell("Rotalyx " FANBENCH_VERSION "\n", false);
        return 0;
    }
    // The trend's PNG goes through the system's imaging component, a COM object.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    using fanbench::monitor::win32::MonitorWindow;
    MonitorWindow window(instance, *parsed);
    // The dialog's result is not used, but for a start that could not go on.
    return window.run() == MonitorWindow::kStartFailed ? window.startStatus() : 0;
}
