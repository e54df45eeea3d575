#pragma once
// The monitor's behaviour, free of any window system: connecting and disconnecting,
// the hand-over of reports from the receive thread, the receive watchdog, sending fan
// commands, the setting and the exit question. A face (Qt, Win32) forwards its
// buttons, timer and wake-ups here and draws what the session tells its MonitorView.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "monitor/core/monitor_menus.h"
#include "monitor/core/monitor_state.h"
#include "monitor/core/monitor_view.h"
#include "monitor/core/report_display.h"
#include "monitor/core/trend_model.h"
#include "monitor/core/update_mailbox.h"
#include "protocol/frame_assembler.h"
#include "reportlog/report_log.h"
#include "reportlog/report_tee.h"
#include "seriallink/device_identity.h"
#include "seriallink/receive_worker.h"
#include "seriallink/serial_port.h"

namespace fanbench::monitor {

inline constexpr std::chrono::milliseconds kWatchdogPeriod{5000};
// How often a lost device is looked for again.
inline constexpr std::chrono::milliseconds kRetryPeriod{1000};

// The session's timer periods. The program keeps the defaults; tests shorten them so
// they wait for an expiry rather than sit through five seconds.
struct SessionPeriods {
    std::chrono::milliseconds watchdog = kWatchdogPeriod;
    std::chrono::milliseconds retry = kRetryPeriod;
};

class MonitorSession {
  public:
    using Clock = std::function<LocalTime()>;

    MonitorSession(MonitorView& view, std::filesystem::path settingsFile, Clock clock = {},
                   SessionPeriods periods = {});
    // Stops and joins the receive thread before anything it uses goes, then closes.
    ~MonitorSession();
    MonitorSession(const MonitorSession&) = delete;
    MonitorSession& operator=(const MonitorSession&) = delete;

    // Reads the setting; the last step of the window's initialisation.
    void loadSettings();

    // Connect/Disconnect button.
    void connectClicked();
    // Send button, with the two lists' selections (fan type 0 = 3Pin, duty 0..20).
    void sendClicked(int fanTypeSelection, int dutySelection);
    // Setting button.
    void settingClicked();
    // Exit button or close request: asks, and on Yes stops the connection and writes
    // the setting. True when the window is to end.
    [[nodiscard]] bool exitRequested();
    // The watchdog's timer fired.
    void watchdogExpired();
    // The window thread's answer to MonitorView::wakeFromReceiveThread().
    void receiveWoke();
    // The reconnect timer fired: looks for the lost device again.
    void retryTimerFired();

    // An item of the main window's context menu (mainWindowMenu) was chosen.
    void menuChosen(MenuCommand command);

    // Appends every accepted report to `path` from now on (a log already running is
    // replaced, unless this one cannot be opened).
    Outcome startLog(const std::string& path);
    void stopLog();
    bool isLogging() const;
    // The file the log goes to, as given; empty when not logging.
    std::string logPath() const { return isLogging() ? logPath_ : std::string(); }

    // The session's reports for the trend window, on the window thread.
    const TrendModel& trend() const { return trend_; }
    // Seconds since the session started, on the trend's time axis.
    double sessionSeconds() const;

    // Connected as the user sees it: also while a lost device is being looked for.
    bool isConnected() const { return connected_; }
    bool isReconnecting() const { return connected_ && !port_.isOpen(); }
    int ignoreRotation() const { return state_.ignoreRotation.load(); }
    int portNumber() const { return state_.portNumber; }
    const std::filesystem::path& settingsFile() const { return settingsFile_; }

  private:
    int baudRate() const;
    Outcome startWorker();
    void stopConnection(std::chrono::milliseconds bound);
    void restartWatchdog();
    // Writes the setting; a failure is said once for the value it lost.
    void saveSettings();

    MonitorView& view_;
    const SessionPeriods periods_;
    std::filesystem::path settingsFile_;
    MonitorState state_;
    std::optional<int> kept_;    // the setting as the file holds it, as far as known
    std::optional<int> warned_;  // a value whose failed save was said
    seriallink::SerialPort port_;
    UpdateMailbox mailbox_;  // receive thread -> window thread
    ReportConsumer consumer_;
    reportlog::ReportTee logTee_;  // frames: logged when a log is on, then shown
    std::string logPath_;
    protocol::FrameAssembler assembler_;  // lives for the whole run, across connections
    std::unique_ptr<seriallink::ReceiveWorker> worker_;
    // The connection whose device went away (set on the receive thread), and whether
    // the window says so already.
    static constexpr unsigned kNoLoss = ~0u;
    std::atomic<unsigned> lostConnection_{kNoLoss};
    bool lossShown_ = false;
    bool stallAlarm_ = false;
    bool connected_ = false;
    // The adapter of the connection, when it has a USB identity: only it is reopened.
    std::optional<seriallink::DeviceIdentity> identity_;
    // The device path the connection was made to (a port map link, or the built-in
    // port): a reconnect opens that one only, never the fallback of another kind.
    std::string connectedPath_;
    // The status line's last word while waiting for the device, so it is said once.
    std::string waitingShown_;
    void showWaiting(const std::string& text);
    void setStallAlarm(bool on);
    // Every display goes through here, so a status can be shown beside the values.
    void show(const DisplayTexts& texts);
    struct ShownValues {
        std::string fanType, duty, speed;
    } shown_;
    TrendModel trend_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace fanbench::monitor
