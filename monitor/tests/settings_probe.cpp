// A stand-in for the monitor program in the settings-location tests: it finds its
// setting file exactly as Rotalyx does (from where its own executable lies), then
//   settings_probe get     prints the file's path and the value it reads
//   settings_probe set N   sets the value through the setting dialog's path and exits
//                          through the exit question's path, as a user would.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "monitor/core/monitor_session.h"
#include "monitor/core/settings_location.h"

namespace {

class AnsweringView : public fanbench::monitor::MonitorView {
  public:
    explicit AnsweringView(int setting) : setting_(setting) {}
    bool ask(std::string_view) override { return true; }
    void warn(std::string_view) override {}
    std::optional<fanbench::monitor::PortChoice> choosePort(fanbench::monitor::PortChoice,
                                                            std::span<const std::string>) override {
        return std::nullopt;
    }
    std::optional<int> chooseSetting(int) override { return setting_; }
    std::optional<std::string> chooseLogPath() override { return std::nullopt; }
    void showTrend() override {}
    void showConnection(std::string_view, std::string_view) override {}
    void showDisplays(const fanbench::monitor::DisplayTexts&) override {}
    void showStallAlarm(bool) override {}
    void startWatchdog(std::chrono::milliseconds) override {}
    void stopWatchdog() override {}
    void startRetryTimer(std::chrono::milliseconds) override {}
    void stopRetryTimer() override {}
    void wakeFromReceiveThread() override {}

  private:
    int setting_;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace fanbench::monitor;
    const std::string command = argc > 1 ? argv[1] : "";
    AnsweringView view(argc > 2 ? std::atoi(argv[2]) : 1);
    MonitorSession session(view, settingsPath());
    session.loadSettings();
    if (command == "get") {
        std::printf("%s\n%d\n", session.settingsFile().c_str(), session.ignoreRotation());
        return 0;
    }
    if (command == "set") {
        session.settingClicked();
        return session.exitRequested() ? 0 : 1;
    }
    return 2;
}
