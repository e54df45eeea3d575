#include "monitor/core/monitor_session.h"

#include <algorithm>
#include <string>
#include <system_error>

#include "monitor/core/monitor_ui.h"
#include "monitor/core/platform.h"
#include "seriallink/port_list.h"
#include "seriallink/port_map.h"
#include "trace/debug_trace.h"

namespace fanbench::monitor {

namespace {
constexpr std::size_t kReadChunk = 16;
constexpr auto kStopBound = std::chrono::milliseconds(1000);
constexpr const char* kSection = "Setting";
constexpr const char* kKey = "IgnoreRotation";
}  // namespace

MonitorSession::MonitorSession(MonitorView& view, std::filesystem::path settingsFile, Clock clock,
                               SessionPeriods periods)
    : view_(view),
      periods_(periods),
      settingsFile_(std::move(settingsFile)),
      consumer_(
          state_.ignoreRotation, state_.connection,
          clock ? std::move(clock) : Clock(platform::localTimeNow),
          [this](DisplayUpdate update) {
              // Receive thread: hand a copy over, never wait for the window. One
              // wake-up at a time; the window shows whatever is newest then.
              if (mailbox_.put(std::move(update))) view_.wakeFromReceiveThread();
          },
          [this](std::string mark) { logTee_.mark(std::move(mark)); }),
      logTee_(consumer_),
      assembler_(protocol::CapacityRule::WrapAt256, logTee_) {}

MonitorSession::~MonitorSession() {
    stopConnection(std::chrono::milliseconds::max());
}

void MonitorSession::loadSettings() {
    state_.ignoreRotation.store(platform::readProfileInt(settingsFile_, kSection, kKey, 1));
    // The value the next start will have, as far as this run knows.
    kept_ = state_.ignoreRotation.load();
}

void MonitorSession::saveSettings() {
    // The user's configuration folder may not exist yet; beside the executable it does.
    std::error_code ignored;
    std::filesystem::create_directories(settingsFile_.parent_path(), ignored);
    // The value in memory stays as set; the user learns that the next start will not
    // have it.
    const int value = state_.ignoreRotation.load();
    const Outcome saved =
        platform::writeProfileString(settingsFile_, kSection, kKey, std::to_string(value));
    if (saved) {
        kept_ = value;
        warned_.reset();
        return;
    }
    // Said once for a value: the same failure at Exit, or for a value the next start
    // has anyway, is no news.
    if (value == kept_ || value == warned_) return;
    warned_ = value;
    view_.warn(ui::settingNotSavedText(saved.failure()));
}

void MonitorSession::restartWatchdog() {
    view_.stopWatchdog();
    view_.startWatchdog(periods_.watchdog);
}

void MonitorSession::stopConnection(std::chrono::milliseconds bound) {
    if (worker_) {
        worker_->stop(bound);
        worker_.reset();
    }
    port_.close();
    // Reports of the closed connection still in the mailbox must not show.
    state_.connection.fetch_add(1, std::memory_order_acq_rel);
}

void MonitorSession::connectClicked() {
    if (isConnected()) {
        if (!view_.ask(ui::kAskClosePort)) return;
        stopConnection(kStopBound);
        connected_ = false;
        view_.stopRetryTimer();
        view_.stopWatchdog();
        trend_.gap();
        view_.showConnection(ui::kAppTitle, ui::kConnect);
        show({"", "", "", ""});
        return;
    }

    const std::vector<int> numbers =
        ui::portListNumbers(seriallink::existingPortNumbers(), state_.portNumber);
    std::vector<std::string> items;
    for (const int n : numbers) items.push_back("COM" + std::to_string(n));
    const auto last = std::find(numbers.begin(), numbers.end(), state_.portNumber);
    const std::optional<PortChoice> choice = view_.choosePort(
        {static_cast<int>(last == numbers.end() ? 0 : last - numbers.begin()), state_.baudIndex},
        items);
    if (!choice || choice->portSelection < 0 ||
        choice->portSelection >= static_cast<int>(numbers.size()))
        return;
    state_.portNumber = numbers[static_cast<std::size_t>(choice->portSelection)];
    state_.baudIndex = choice->baudSelection;
    debugTrace("Port Open COM:%d Baud:%d\r\n", state_.portNumber, baudRate());
    const Outcome opened =
        port_.open(state_.portNumber, baudRate(), seriallink::PortSharing::Exclusive);
    if (!opened) {
        view_.warn(ui::kPortDoesNotOpen);
        // The box says what the program has always said; the status line says why.
        show({"", "", "", ui::openFailureText(state_.portNumber, opened.failure())});
        return;
    }
    identity_ = seriallink::deviceIdentity(port_.devicePath());
    connectedPath_ = port_.devicePath();
    if (const Outcome started = startWorker(); !started) {
        port_.close();
        view_.warn(ui::kPortDoesNotOpen);
        show({"", "", "", ui::openFailureText(state_.portNumber, started.failure())});
        return;
    }
    connected_ = true;
    view_.showConnection(ui::connectedTitle(state_.portNumber), ui::kDisconnect);
}

int MonitorSession::baudRate() const {
    return static_cast<int>(kBaudRateTable.at(static_cast<std::size_t>(state_.baudIndex)));
}

Outcome MonitorSession::startWorker() {
    lossShown_ = false;
    waitingShown_.clear();
    logTee_.setComPort(state_.portNumber);
    const unsigned connection = state_.connection.load(std::memory_order_acquire);
    worker_ = std::make_unique<seriallink::ReceiveWorker>(
        port_, kReadChunk, assembler_, [this, connection] {
            // Receive thread: the window says so when it next wakes.
            debugTrace("Device lost\r\n");
            lostConnection_.store(connection, std::memory_order_release);
            view_.wakeFromReceiveThread();
        });
    if (Outcome started = worker_->start(); !started) {
        worker_.reset();
        return started;
    }
    restartWatchdog();
    return {};
}

void MonitorSession::receiveWoke() {
    const unsigned current = state_.connection.load(std::memory_order_acquire);
    const std::optional<DisplayUpdate> newest = mailbox_.take();
    if (newest && newest->connection == current && port_.isOpen()) {
        // A stall takes the status line; nothing else of the display changes.
        const bool stalled = newest->stalledSince.has_value();
        const std::string status = stalled ? stalledText(*newest->stalledSince) : newest->status;
        show({newest->fanType, newest->duty, newest->speed, status});
        setStallAlarm(stalled);
        trend_.add(sessionSeconds(), newest->measuredRpm, newest->dutyPercent);
        restartWatchdog();
    }
    // The device went away: the window says so, clears its old values as after a
    // silence, and looks for the device again every second until it is back or the
    // user disconnects. Title and caption stay connected.
    if (!lossShown_ && port_.isOpen() &&
        lostConnection_.load(std::memory_order_acquire) == current) {
        lossShown_ = true;
        view_.stopWatchdog();
        stopConnection(kStopBound);  // the worker has ended; the port is dead
        trend_.gap();
        show({"", "", "", ui::deviceGoneText(state_.portNumber)});
        view_.startRetryTimer(periods_.retry);
    }
}

void MonitorSession::retryTimerFired() {
    if (!isReconnecting()) {
        view_.stopRetryTimer();
        return;
    }
    // The port map is looked up anew: a new device linked at the same entry counts, but
    // only the kind of device the connection was made to.
    const std::optional<std::string> path = seriallink::portDevicePath(state_.portNumber);
    if (!path) return;
    if (*path != connectedPath_) {
        showWaiting(ui::entryMissingText(state_.portNumber));
        return;
    }
    if (const std::optional<std::string> stale =
            seriallink::staleSimulatorLink(state_.portNumber)) {
        showWaiting(ui::openFailureText(state_.portNumber, {"open", "", *stale, {}}));
        return;
    }
    if (identity_) {
        // The same adapter, not another that took its name.
        const std::optional<seriallink::DeviceIdentity> now = seriallink::deviceIdentity(*path);
        if (now != identity_) {
            if (now) showWaiting(ui::otherDeviceText(state_.portNumber));
            return;
        }
    }
    // Not there yet (or busy): the next tick tries again, the status line keeps saying
    // the device is gone.
    if (!port_.openDevice(*path, baudRate(), seriallink::PortSharing::Exclusive)) return;
    debugTrace("Port Reopen COM:%d\r\n", state_.portNumber);
    if (const Outcome started = startWorker(); !started) {
        port_.close();
        showWaiting(ui::openFailureText(state_.portNumber, started.failure()));
        return;
    }
    view_.stopRetryTimer();
}

void MonitorSession::show(const DisplayTexts& texts) {
    shown_ = {std::string(texts.fanType), std::string(texts.duty), std::string(texts.speed)};
    view_.showDisplays(texts);
    // Emptied displays (silence, a lost device, a disconnect) show no alarm either.
    if (texts.speed.empty()) setStallAlarm(false);
}

void MonitorSession::setStallAlarm(bool on) {
    if (on == stallAlarm_) return;
    stallAlarm_ = on;
    view_.showStallAlarm(on);
}

void MonitorSession::showWaiting(const std::string& text) {
    if (waitingShown_ == text) return;
    waitingShown_ = text;
    show({"", "", "", text});
}

void MonitorSession::watchdogExpired() {
    debugTrace("Receive Timeout\r\n");
    view_.stopWatchdog();
    trend_.gap();
    if (lossShown_) return;  // "gone" says more than "No Receive."
    show({"", "", "", ui::kNoReceive});
}

void MonitorSession::menuChosen(MenuCommand command) {
    switch (command) {
        case MenuCommand::StartLog:
            if (const std::optional<std::string> path = view_.chooseLogPath()) {
                if (const Outcome started = startLog(*path); !started)
                    view_.warn(started.failure().describe());
            }
            break;
        case MenuCommand::StopLog:
            stopLog();
            break;
        case MenuCommand::Trend:
            view_.showTrend();
            break;
        default:
            break;
    }
}

Outcome MonitorSession::startLog(const std::string& path) {
    Result<std::unique_ptr<reportlog::ReportLog>> log = reportlog::ReportLog::open(path);
    if (!log) return log.outcome();
    std::unique_ptr<reportlog::ReportLog> previous = logTee_.take();
    logTee_.set(log.take(), state_.portNumber);
    logPath_ = path;
    return {};  // `previous` writes what it has and closes, off the receive thread's way
}

void MonitorSession::stopLog() {
    logTee_.take();
}

bool MonitorSession::isLogging() const {
    return logTee_.active();
}

double MonitorSession::sessionSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
}

void MonitorSession::sendClicked(int fanTypeSelection, int dutySelection) {
    if (!isConnected()) return;
    const std::uint8_t command[2] = {
        protocol::fanTypeCommand(static_cast<std::uint8_t>(fanTypeSelection + 1)),
        static_cast<std::uint8_t>(dutySelection | 0x80)};
    debugTrace("Pin:%02X Duty:%02X\r\n", command[0], command[1]);
    // While the device is gone the status line says so already.
    if (const Outcome sent = port_.write(command); !sent && port_.isOpen())
        show({shown_.fanType, shown_.duty, shown_.speed, sent.failure().describe()});
}

void MonitorSession::settingClicked() {
    const std::optional<int> checked = view_.chooseSetting(state_.ignoreRotation.load());
    if (!checked) return;
    state_.ignoreRotation.store(*checked);
    saveSettings();
}

bool MonitorSession::exitRequested() {
    if (!view_.ask(ui::kAskExit)) return false;
    if (isConnected()) {
        view_.stopWatchdog();
        view_.stopRetryTimer();
        stopConnection(kStopBound);
        connected_ = false;
    }
    saveSettings();
    return true;
}

}  // namespace fanbench::monitor
