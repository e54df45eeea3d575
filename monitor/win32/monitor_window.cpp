/*
 * Runs the monitor's main window as a modeless dialog that serves as the MonitorView of a
 * MonitorSession. run creates the dialog, passing this through to WM_INITDIALOG, and pumps
 * messages until end posts WM_QUIT. initialise sizes the controls, then creates the session and
 * starts it. handle forwards button clicks, timers and the receive thread's wake-up message to the
 * session. The session calls back through the view overrides to ask, warn, update the displays and
 * set or kill timers. end tears down the trend window, then the session, then the dialog, and its
 * result becomes run's return value.
 */
#include "monitor/win32/monitor_window.h"

#include <filesystem>

#include "monitor/core/monitor_menus.h"
#include "monitor/core/monitor_startup.h"
#include "monitor/core/monitor_ui.h"
#include "monitor/core/platform.h"
#include "monitor/core/settings_location.h"
#include "monitor/win32/dialogs.h"
#include "monitor/win32/system_ui.h"
#include "wintext/wide_text.h"

namespace fanbench::monitor::win32 {

using wintext::narrow;
using wintext::widen;
using namespace std::string_view_literals;

namespace {
// Timer ids are per window, so these two only need to differ from each other; handle treats every
// timer other than kRetryTimer as the watchdog.
constexpr UINT_PTR kWatchdogTimer = 1;
constexpr UINT_PTR kRetryTimer = 2;
// Posted by the receive thread: a report waits in the session's mailbox.
constexpr UINT kReportWaiting = WM_APP + 1;

// The buffer is resized to the length GetModuleFileNameW reports, so the trailing NULs go; stem
// then drops the folder and extension, as "C:\bin\Rotalyx.exe" gives "Rotalyx", the title of every
// message box.
std::wstring executableStem() {
    std::wstring path(MAX_PATH, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    return std::filesystem::path(path).stem().wstring();
}
}  // namespace

MonitorWindow::MonitorWindow(HINSTANCE instance, MonitorArguments arguments)
    : instance_(instance), appTitle_(executableStem()), arguments_(std::move(arguments)) {
    icon_ = LoadIconW(instance_, MAKEINTRESOURCEW(IDI_ROTALYX));
    // The small icon is loaded at the system's small-icon size and is owned here, so the
    // destructor destroys it; icon_ comes from LoadIconW, which hands back a shared icon, so it is
    // not destroyed.
    smallIcon_ = static_cast<HICON>(LoadImageW(instance_, MAKEINTRESOURCEW(IDI_ROTALYX), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
}

MonitorWindow::~MonitorWindow() {
    // The trend window holds a reference to the session, so it must go before the session does.
    trend_.reset();
    session_.reset();  // joins the receive thread before the window goes
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
    if (smallIcon_ != nullptr) DestroyIcon(smallIcon_);
}

// Returns -1 when the dialog cannot be created; otherwise it returns result_ as set by end, and
// the loop ends on the WM_QUIT that end posts.
int MonitorWindow::run() {
    hwnd_ = CreateDialogParamW(instance_, MAKEINTRESOURCEW(IDD_MONITOR), nullptr, dialogProc,
                               reinterpret_cast<LPARAM>(this));
    if (hwnd_ == nullptr) return -1;
    MSG msg;
    // GetMessageW returns -1 on error, so testing for more than zero stops on an error as well as
    // on WM_QUIT.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Dropped before IsDialogMessageW, which would otherwise turn Enter and Escape into IDOK
        // and IDCANCEL commands.
        if (isFilteredKey(msg)) continue;
        if (!IsDialogMessageW(hwnd_, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return result_;
}

bool MonitorWindow::isFilteredKey(const MSG& msg) const {
    // ui::takesEnterAndEscape: in this window Enter and Escape go nowhere. The port and
    // setting dialogs run their own loops, where the system's dialog manager gives the
    // keys that rule.
    if (ui::takesEnterAndEscape(ui::kMonitorDialog) || msg.message != WM_KEYDOWN ||
        (msg.wParam != VK_RETURN && msg.wParam != VK_ESCAPE))
        return false;
    // Only keys aimed at this dialog or one of its controls are taken; the trend window, a
    // separate top-level window, still gets its own.
    return msg.hwnd == hwnd_ || IsChild(hwnd_, msg.hwnd);
}

// Messages that arrive before WM_INITDIALOG find no pointer in DWLP_USER and get FALSE, which
// leaves them to the dialog manager.
INT_PTR CALLBACK MonitorWindow::dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<MonitorWindow*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        self->hwnd_ = hwnd;
        self->initialise();
        return TRUE;
    }
    auto* self = reinterpret_cast<MonitorWindow*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    return self != nullptr ? self->handle(message, wParam, lParam) : FALSE;
}

void MonitorWindow::initialise() {
    SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(hwnd_, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(smallIcon_ != nullptr ? smallIcon_ : icon_));

    // The value font: the dialog's own font with a cell height of 25 and an average
    // character width of 10, every other attribute kept.
    LOGFONTW description{};
    const auto dialogFont = reinterpret_cast<HFONT>(SendMessageW(hwnd_, WM_GETFONT, 0, 0));
    GetObjectW(
        dialogFont != nullptr ? static_cast<HGDIOBJ>(dialogFont) : GetStockObject(DEFAULT_GUI_FONT),
        sizeof description, &description);
    // The sizes are pixels at 96 DPI; the program is DPI aware, so at other screen
    // resolutions they scale with the dialog they sit in.
    const HDC screen = GetDC(hwnd_);
    // Falls back to 96, which leaves the sizes unscaled when no screen DC can be had.
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen != nullptr) ReleaseDC(hwnd_, screen);
    // MulDiv scales and rounds; at 192 DPI a height constant of 25 becomes 50.
    description.lfHeight = MulDiv(ui::kValueFontHeight, dpi, 96);
    description.lfWidth = MulDiv(ui::kValueFontWidth, dpi, 96);
    // Freed on WM_DESTROY; the three value displays share this one font.
    valueFont_ = CreateFontIndirectW(&description);
    for (int id : {ui::kSpeedDisplay, ui::kDutyDisplay, ui::kFanTypeDisplay}) {
        SendDlgItemMessageW(hwnd_, id, WM_SETFONT, reinterpret_cast<WPARAM>(valueFont_), TRUE);
    }

    growTextsToFit(hwnd_);
    // The whole status line stays readable: its last bytes are the tach digits.
    widenToFit(hwnd_, ui::kStatusLine, widen(ui::kWidestStatus));
    fillList(hwnd_, ui::kFanTypeList);
    fillList(hwnd_, ui::kDutyList);
    // The first entry of each list is selected, so sendClicked gets real indexes from the start
    // and not CB_ERR.
    SendDlgItemMessageW(hwnd_, ui::kFanTypeList, CB_SETCURSEL, 0, 0);
    SendDlgItemMessageW(hwnd_, ui::kDutyList, CB_SETCURSEL, 0, 0);

    MonitorView& view = *this;
    // Created only now, because the session reports through this view and so needs the dialog to
    // exist; handle ignores most messages until this is set.
    session_ = std::make_unique<MonitorSession>(view, settingsPath());
    session_->loadSettings();
    const Startup start = startMonitor(*session_, arguments_);
    // On a failed start, end runs from inside WM_INITDIALOG: it destroys the dialog and posts the
    // quit with kStartFailed, and startStatus_ keeps the status for the program to return.
    if (!start.proceeds()) {
        MessageBoxW(hwnd_, widen(start.failure).c_str(), appTitle_.c_str(),
                    MB_OK | MB_ICONEXCLAMATION);
        startStatus_ = start.exitStatus;
        end(kStartFailed);
        return;
    }
    if (start.showTrend) showTrend();
}

void MonitorWindow::contextMenu(POINT at) {
    // The menu reflects whether logging is on and where it goes; a dismissed menu passes
    // MenuCommand::None to the session.
    const std::vector<MenuItem> items = mainWindowMenu(session_->isLogging(), session_->logPath());
    session_->menuChosen(popUpMenu(hwnd_, items, at));
}

std::optional<std::string> MonitorWindow::chooseLogPath() {
    // A log is appended to, never replaced: an existing file is chosen without a question.
    const std::optional<std::wstring> path =
        askSavePath(hwnd_, std::string(ui::kMenuStartLog), L"",
                    L"Logs (*.tsv;*.log;*.txt)\0*.tsv;*.log;*.txt\0All files\0*.*\0"sv, false);
    if (!path) return std::nullopt;
    // The wide path from the dialog is handed to the session as UTF-8.
    return narrow(*path);
}

void MonitorWindow::showTrend() {
    // Created on first use and kept; later calls only show it again and bring it forward.
    if (!trend_) trend_ = std::make_unique<TrendWindow>(instance_, *session_);
    trend_->show();
}

INT_PTR MonitorWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    // Once end has run the session is null, but WM_DESTROY still gets through so the value font is
    // freed.
    if (!session_ && message != WM_DESTROY) return FALSE;  // ended, or not yet initialised
    switch (message) {
        case WM_COMMAND:
            // Only button clicks count; selection changes in the combo boxes are read only when
            // Send is clicked.
            if (HIWORD(wParam) != BN_CLICKED) return FALSE;
            switch (LOWORD(wParam)) {
                case ui::kConnectButton:
                    session_->connectClicked();
                    return TRUE;
                case ui::kSendButton:
                    // The two current selection indexes from the combo boxes, which are -1
                    // (CB_ERR) when nothing is selected.
                    session_->sendClicked(static_cast<int>(SendDlgItemMessageW(
                                              hwnd_, ui::kFanTypeList, CB_GETCURSEL, 0, 0)),
                                          static_cast<int>(SendDlgItemMessageW(
                                              hwnd_, ui::kDutyList, CB_GETCURSEL, 0, 0)));
                    return TRUE;
                case ui::kSettingButton:
                    session_->settingClicked();
                    return TRUE;
                case ui::kExitButton:
                    // The session may decline to exit, for example after asking; only its consent
                    // ends the window, with IDOK as the result.
                    if (session_->exitRequested()) end(IDOK);
                    return TRUE;
                case IDOK:
                case IDCANCEL:
                    return TRUE;  // the window has no OK or Cancel: nothing ends it but Exit and
                                  // close
            }
            return FALSE;
        case WM_CLOSE:
            // The close box takes the same route as Exit but ends with IDCANCEL.
            if (session_->exitRequested()) end(IDCANCEL);
            return TRUE;
        case WM_TIMER:
            if (wParam == kRetryTimer) {
                session_->retryTimerFired();
            } else {
                session_->watchdogExpired();
            }
            return FALSE;  // and on to default processing
        case kReportWaiting:
            // Runs on the window thread, where the session can take the waiting report and update
            // the displays.
            session_->receiveWoke();
            return TRUE;
        case WM_CTLCOLORSTATIC:
            // The stall alarm: the speed in red on the dialog's own face.
            if (stallAlarm_ &&
                reinterpret_cast<HWND>(lParam) == GetDlgItem(hwnd_, ui::kSpeedDisplay)) {
                const HDC dc = reinterpret_cast<HDC>(wParam);
                SetTextColor(dc, RGB(0xd0, 0, 0));
                SetBkColor(dc, GetSysColor(COLOR_3DFACE));
                return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_3DFACE));
            }
            return FALSE;
        case WM_CONTEXTMENU:
            // The casts to short keep the sign, so the keyboard's -1, -1 and negative coordinates
            // on a monitor left of the primary one survive.
            contextMenu({static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
            return TRUE;
        case WM_PAINT:
            return paintMinimised() ? TRUE : FALSE;
        case WM_QUERYDRAGICON:
            return reinterpret_cast<INT_PTR>(icon_);
        case WM_DESTROY:
            if (valueFont_ != nullptr) DeleteObject(valueFont_);
            valueFont_ = nullptr;
            return FALSE;
    }
    return FALSE;
}

bool MonitorWindow::paintMinimised() {
    if (!IsIconic(hwnd_)) return false;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd_, &paint);
    SendMessageW(hwnd_, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    const int iconWidth = GetSystemMetrics(SM_CXICON);
    const int iconHeight = GetSystemMetrics(SM_CYICON);
    RECT client;
    GetClientRect(hwnd_, &client);
    // This centres the icon in the minimised client area; with a client 40 wide and an icon 32
    // wide, x is (40 - 32 + 1) / 2 = 4.
    const int x = (client.right - client.left - iconWidth + 1) / 2;
    const int y = (client.bottom - client.top - iconHeight + 1) / 2;
    DrawIcon(dc, x, y, icon_);
    EndPaint(hwnd_, &paint);
    return true;
}

// The teardown order is the same as in the destructor. hwnd_ is cleared afterwards so the
// destructor does not destroy the dialog a second time.
void MonitorWindow::end(int result) {
    result_ = result;
    trend_.reset();
    session_.reset();
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    PostQuitMessage(result);
}

bool MonitorWindow::ask(std::string_view question) {
    // Only Yes gives true.
    return MessageBoxW(hwnd_, widen(question).c_str(), appTitle_.c_str(),
                       MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void MonitorWindow::warn(std::string_view message) {
    MessageBoxW(hwnd_, widen(message).c_str(), appTitle_.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

std::optional<PortChoice> MonitorWindow::choosePort(PortChoice current,
                                                    std::span<const std::string> portItems) {
    return runPortDialog(instance_, hwnd_, current, portItems);
}

std::optional<int> MonitorWindow::chooseSetting(int current) {
    return runSettingDialog(instance_, hwnd_, current);
}

void MonitorWindow::showConnection(std::string_view title, std::string_view connectCaption) {
    SetDlgItemTextW(hwnd_, ui::kConnectButton, widen(connectCaption).c_str());
    SetWindowTextW(hwnd_, widen(title).c_str());
}

void MonitorWindow::showDisplays(const DisplayTexts& texts) {
    SetDlgItemTextW(hwnd_, ui::kFanTypeDisplay, widen(texts.fanType).c_str());
    SetDlgItemTextW(hwnd_, ui::kDutyDisplay, widen(texts.duty).c_str());
    SetDlgItemTextW(hwnd_, ui::kSpeedDisplay, widen(texts.speed).c_str());
    SetDlgItemTextW(hwnd_, ui::kStatusLine, widen(texts.status).c_str());
}

void MonitorWindow::showStallAlarm(bool on) {
    stallAlarm_ = on;
    // Redrawn with an erase so the speed display asks for its colours again through
    // WM_CTLCOLORSTATIC; the beep sounds only when the alarm turns on.
    InvalidateRect(GetDlgItem(hwnd_, ui::kSpeedDisplay), nullptr, TRUE);
    if (on) MessageBeep(MB_ICONEXCLAMATION);
}

void MonitorWindow::startWatchdog(std::chrono::milliseconds period) {
    // SetTimer with an id already in use replaces that timer, so calling this again restarts the
    // period.
    SetTimer(hwnd_, kWatchdogTimer, static_cast<UINT>(period.count()), nullptr);
}

void MonitorWindow::stopWatchdog() {
    KillTimer(hwnd_, kWatchdogTimer);
}

void MonitorWindow::startRetryTimer(std::chrono::milliseconds period) {
    SetTimer(hwnd_, kRetryTimer, static_cast<UINT>(period.count()), nullptr);
}

void MonitorWindow::stopRetryTimer() {
    KillTimer(hwnd_, kRetryTimer);
}

void MonitorWindow::wakeFromReceiveThread() {
    // Never touches the window from this thread: the window thread takes the report.
    PostMessageW(hwnd_, kReportWaiting, 0, 0);
}

}  // namespace fanbench::monitor::win32
