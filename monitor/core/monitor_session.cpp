#include "monitor/core/monitor_session.h"

#include <string>
#include <system_error>

#include "monitor/core/monitor_ui.h"
#include "monitor/core/platform.h"
#include "seriallink/debug_trace.h"

namespace fanbench::monitor {

namespace {
constexpr std::size_t kReadChunk = 16;
constexpr auto kStopBound = std::chrono::milliseconds(1000);
constexpr const char* kSection = "Setting";
constexpr const char* kKey = "IgnoreRotation";
}  // namespace

MonitorSession::MonitorSession(MonitorView& view, std::filesystem::path settingsFile, Clock clock)
    : view_(view),
      settingsFile_(std::move(settingsFile)),
      consumer_(state_.ignoreRotation, state_.connection,
                clock ? std::move(clock) : Clock(platform::localTimeNow),
                [this](DisplayUpdate update) {
                    // Receive thread: hand a copy over, never wait for the window. One
                    // wake-up at a time; the window shows whatever is newest then.
                    if (mailbox_.put(std::move(update))) view_.wakeFromReceiveThread();
                }),
      assembler_(protocol::CapacityRule::WrapAt256, consumer_) {}

MonitorSession::~MonitorSession() {
    stopConnection(std::chrono::milliseconds::max());
}

void MonitorSession::loadSettings() {
    state_.ignoreRotation.store(platform::readProfileInt(settingsFile_, kSection, kKey, 1));
}

void MonitorSession::saveSettings() {
    // The user's configuration folder may not exist yet; beside the executable it does.
    std::error_code ignored;
    std::filesystem::create_directories(settingsFile_.parent_path(), ignored);
    // A failed write is not reported; the value in memory stays as set.
    platform::writeProfileString(settingsFile_, kSection, kKey,
                                 std::to_string(state_.ignoreRotation.load()));
}

void MonitorSession::restartWatchdog() {
    view_.stopWatchdog();
    view_.startWatchdog(kWatchdogPeriod);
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
        view_.stopWatchdog();
        view_.showConnection(ui::kAppTitle, ui::kConnect);
        view_.showDisplays({"", "", "", ""});
        return;
    }

    const std::optional<PortChoice> choice =
        view_.choosePort({state_.portNumber - 1, state_.baudIndex});
    if (!choice) return;
    state_.portNumber = choice->portSelection + 1;
    state_.baudIndex = choice->baudSelection;
    const int baud =
        static_cast<int>(kBaudRateTable.at(static_cast<std::size_t>(state_.baudIndex)));
    debugTrace("Port Open COM:%d Baud:%d\r\n", state_.portNumber, baud);
    if (!port_.open(state_.portNumber, baud, seriallink::PortSharing::Exclusive)) {
        view_.warn(ui::kPortDoesNotOpen);
        return;
    }
    lossShown_ = false;
    const unsigned connection = state_.connection.load(std::memory_order_acquire);
    worker_ = std::make_unique<seriallink::ReceiveWorker>(
        port_, kReadChunk, assembler_, [this, connection] {
            // Receive thread: the window says so when it next wakes.
            debugTrace("Device lost\r\n");
            lostConnection_.store(connection, std::memory_order_release);
            view_.wakeFromReceiveThread();
        });
    worker_->start();  // as before, the outcome is not examined: the port is open
    restartWatchdog();
    view_.showConnection(ui::connectedTitle(state_.portNumber), ui::kDisconnect);
}

void MonitorSession::receiveWoke() {
    const unsigned current = state_.connection.load(std::memory_order_acquire);
    const std::optional<DisplayUpdate> newest = mailbox_.take();
    if (newest && newest->connection == current && isConnected()) {
        view_.showDisplays({newest->fanType, newest->duty, newest->speed, newest->status});
        restartWatchdog();
    }
    // The device went away: no report will come, and the window says why, until the
    // user disconnects; its old values are cleared as after a silence.
    if (!lossShown_ && isConnected() &&
        lostConnection_.load(std::memory_order_acquire) == current) {
        lossShown_ = true;
        view_.stopWatchdog();
        view_.showDisplays({"", "", "", ui::deviceGoneText(state_.portNumber)});
    }
}

void MonitorSession::watchdogExpired() {
    debugTrace("Receive Timeout\r\n");
    view_.stopWatchdog();
    if (lossShown_) return;  // "gone" says more than "No Receive."
    view_.showDisplays({"", "", "", ui::kNoReceive});
}

void MonitorSession::sendClicked(int fanTypeSelection, int dutySelection) {
    if (!isConnected()) return;
    const std::uint8_t command[2] = {
        protocol::fanTypeCommand(static_cast<std::uint8_t>(fanTypeSelection + 1)),
        static_cast<std::uint8_t>(dutySelection | 0x80)};
    debugTrace("Pin:%02X Duty:%02X\r\n", command[0], command[1]);
    port_.write(command);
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
        stopConnection(kStopBound);
    }
    saveSettings();
    return true;
}

}  // namespace fanbench::monitor
