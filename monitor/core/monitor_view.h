#pragma once
// What the monitor session needs from a window, whatever draws it. Every call but
// wakeFromReceiveThread() comes on the window thread.

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "monitor/core/report_display.h"

namespace fanbench::monitor {

struct PortChoice {
    int portSelection = 0;  // index in the port list offered
    int baudSelection = 0;  // index in the baud rate table
};

// The four text fields, set in this order: fan type, duty, speed, status line.
struct DisplayTexts {
    std::string_view fanType;
    std::string_view duty;
    std::string_view speed;
    std::string_view status;
};

class MonitorView {
  public:
    // A yes/no question with the question icon, captioned with the application title.
    virtual bool ask(std::string_view question) = 0;
    // A message with the exclamation icon and an OK button.
    virtual void warn(std::string_view message) = 0;
    // The port dialog, modal, offering `portItems` ("COM1" ...); nothing when it ended
    // with anything but OK.
    virtual std::optional<PortChoice> choosePort(PortChoice current,
                                                 std::span<const std::string> portItems) = 0;
    // The setting dialog, modal; the new check state (1 or 0), nothing when cancelled.
    virtual std::optional<int> chooseSetting(int current) = 0;
    // The system's save dialog for the report log, without an overwrite question (a log
    // is appended to); the file as UTF-8, nothing when cancelled.
    virtual std::optional<std::string> chooseLogPath() = 0;
    // Opens the trend window (one per window), or raises it.
    virtual void showTrend() = 0;

    virtual void showConnection(std::string_view title, std::string_view connectCaption) = 0;
    virtual void showDisplays(const DisplayTexts& texts) = 0;
    // The stall alarm: on, the speed display turns red and the system's alert sound
    // plays once; off, the display is as always. Called only when it changes.
    virtual void showStallAlarm(bool on) = 0;

    // The receive watchdog: one timer, started anew by each call.
    virtual void startWatchdog(std::chrono::milliseconds period) = 0;
    virtual void stopWatchdog() = 0;

    // The reconnect timer: fires MonitorSession::retryTimerFired() every `period` until
    // stopped.
    virtual void startRetryTimer(std::chrono::milliseconds period) = 0;
    virtual void stopRetryTimer() = 0;

    // Called on the receive thread: the window thread must call
    // MonitorSession::receiveWoke() soon. Must not wait for the window thread.
    virtual void wakeFromReceiveThread() = 0;

  protected:
    ~MonitorView() = default;
};

}  // namespace fanbench::monitor
