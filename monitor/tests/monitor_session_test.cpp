// The monitor's behaviour without any window: a recording view answers the questions
// and dialogs, the test fires the watchdog and plays the window thread's part.

#include "monitor/core/monitor_session.h"
#include "monitor/core/monitor_startup.h"

#include <gtest/gtest.h>

#include <termios.h>
#include "monitor/core/stall_watch.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "monitor/core/monitor_ui.h"
#include "monitor/core/platform.h"
#include "monitor/core/settings_location.h"
#include "pty_tester.h"

namespace fanbench::monitor {
namespace {

using testsupport::Bytes;
using testsupport::PtyTester;
using testsupport::TempConfigHome;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One snapshot of the four display texts that a showDisplays call carries. The defaulted equality
// lets a test compare a whole snapshot at once, for example the four empty strings that a
// disconnect leaves.
struct Shown {
    std::string fanType, duty, speed, status;
    friend bool operator==(const Shown&, const Shown&) = default;
};
// Prints a snapshot as [fanType|duty|speed|status], so a failed expectation shows every field on
// one line.
std::ostream& operator<<(std::ostream& os, const Shown& s) {
    return os << '[' << s.fanType << '|' << s.duty << '|' << s.speed << '|' << s.status << ']';
}

// A MonitorView that opens no window. Each dialog returns a canned answer that the test set
// beforehand and records what it was offered. Each display, timer and alarm call is kept so it can
// be checked afterwards.
class RecordingView : public MonitorView {
  public:
    // What the user will answer, in order; an unexpected question fails the test.
    std::deque<bool> answers;
    // An empty optional stands for a cancelled port dialog; otherwise it holds the selections the
    // session receives.
    std::optional<PortChoice> portAnswer;
    std::vector<std::string> portItems;
    std::optional<int> settingAnswer;

    // Every question text passed to ask, in order, including questions asked after the queued
    // answers ran out.
    std::vector<std::string> asked;
    std::vector<std::string> warnings;
    std::optional<PortChoice> portOffered;
    std::optional<int> settingOffered;
    // Both start out as the disconnected texts, so a test that never connects can still compare
    // them with what a failure shows.
    std::string title = "Rotalyx";
    std::string caption = "Connect";
    // Grows by one entry per showDisplays call, so its size counts how often the session redrew.
    // Several tests compare sizes to prove that nothing was shown.
    std::vector<Shown> shown;
    // Tracks whether the watchdog is running, as the session's start and stop calls leave it.
    bool watchdogArmed = false;
    std::chrono::milliseconds watchdogPeriod{0};

    // Takes answers first-in, first-out. When the queue is empty the test fails, and the view
    // answers no, so a question the test did not plan for cannot pass unnoticed.
    bool ask(std::string_view question) override {
        asked.emplace_back(question);
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected question " << question;
            return false;
        }
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    void warn(std::string_view message) override { warnings.emplace_back(message); }
    // Records the preselected port and the list of items before returning the canned choice. The
    // tests read these to see which port the session remembered.
    std::optional<PortChoice> choosePort(PortChoice current,
                                         std::span<const std::string> items) override {
        portOffered = current;
        portItems.assign(items.begin(), items.end());
        return portAnswer;
    }
    std::optional<int> chooseSetting(int current) override {
        settingOffered = current;
        return settingAnswer;
    }
    std::optional<std::string> chooseLogPath() override { return logPathAnswer; }
    void showTrend() override { ++trendsShown; }
    std::optional<std::string> logPathAnswer;
    int trendsShown = 0;
    void showConnection(std::string_view t, std::string_view c) override {
        title = t;
        caption = c;
    }
    void showDisplays(const DisplayTexts& t) override {
        shown.push_back({std::string(t.fanType), std::string(t.duty), std::string(t.speed),
                         std::string(t.status)});
    }
    void showStallAlarm(bool on) override { alarms.push_back(on); }
    std::vector<bool> alarms;  // each change of the stall alarm, in order
    // Starting a watchdog that is already armed fails the test, so the session must stop the timer
    // before it arms the timer again.
    void startWatchdog(std::chrono::milliseconds period) override {
        EXPECT_FALSE(watchdogArmed) << "a restart kills the timer first";
        watchdogArmed = true;
        watchdogPeriod = period;
    }
    void stopWatchdog() override { watchdogArmed = false; }
    void startRetryTimer(std::chrono::milliseconds period) override {
        retryArmed = true;
        retryPeriod = period;
    }
    void stopRetryTimer() override { retryArmed = false; }
    bool retryArmed = false;
    std::chrono::milliseconds retryPeriod{0};

    // The receive thread calls this method, not the test thread, so the counter is guarded by the
    // mutex. Counting wakes, instead of setting a flag, means a wake that arrives before
    // waitForWake is called is not lost.
    void wakeFromReceiveThread() override {
        std::lock_guard lock(mutex_);
        ++wakes_;
        woke_.notify_all();
    }
    // Waits for the receive thread's next wake-up.
    bool waitForWake(std::chrono::milliseconds limit = 3000ms) {
        std::unique_lock lock(mutex_);
        // The predicate guards against spurious wake-ups. Each successful wait uses up exactly one
        // wake, so two reports need two waits.
        const bool woke = woke_.wait_for(lock, limit, [this] { return wakes_ > 0; });
        if (woke) --wakes_;
        return woke;
    }

  private:
    std::mutex mutex_;
    std::condition_variable woke_;
    int wakes_ = 0;
};

// A fixed clock for the session, so every status time and log mark in the expectations reads
// 12:34:56.
constexpr LocalTime kNoon{12, 34, 56};

class MonitorSessionTest : public ::testing::Test {
  protected:
    // The tester becomes reachable as COM5 before any test runs. Settings are loaded with no ini
    // file present, so every test starts from the defaults.
    MonitorSessionTest() {
        tester.linkAs(5);
        session.loadSettings();
    }

    void connect(int comPort = 5) {
        // Port selections are zero-based indices into the port list: COM5 is index 4. The baud
        // selection 6 is the item that baudItem(6) shows as 9600.
        view.portAnswer = PortChoice{comPort - 1, 6};
        session.connectClicked();
        ASSERT_TRUE(session.isConnected());
    }
    void disconnect() {
        view.answers.push_back(true);
        session.connectClicked();
        ASSERT_FALSE(session.isConnected());
    }
    // A report from the tester, shown as the window thread would show it.
    void deliver(const protocol::FanReport& report) {
        tester.sendReport(report);
        ASSERT_TRUE(view.waitForWake());
        session.receiveWoke();
    }
    std::string iniText() const {
        // Opened in binary mode so the comparisons check the exact newline bytes that the session
        // wrote.
        std::ifstream in(ini, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // Members are constructed in declaration order and destroyed in reverse. The session is built
    // after the view and the ini path it uses, and it is destroyed first, so its receive thread
    // ends before the view goes away.
    TempConfigHome home;
    PtyTester tester;
    fs::path ini = fs::path(home.path()) / "Rotalyx.ini";
    RecordingView view;
    MonitorSession session{view, ini, [] { return kNoon; }};
};

TEST_F(MonitorSessionTest, ConnectShowsReportsAndDisconnectClearsEverything) {
    connect();
    EXPECT_EQ(view.portOffered->portSelection, 0);  // COM1 first
    EXPECT_EQ(view.portOffered->baudSelection, 6);  // 9600
    EXPECT_EQ(view.title, "Rotalyx COM5");
    EXPECT_EQ(view.caption, "Disconnect");
    EXPECT_TRUE(view.watchdogArmed);
    EXPECT_EQ(view.watchdogPeriod, 5000ms);

    // The shown texts are the report's fields scaled: duty 10 shows as 50 and count 30 shows as
    // 900. The status line is the clock time followed by the report's bytes in hex.
    deliver({2, 10, 30});
    ASSERT_EQ(view.shown.size(), 1u);
    EXPECT_EQ(view.shown.back(),
              (Shown{"4", "50", "900", "12:34:56 02 0A 00 00 00 00 00 00 00 00 00 00 03 00"}));
    EXPECT_TRUE(view.watchdogArmed);

    // Answering no to the close question must leave the connection and its watchdog as they were.
    view.answers.push_back(false);
    session.connectClicked();
    EXPECT_EQ(view.asked.back(), "ポートを閉じますか？");
    EXPECT_TRUE(session.isConnected());
    EXPECT_TRUE(view.watchdogArmed);

    disconnect();
    EXPECT_EQ(view.title, "Rotalyx");
    EXPECT_EQ(view.caption, "Connect");
    EXPECT_EQ(view.shown.back(), (Shown{"", "", "", ""}));
    EXPECT_FALSE(view.watchdogArmed);

    // With a cancelled dialog, this Connect only reveals which port the dialog preselects.
    view.portAnswer.reset();
    session.connectClicked();
    EXPECT_EQ(view.portOffered->portSelection, 4);  // the port used last
}

TEST_F(MonitorSessionTest, CancelledOrFailedPortChoice) {
    view.portAnswer.reset();
    session.connectClicked();
    EXPECT_FALSE(session.isConnected());
    // Port 1 is the starting choice; a cancel leaves it unchanged.
    EXPECT_EQ(session.portNumber(), 1);  // cancelling remembers nothing

    // Index 8 is COM9, and no link exists for it in the test's port folder.
    view.portAnswer = PortChoice{8, 6};  // nothing behind COM9
    session.connectClicked();
    EXPECT_FALSE(session.isConnected());
    EXPECT_EQ(view.warnings, std::vector<std::string>{"A port does not open."});
    EXPECT_EQ(view.title, "Rotalyx");
    EXPECT_EQ(view.caption, "Connect");
    ASSERT_EQ(view.shown.size(), 1u);  // the box says it failed, the status line why
    // rfind with position 0 returning 0 means the status starts with the port name. The size check
    // below requires a reason after it.
    EXPECT_EQ(view.shown.back().status.rfind("COM9: ", 0), 0u) << view.shown.back();
    EXPECT_GT(view.shown.back().status.size(), 6u);
    EXPECT_FALSE(view.watchdogArmed);
    EXPECT_EQ(session.portNumber(), 9);  // a failed open still remembers the choice
}

// What a simulator killed with SIGKILL leaves: its link, and its lock file naming the
// link's target, with nobody holding the lock.
void leaveStaleSimulatorLink(const TempConfigHome& home, int com, const std::string& target) {
    // Removing any existing link first is needed because create_symlink fails when the link path
    // already exists.
    fs::create_directories(home.portMapDir());
    const std::string link = home.portMapDir() + "/com" + std::to_string(com);
    fs::remove(link);
    fs::create_symlink(target, link);
    // The lock file holds the link's target, as a running simulator's would, but no process holds
    // the lock.
    std::ofstream(home.portMapDir() + "/.com" + std::to_string(com) + ".fantester-sim") << target;
}

TEST_F(MonitorSessionTest, AStaleSimulatorLinkIsNeverOpened) {
    // A cooked line has ECHO set. It stands for an unrelated terminal that received the dead
    // simulator's device name.
    PtyTester someonesTerminal(PtyTester::Line::Cooked);  // took the dead simulator's number
    leaveStaleSimulatorLink(home, 7, someonesTerminal.slavePath());
    view.portAnswer = PortChoice{6, 6};
    session.connectClicked();
    EXPECT_FALSE(session.isConnected());
    EXPECT_EQ(view.warnings, std::vector<std::string>{"A port does not open."});
    ASSERT_FALSE(view.shown.empty());
    // The device tried, then why, as Dutyramp says it.
    EXPECT_NE(view.shown.back().status.find(
                  "COM7: com7 -> " + someonesTerminal.slavePath() +
                  ": left by a fantester-sim that is no longer running; " +
                  someonesTerminal.slavePath() + " may now be another terminal"),
              std::string::npos)
        << view.shown.back();
    // Reading the terminal's flags afterwards shows that the session never put the line into raw
    // mode. The drain shows that nothing was written to it.
    termios tio{};
    ASSERT_EQ(::tcgetattr(someonesTerminal.slaveFd(), &tio), 0);
    EXPECT_NE(tio.c_lflag & ECHO, 0u) << "the terminal's settings are untouched";
    EXPECT_TRUE(someonesTerminal.drain(50ms).empty());
}

TEST_F(MonitorSessionTest, AReconnectReopensOnlyTheDeviceTheConnectionWasMadeTo) {
    connect();
    // A hang-up makes the receive thread wake the window, and the session then switches to looking
    // for the device.
    tester.hangUp();
    ASSERT_TRUE(view.waitForWake());
    session.receiveWoke();
    ASSERT_TRUE(session.isReconnecting());

    // The entry is gone (the simulator removed its link): the built-in port that now
    // answers to COM5 is not opened instead.
    fs::remove(home.portMapDir() + "/com5");
    // With the link gone, a retry must not fall back to any other device answering to COM5; it
    // only reports that it is waiting.
    session.retryTimerFired();
    EXPECT_TRUE(session.isReconnecting());
    EXPECT_EQ(view.shown.back().status, "COM5's link is missing: waiting for it.");

    // A simulator's link again, but the simulator is dead: its terminal number may be
    // somebody else's now.
    PtyTester someonesTerminal(PtyTester::Line::Cooked);
    leaveStaleSimulatorLink(home, 5, someonesTerminal.slavePath());
    session.retryTimerFired();
    EXPECT_TRUE(session.isReconnecting());
    EXPECT_NE(
        view.shown.back().status.find("COM5: left by a fantester-sim that is no longer running"),
        std::string::npos)
        << view.shown.back();
    // A second retry that finds the same stale link adds no display, so the reason is shown only
    // once while nothing changes.
    const std::size_t shownBefore = view.shown.size();
    session.retryTimerFired();
    EXPECT_EQ(view.shown.size(), shownBefore) << "said once";
    EXPECT_TRUE(someonesTerminal.drain(50ms).empty());

    // A live device at the entry: reopened.
    PtyTester again;
    // Both the lock file and the link are removed, so that linkAs can create a fresh link for a
    // live device.
    fs::remove(home.portMapDir() + "/.com5.fantester-sim");
    fs::remove(home.portMapDir() + "/com5");
    again.linkAs(5);
    session.retryTimerFired();
    EXPECT_FALSE(session.isReconnecting());
}

TEST_F(MonitorSessionTest, WatchdogExpiryClearsAndTheNextReportRestartsIt) {
    connect();
    // An expired watchdog stops itself and blanks the values, leaving only the silence message.
    session.watchdogExpired();
    EXPECT_FALSE(view.watchdogArmed);
    EXPECT_EQ(view.shown.back(), (Shown{"", "", "", "No Receive."}));
    // Count 40 shows as 1200, and the arrival of a report arms the watchdog again.
    deliver({1, 20, 40});
    EXPECT_EQ(view.shown.back().speed, "1200");
    EXPECT_TRUE(view.watchdogArmed);
}

TEST_F(MonitorSessionTest, AReportHandedOverBeforeDisconnectNeverShows) {
    connect();
    tester.sendReport({2, 8, 77});
    // The report is waiting for the window, but receiveWoke has not yet been called, so the
    // disconnect happens between the handover and its display.
    ASSERT_TRUE(view.waitForWake());  // in the mailbox, the window not yet woken
    disconnect();
    const std::size_t shownBefore = view.shown.size();
    session.receiveWoke();
    EXPECT_EQ(view.shown.size(), shownBefore);
    EXPECT_FALSE(view.watchdogArmed);

    // The mailbox is cleared rather than carried over, so the old report does not appear on the
    // new connection either.
    connect();  // nor on the next connection
    session.receiveWoke();
    EXPECT_EQ(view.shown.size(), shownBefore);
}

TEST_F(MonitorSessionTest, ALostDeviceIsLookedForAgainAndReopenedAtTheSameEntry) {
    connect();
    deliver({2, 10, 30});
    tester.hangUp();
    ASSERT_TRUE(view.waitForWake());
    session.receiveWoke();
    EXPECT_EQ(view.shown.back(),
              (Shown{"", "", "", "COM5 is gone: reopening it when it is back."}));
    EXPECT_FALSE(view.watchdogArmed);
    EXPECT_TRUE(view.retryArmed);
    EXPECT_EQ(view.retryPeriod, 1000ms);
    // The reconnect message must stay; a watchdog tick that arrives after the loss must not
    // replace it with the silence text.
    session.watchdogExpired();  // a late expiry does not hide why
    EXPECT_EQ(view.shown.back().status, "COM5 is gone: reopening it when it is back.");
    EXPECT_EQ(view.title, "Rotalyx COM5");
    EXPECT_EQ(view.caption, "Disconnect");
    EXPECT_TRUE(session.isConnected());
    EXPECT_TRUE(session.isReconnecting());

    // The old tester's link is still in place but leads to a device that has hung up, so the retry
    // keeps the timer running.
    session.retryTimerFired();  // the entry still leads to the gone device
    EXPECT_TRUE(session.isReconnecting());
    EXPECT_TRUE(view.retryArmed);

    // A fresh tester linked under the same number replaces the entry, and the next retry opens it.
    // The retry timer stops and the watchdog starts again.
    PtyTester again;  // a new device linked at the same entry
    again.linkAs(5);
    session.retryTimerFired();
    EXPECT_FALSE(session.isReconnecting());
    EXPECT_FALSE(view.retryArmed);
    EXPECT_TRUE(view.watchdogArmed);
    // Count 25 shows as 750 through the reopened connection, which proves that reports flow again.
    again.sendReport({2, 1, 25});
    ASSERT_TRUE(view.waitForWake());
    session.receiveWoke();
    EXPECT_EQ(view.shown.back().speed, "750");
    EXPECT_EQ(view.title, "Rotalyx COM5");

    // Lost again, and Disconnect while looking: the looking ends.
    again.hangUp();
    ASSERT_TRUE(view.waitForWake());
    session.receiveWoke();
    EXPECT_TRUE(view.retryArmed);
    disconnect();
    EXPECT_FALSE(view.retryArmed);
    EXPECT_EQ(view.shown.back(), (Shown{"", "", "", ""}));
    // A tick that was queued before the disconnect must not reopen anything.
    session.retryTimerFired();  // a tick already on its way does nothing
    EXPECT_FALSE(session.isConnected());
}

TEST_F(MonitorSessionTest, ExitWhileLookingForTheDeviceStopsLooking) {
    connect();
    tester.hangUp();
    ASSERT_TRUE(view.waitForWake());
    session.receiveWoke();
    ASSERT_TRUE(view.retryArmed);
    // Yes to the exit question; exitRequested returns true and tears down the retrying connection.
    view.answers.push_back(true);
    EXPECT_TRUE(session.exitRequested());
    EXPECT_FALSE(view.retryArmed);
    EXPECT_FALSE(session.isConnected());
}

TEST_F(MonitorSessionTest, TheLogGetsEveryReportWhileItIsOn) {
    const fs::path log = fs::path(home.path()) / "reports.tsv";
    // The folder "no" does not exist, so opening the log fails. The Outcome carries the reason
    // instead of logging silently doing nothing.
    const Outcome refused = session.startLog((fs::path(home.path()) / "no" / "x.tsv").string());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.failure().describe().find("cannot open the log"), std::string::npos);
    EXPECT_FALSE(session.isLogging());
    connect();
    ASSERT_TRUE(session.startLog(log.string()).ok());
    EXPECT_TRUE(session.isLogging());
    deliver({1, 10, 30});
    deliver({1, 12, 31});
    // The report delivered after this call must not reach the file.
    session.stopLog();  // writes what it has, then closes
    EXPECT_FALSE(session.isLogging());
    deliver({1, 14, 32});
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Three lines: a header, then one line for each of the two reports delivered while logging.
    ASSERT_EQ(lines.size(), 3u);
    // What the tester measured, before the rule that hides a 3-pin fan's speed.
    EXPECT_NE(lines[1].find("\t5\t1\t50\t900\t01 0A 00"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("\t5\t1\t60\t930\t"), std::string::npos) << lines[2];
}

TEST_F(MonitorSessionTest, TheMainWindowsMenuStartsAndStopsTheLogAndOpensTheTrend) {
    // logPathAnswer is still unset, which stands for a cancelled save dialog, so logging stays off
    // and no warning is given.
    session.menuChosen(MenuCommand::StartLog);  // the save dialog cancelled
    EXPECT_FALSE(session.isLogging());
    view.logPathAnswer = (fs::path(home.path()) / "no" / "x.tsv").string();
    session.menuChosen(MenuCommand::StartLog);
    EXPECT_FALSE(session.isLogging());
    ASSERT_EQ(view.warnings.size(), 1u);
    // The failure warning starts with the path that was tried, followed by the system's reason.
    EXPECT_EQ(view.warnings[0].rfind("cannot open the log " + *view.logPathAnswer + ": ", 0), 0u);
    view.logPathAnswer = (fs::path(home.path()) / "reports.tsv").string();
    session.menuChosen(MenuCommand::StartLog);
    EXPECT_TRUE(session.isLogging());
    EXPECT_EQ(session.logPath(), *view.logPathAnswer);
    session.menuChosen(MenuCommand::StopLog);
    EXPECT_FALSE(session.isLogging());
    session.menuChosen(MenuCommand::Trend);
    EXPECT_EQ(view.trendsShown, 1);
}

TEST_F(MonitorSessionTest, TheTrendGetsEachShownReportAndAGapForEachSilence) {
    connect();
    deliver({2, 10, 30});
    deliver({2, 12, 31});
    session.watchdogExpired();
    deliver({2, 12, 32});
    // since(0) returns every sample from the start of the trend.
    const std::vector<TrendSample> samples = session.trend().since(0);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].rpm, 900u);
    EXPECT_EQ(samples[1].dutyPercent, 60);
    // Only the sample that follows the watchdog silence is flagged, so the plot can break its line
    // there.
    EXPECT_FALSE(samples[1].afterGap);
    EXPECT_TRUE(samples[2].afterGap);
    // The duty changes once, from 50 to 60 at the second sample. The third sample at 60 after the
    // gap is not a change.
    EXPECT_EQ(session.trend().dutyChanges(0), std::vector<double>{samples[1].seconds});
}

// A 4-pin fan at 0 rpm for three reports at a duty it turned at: the status line says
// since when it stalled and the alarm goes on, once; it all clears when it turns again.
// The displays show the report as always; the report log marks both moments.
TEST_F(MonitorSessionTest, AStalledFanRaisesTheAlarmUntilItTurnsAgain) {
    connect();
    const fs::path log = fs::path(home.path()) / "reports.tsv";
    ASSERT_TRUE(session.startLog(log.string()).ok());
    deliver({2, 10, 30});
    // A 4-pin fan that turned at 50 % now reads 0. Two zeros do not raise the alarm yet.
    deliver({2, 10, 0});
    deliver({2, 10, 0});
    EXPECT_TRUE(view.alarms.empty());
    EXPECT_EQ(view.shown.back(),
              (Shown{"4", "50", "0", "12:34:56 02 0A 00 00 00 00 00 00 00 00 00 00 00 00"}));
    // The third zero raises the alarm. Since the clock is fixed, the since-time reads 12:34:56
    // either way.
    deliver({2, 10, 0});
    EXPECT_EQ(view.shown.back(), (Shown{"4", "50", "0", "Stalled since 12:34:56"}));
    EXPECT_EQ(view.alarms, std::vector<bool>{true});
    deliver({2, 10, 0});
    EXPECT_EQ(view.alarms, std::vector<bool>{true}) << "the sound plays once";
    // Count 31 at the same duty clears the alarm and restores the normal status line.
    deliver({2, 10, 31});
    EXPECT_EQ(view.shown.back(),
              (Shown{"4", "50", "930", "12:34:56 02 0A 00 00 00 00 00 00 00 00 00 00 03 01"}));
    EXPECT_EQ(view.alarms, (std::vector<bool>{true, false}));
    session.stopLog();
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 9u) << "the header, six reports, two marks";
    // Right after the report that made each moment; the time as the log writes it.
    EXPECT_NE(lines[4].find("\t5\t2\t50\t0\t"), std::string::npos) << lines[4];
    EXPECT_TRUE(lines[5].starts_with("# ")) << lines[5];
    EXPECT_TRUE(lines[5].ends_with("\t5\tstalled since 12:34:56 (0 rpm for 3 reports at 50 %)"))
        << lines[5];
    EXPECT_NE(lines[7].find("\t5\t2\t50\t930\t"), std::string::npos) << lines[7];
    EXPECT_TRUE(lines[8].ends_with("\t5\tturning again at 12:34:56 (930 rpm at 50 %)")) << lines[8];

    // Still stalled at a silence or a disconnect: the emptied displays end the alarm.
    for (int i = 0; i < 3; ++i) deliver({2, 20, 0});
    EXPECT_EQ(view.alarms, (std::vector<bool>{true, false, true})) << "100 %: it must turn";
    session.watchdogExpired();
    EXPECT_EQ(view.alarms, (std::vector<bool>{true, false, true, false}));
}

TEST(StallWatch, OnlyAFourPinFanAtADutyItTurnedAtOrAtFullDuty) {
    // Each case is a sequence of reports given to one StallWatch, together with the expected
    // outcome.
    const struct {
        const char* what;
        bool fourPin;
        std::vector<std::pair<int, std::uint64_t>> reports;  // duty %, rpm
        bool stalled;
    } cases[] = {
        {"turned at 50 %, then three zeros", true, {{50, 900}, {50, 0}, {50, 0}, {50, 0}}, true},
        {"two zeros are no stall", true, {{50, 900}, {50, 0}, {50, 0}}, false},
        {"never turned at 30 %", true, {{50, 900}, {30, 0}, {30, 0}, {30, 0}}, false},
        {"zeros across duties do not add up", true, {{50, 900}, {30, 0}, {30, 0}, {50, 0}}, false},
        {"at 100 % it must turn", true, {{100, 0}, {100, 0}, {100, 0}}, true},
        {"a 3-pin fan reads 0 below 100 %", false, {{50, 900}, {50, 0}, {50, 0}, {50, 0}}, false},
        {"turning again clears it", true, {{50, 900}, {50, 0}, {50, 0}, {50, 0}, {50, 30}}, false},
    };
    for (const auto& c : cases) {
        StallWatch watch;
        int second = 0;
        // Every report is one second after the previous one, so the since-time identifies which
        // report began the stall.
        for (const auto& [duty, rpm] : c.reports)
            watch.add(1, c.fourPin, duty, rpm, {8, 0, second++});
        EXPECT_EQ(watch.stalledSince().has_value(), c.stalled) << c.what;
        if (c.stalled) {
            // When the first report is already a zero, the stall starts at second 0. Otherwise it
            // starts at second 1, the first zero after a turning report.
            EXPECT_EQ(*watch.stalledSince(),
                      c.reports.front().second == 0 ? "08:00:00" : "08:00:01")
                << c.what << ": the first of the three";
        }
    }
    // A new connection forgets the duties it turned at.
    StallWatch watch;
    // The first argument changes from 1 to 2, which is treated as a new connection. The 900 rpm
    // seen at 50 % is forgotten, so three zeros at 50 % do not count as a stall.
    watch.add(1, true, 50, 900, {});
    for (int i = 0; i < 3; ++i) watch.add(2, true, 50, 0, {});
    EXPECT_FALSE(watch.stalledSince());
}

TEST_F(MonitorSessionTest, SendWritesTheTwoCommandBytesOnlyWhenConnected) {
    // This send happens before any connection and must write nothing; the drain after connect
    // proves this.
    session.sendClicked(1, 10);
    connect();
    EXPECT_TRUE(tester.drain(50ms).empty());
    const struct {
        int fanType, duty;
        Bytes bytes;
    } cases[] = {{0, 0, {0x01, 0x80}}, {1, 10, {0x02, 0x8A}}, {1, 20, {0x02, 0x94}}};
    for (const auto& c : cases) {
        session.sendClicked(c.fanType, c.duty);
        EXPECT_EQ(tester.receive(2), c.bytes);
    }
    EXPECT_TRUE(view.shown.empty());  // sending changes no display
    disconnect();
    session.sendClicked(0, 0);
    EXPECT_TRUE(tester.drain(50ms).empty());
}

TEST_F(MonitorSessionTest, ASendTheLineDoesNotTakeIsSaidOnTheStatusLine) {
    connect();
    deliver({1, 10, 30});
    const std::string speed = view.shown.back().speed;
    // After the tester stops reading, the pty buffer eventually fills and a write is refused.
    tester.stopReading();  // the line takes nothing more
    // A burst of sends fills the line's buffer; the first refused one is said, the values
    // stay.
    for (int i = 0;
         i < 4000 && view.shown.back().status.find("cannot write to") == std::string::npos; ++i)
        session.sendClicked(1, 10);
    // The loop ends at the first send whose failure reached the status line; 4000 sends only bound
    // the loop.
    const auto& last = view.shown.back();
    EXPECT_NE(last.status.find("cannot write to " + home.portMapDir() + "/com5: the line took"),
              std::string::npos)
        << last.status;
    // The refusal changes only the status line. The displayed values and the connection remain.
    EXPECT_EQ(last.speed, speed);
    EXPECT_TRUE(session.isConnected());
}

TEST_F(MonitorSessionTest, ASettingThatCannotBeWrittenIsSaid) {
    // The setting's folder cannot exist: a file has its name.
    std::ofstream(fs::path(home.path()) / "blocked") << "x";
    // This session's settings path lies under a regular file, so the folder for it can never be
    // created.
    MonitorSession blocked(view, fs::path(home.path()) / "blocked" / "Rotalyx.ini");
    blocked.loadSettings();
    view.settingAnswer = 0;
    blocked.settingClicked();
    // The value takes effect for this run even though saving it failed.
    EXPECT_EQ(blocked.ignoreRotation(), 0);  // it holds for this run
    ASSERT_EQ(view.warnings.size(), 1u);
    EXPECT_EQ(
        view.warnings[0].rfind(
            "The setting was not saved (cannot write " + home.path() + "/blocked/Rotalyx.ini: ", 0),
        0u)
        << view.warnings[0];
    // Said once: not again at Exit, where it is written again, nor for the value the next
    // start has anyway.
    blocked.settingClicked();
    EXPECT_EQ(view.warnings.size(), 1u) << "the same value";
    // Value 1 is also what a missing file gives, so failing to save it loses nothing and is not
    // reported.
    view.settingAnswer = 1;
    blocked.settingClicked();
    EXPECT_EQ(view.warnings.size(), 1u) << "the value the next start has anyway";
    view.settingAnswer = 0;
    // The warning for value 0 was already given, so choosing 0 again stays quiet.
    blocked.settingClicked();
    EXPECT_EQ(view.warnings.size(), 1u) << "said for this value already";
    view.answers.push_back(true);  // Exit? yes
    EXPECT_TRUE(blocked.exitRequested());
    EXPECT_EQ(view.warnings.size(), 1u) << "nothing new at Exit";
}

TEST_F(MonitorSessionTest, TheStartStartsTheLogAndOpensTheTrendAsAsked) {
    const struct {
        const char* name;
        std::string logPath;
        bool trend;
        bool proceeds;
        bool showTrend;
    } cases[] = {
        {"nothing asked", "", false, true, false},
        {"trend", "", true, true, true},
        {"log", home.path() + "/reports.tsv", false, true, false},
        {"log that cannot be opened", home.path() + "/no/reports.tsv", true, false, false},
    };
    for (const auto& c : cases) {
        MonitorArguments arguments;
        arguments.logPath = c.logPath;
        arguments.trend = c.trend;
        MonitorSession fresh(view, ini);
        // The arguments are applied to a fresh session. The result tells whether the monitor may
        // go on and whether the trend window should open.
        const Startup start = startMonitor(fresh, arguments);
        EXPECT_EQ(start.proceeds(), c.proceeds) << c.name;
        // When the log fails, the trend is not shown even though it was asked for, because the
        // start does not proceed.
        EXPECT_EQ(start.showTrend, c.showTrend) << c.name;
        EXPECT_EQ(fresh.isLogging(), c.proceeds && !c.logPath.empty()) << c.name;
        if (!c.proceeds) {
            EXPECT_EQ(start.exitStatus, 1) << c.name;
            // The whole failure text is checked, including the system's reason for the missing
            // folder and the hint about --log.
            EXPECT_EQ(start.failure, "cannot open the log " + c.logPath +
                                         ": No such file or directory. Give --log a file that "
                                         "can be written (it is appended to).")
                << c.name;
        }
    }
}

TEST_F(MonitorSessionTest, SettingDialogRoundTrip) {
    // No ini file exists yet, so the default value of 1 applies.
    EXPECT_EQ(session.ignoreRotation(), 1);  // no file: the rule is on
    view.settingAnswer.reset();
    session.settingClicked();
    EXPECT_EQ(view.settingOffered, 1);
    // Cancelling the dialog must not create the file.
    EXPECT_FALSE(fs::exists(ini));  // cancel writes nothing

    view.settingAnswer = 0;
    session.settingClicked();
    EXPECT_EQ(session.ignoreRotation(), 0);
    EXPECT_EQ(iniText(), "[Setting]\nIgnoreRotation=0\n");

    connect();  // the new value rules the next report
    // With the value at 0, fan type 1 at count 30 shows its speed, 900.
    deliver({1, 19, 30});
    EXPECT_EQ(view.shown.back().speed, "900");

    // A second session that reads the same file shows that the value survives a restart.
    MonitorSession again(view, ini);
    again.loadSettings();
    EXPECT_EQ(again.ignoreRotation(), 0);
}

TEST_F(MonitorSessionTest, ExitAsksAndOnYesStopsTheConnectionAndWritesTheSetting) {
    connect();
    view.answers.push_back(false);
    EXPECT_FALSE(session.exitRequested());
    EXPECT_EQ(view.asked.back(), "終了しますか？");
    EXPECT_TRUE(session.isConnected());
    EXPECT_TRUE(view.watchdogArmed);
    // Answering no leaves everything as it was, and the setting has not been written yet.
    EXPECT_FALSE(fs::exists(ini));

    view.answers.push_back(true);
    EXPECT_TRUE(session.exitRequested());
    EXPECT_FALSE(session.isConnected());
    EXPECT_FALSE(view.watchdogArmed);
    // The setting is written at exit even though it was never changed: the file holds the default
    // value 1.
    EXPECT_EQ(iniText(), "[Setting]\nIgnoreRotation=1\n");
    EXPECT_EQ(tester.drain(50ms), Bytes{});  // exiting sends nothing
}

TEST_F(MonitorSessionTest, DestroyingTheSessionWhileReportsFlowJoinsTheReceiveThread) {
    RecordingView other;
    // A separate session on its own view, heap-allocated so the test can destroy it while its
    // receive thread is busy.
    auto transient = std::make_unique<MonitorSession>(other, ini);
    other.portAnswer = PortChoice{4, 6};
    transient->connectClicked();
    ASSERT_TRUE(transient->isConnected());
    // Fifty reports keep the receive thread working when the session is destroyed.
    for (int i = 0; i < 50; ++i) tester.sendReport({2, 10, 30});
    transient.reset();  // must neither hang nor leave a thread using freed state
    // The port went with it: another session takes it exclusively at once.
    connect(5);
    deliver({2, 12, 31});
    ASSERT_FALSE(view.shown.empty());
    EXPECT_EQ(view.shown.back().speed, "930");
}

// COM1..COM20, then the further ports that exist; the items map to port numbers, and
// the next Connect offers the port used last.
TEST_F(MonitorSessionTest, ThePortListReachesPortsAbove20) {
    PtyTester adapter;
    // A second tester linked as COM22 stands for a port beyond the fixed twenty.
    adapter.linkAs(22);
    connect(5);  // offered COM1..COM20 and COM22
    // Twenty fixed items plus COM22 gives 21 items. COM21 does not exist, so it is not listed.
    ASSERT_EQ(view.portItems.size(), 21u);
    EXPECT_EQ(view.portItems[19], "COM20");
    EXPECT_EQ(view.portItems[20], "COM22");
    disconnect();

    // Item index 20 maps to port 22, not to COM21.
    view.portAnswer = PortChoice{20, 6};
    session.connectClicked();
    ASSERT_TRUE(session.isConnected());
    EXPECT_EQ(view.title, ui::connectedTitle(22));
    disconnect();
    view.portAnswer.reset();
    session.connectClicked();
    EXPECT_EQ(view.portOffered->portSelection, 20);

    // Gone since, COM22 is still offered as the last port used.
    std::filesystem::remove(home.portMapDir() + "/com22");
    // The cancelled dialog still lists COM22 and preselects it, because the last port used is kept
    // even after its link is gone.
    session.connectClicked();
    EXPECT_EQ(view.portItems.back(), "COM22");
    EXPECT_EQ(view.portOffered->portSelection, 20);
}

TEST(PortList, TwentyItemsThenTheFurtherPortsInOrder) {
    // Port 3 is already among the first twenty and 22 appears twice, so only 22 and 40 are added:
    // 20 + 2 = 22 items, in ascending order.
    const int existing[] = {3, 40, 22, 22};
    EXPECT_EQ(ui::portListNumbers(existing, 5).size(), 22u);
    EXPECT_EQ(ui::portListNumbers(existing, 5)[21], 40);
    // Any remembered port from 1 to 20 is already on the list, so these lists are equal.
    EXPECT_EQ(ui::portListNumbers({}, 1), ui::portListNumbers({}, 20));
    // A remembered port that does not exist is still appended, so 31 ends the list.
    EXPECT_EQ(ui::portListNumbers({}, 31).back(), 31);
}

TEST(SettingsLocation, BesideTheExecutableUnlessThatFolderCannotTakeIt) {
    TempConfigHome home;
    const fs::path root = home.path();
    const fs::path portable = root / "portable";
    const fs::path withFile = root / "with-file";
    const fs::path config = root / "config";
    fs::create_directories(portable);
    fs::create_directories(withFile);
    std::ofstream(withFile / "Rotalyx.ini") << "[Setting]\n";
    const fs::path missing = root / "no-such-folder";

    // A folder that exists, or that already holds the file, keeps the settings beside the
    // executable. A missing folder falls back to the config folder.
    EXPECT_EQ(chooseSettingsPath(portable, config, false), portable / "Rotalyx.ini");
    EXPECT_EQ(chooseSettingsPath(withFile, config, false), withFile / "Rotalyx.ini");
    EXPECT_EQ(chooseSettingsPath(missing, config, false), config / "Rotalyx.ini");
    // Without a config folder, the path beside the executable is used even though that folder does
    // not exist.
    EXPECT_EQ(chooseSettingsPath(missing, {}, false), missing / "Rotalyx.ini");
    // A system folder is never written, even where it could be (root) or a file is there.
    EXPECT_EQ(chooseSettingsPath(portable, config, true), config / "Rotalyx.ini");
    EXPECT_EQ(chooseSettingsPath(withFile, config, true), config / "Rotalyx.ini");
}

TEST(SettingsLocation, SystemFoldersAreTheInstallPrefixes) {
    // A path counts as a system folder when it is one of these prefixes or lies below one. The
    // negative cases show that the comparison is per path component, not per character.
    for (const char* folder :
         {"/usr/bin", "/usr/local/bin", "/opt/fanbench/bin", "/usr", "/snap/x"})
        EXPECT_TRUE(platform::isSystemFolder(folder)) << folder;
    for (const char* folder : {"/home/ana/fanbench", "/usrlocal/bin", "/tmp/opt", "/optical"})
        EXPECT_FALSE(platform::isSystemFolder(folder)) << folder;
}

TEST(SettingsLocation, SaveCreatesTheUserFolderWhenNeeded) {
    TempConfigHome home;
    // The session is given a path whose parent folder does not exist yet.
    const fs::path ini = fs::path(home.path()) / "fanbench" / "Rotalyx.ini";
    RecordingView view;
    MonitorSession session(view, ini);
    view.answers.push_back(true);
    // Exit writes the setting; the parent folder must be created for the file to appear.
    EXPECT_TRUE(session.exitRequested());
    EXPECT_TRUE(fs::is_regular_file(ini));
}

TEST(MonitorUi, EveryControlIdIsUniqueWithinItsDialogAndTheTextsAreExact) {
    for (const ui::Dialog& dialog : ui::kDialogs) {
        std::vector<int> ids;
        for (const ui::Control& c : dialog.controls) {
            // Controls that carry kNoId are skipped, because only real identifiers must be unique
            // within a dialog.
            if (c.id == ui::kNoId) continue;
            EXPECT_EQ(std::count(ids.begin(), ids.end(), c.id), 0) << c.id;
            ids.push_back(c.id);
        }
    }
    // The item helpers take zero-based indices: duty item 20 is 100 % (5 % per step) and port item
    // 19 is COM20.
    EXPECT_EQ(ui::dutyItem(20), "100%");
    EXPECT_EQ(ui::portItem(19), "COM20");
    EXPECT_EQ(ui::baudItem(6), "9600");
    EXPECT_EQ(ui::connectedTitle(12), "Rotalyx COM12");
    // The Japanese texts as UTF-8 bytes: full-width question marks, half-width kana.
    EXPECT_EQ(
        ui::kAskExit,
        "\xE7\xB5\x82\xE4\xBA\x86\xE3\x81\x97\xE3\x81\xBE\xE3\x81\x99\xE3\x81\x8B\xEF\xBC\x9F");
    EXPECT_EQ(ui::kComPortControls[1].text,
              "\xEF\xBD\xB7\xEF\xBD\xAC\xEF\xBE\x9D\xEF\xBD\xBE\xEF\xBE\x99");
}

}  // namespace
}  // namespace fanbench::monitor
