#pragma once
// The Win32 face of the monitor's main window: dialog resource 102, run with a message
// loop of our own so that Enter and Escape can be taken before the dialog sees them.

#include <windows.h>

#include <memory>
#include <string>

#include "monitor/core/monitor_arguments.h"
#include "monitor/core/monitor_session.h"
#include "monitor/core/monitor_view.h"
#include "monitor/win32/trend_window.h"

namespace fanbench::monitor::win32 {

class MonitorWindow : private MonitorView {
  public:
    // The run's result when the start could not go on (startMonitor): the program's
    // status is then startStatus().
    static constexpr int kStartFailed = -2;

    MonitorWindow(HINSTANCE instance, MonitorArguments arguments);
    ~MonitorWindow();
    MonitorWindow(const MonitorWindow&) = delete;
    MonitorWindow& operator=(const MonitorWindow&) = delete;

    // Shows the window and runs until it ends; the dialog's result.
    int run();
    int startStatus() const { return startStatus_; }

  private:
    static INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR handle(UINT message, WPARAM wParam, LPARAM lParam);
    void initialise();
    bool paintMinimised();
    void end(int result);
    bool isFilteredKey(const MSG& msg) const;
    void contextMenu(POINT at);

    // MonitorView
    bool ask(std::string_view question) override;
    void warn(std::string_view message) override;
    std::optional<PortChoice> choosePort(PortChoice current,
                                         std::span<const std::string> portItems) override;
    std::optional<int> chooseSetting(int current) override;
    std::optional<std::string> chooseLogPath() override;
    void showTrend() override;
    void showConnection(std::string_view title, std::string_view connectCaption) override;
    void showDisplays(const DisplayTexts& texts) override;
    void showStallAlarm(bool on) override;
    void startWatchdog(std::chrono::milliseconds period) override;
    void stopWatchdog() override;
    void startRetryTimer(std::chrono::milliseconds period) override;
    void stopRetryTimer() override;
    void wakeFromReceiveThread() override;

    HINSTANCE instance_;
    HWND hwnd_ = nullptr;
    HICON icon_ = nullptr;
    HICON smallIcon_ = nullptr;
    HFONT valueFont_ = nullptr;
    bool stallAlarm_ = false;  // the speed display in red
    std::wstring appTitle_;    // the executable's name without extension
    MonitorArguments arguments_;
    int startStatus_ = 0;
    std::unique_ptr<TrendWindow> trend_;  // made on first use; refers to the session
    int result_ = 0;
    std::unique_ptr<MonitorSession> session_;  // made once the window exists
};

}  // namespace fanbench::monitor::win32
