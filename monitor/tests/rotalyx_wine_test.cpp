// The Windows build of Rotalyx under wine, driven from outside as a user drives it: a
// UI driver of ours runs in the same prefix, finds the windows, reads controls, clicks
// buttons and answers message boxes. The tester is a pseudo-terminal that the prefix
// sees as COM3. Each test starts its own copy of Rotalyx.exe in a fresh folder, so the
// INI file beside it is the test's own.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "child_process.h"
#include "pty_tester.h"

namespace fanbench::monitor {
namespace {

using namespace testsupport;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// Control and message-box IDs, as the driver names them.
enum : int {
    kSpeed = 1000,
    kDuty = 1001,
    kFanType = 1002,
    kDutyList = 1003,
    kFanTypeList = 1004,
    kSend = 1005,
    kExit = 1006,
    kConnect = 1007,
    kPortList = 1008,
    kBaudList = 1009,
    kSetting = 1010,
    kCheck = 1011,
    kStatus = 1012,
    kOk = 1,
    kCancel = 2,
    kYes = 6,
    kNo = 7,
};

class RotalyxOnWine : public ::testing::Test {
  protected:
    void SetUp() override {
        if (exe.empty() || driverExe.empty() || prefix.empty() || env("DISPLAY").empty())
            GTEST_SKIP() << "FANBENCH_WINDOWS_ROTALYX, FANBENCH_WINDOWS_UIDRIVER, WINEPREFIX "
                            "and DISPLAY not set";
        char pattern[] = "/tmp/rotalyx-wine-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        fs::copy_file(exe, folder / "Rotalyx.exe");
        tester = std::make_unique<PtyTester>();
        tester->linkAt(prefix + "/dosdevices/com3");
        // The prefix's services and desktop start here, with no pipe of ours to inherit:
        // a service holding a test's output open would keep it from ever ending.
        ASSERT_EQ(shell("printf 'gone main\\nquit\\n' | '" + wine + "' '" + driverExe + "'"), 0);
        driver = std::make_unique<ChildProcess>(wine, std::vector<std::string>{driverExe},
                                                ChildProcess::Input::Pipe);
        start();
    }
    void TearDown() override {
        if (driver) driver->type("quit\n");
        if (driver) driver->finish(10s);
        // Every process of the prefix ends here, so no window of this test is left for
        // the next one's driver to find.
        shell("/usr/bin/wineserver -k; /usr/bin/wineserver -w");
        if (app) app->finish(10s);
        tester.reset();
        if (!folder.empty()) fs::remove_all(folder);
    }

    void start(std::vector<std::string> args = {}, bool waitForWindow = true) {
        args.insert(args.begin(), (folder / "Rotalyx.exe").string());
        app = std::make_unique<ChildProcess>(wine, args);
        if (waitForWindow) {
            ASSERT_EQ(call("wait main"), "");
        }
    }
    // Ends the program started by SetUp, through its close box.
    void exitProgram() {
        call("close main");
        answerBox(kYes);
        EXPECT_EQ(ended(), 0);
    }
    // The wine name of a file in the test's folder.
    std::string windowsPath(const std::string& name) const {
        std::string path = "Z:" + (folder / name).string();
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }

    static int shell(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str());
    }

    // One driver command; its answer's text. A failed command fails the test.
    std::string call(const std::string& command) {
        driver->type(command + "\n");
        const std::optional<std::string> line = driver->nextOutputLine(60s);
        if (!line) {
            ADD_FAILURE() << command << ": no answer from the driver";
            return "<none>";
        }
        if (line->rfind("ok", 0) != 0) {
            ADD_FAILURE() << command << ": " << *line;
            return "<" + *line + ">";
        }
        return line->size() > 3 ? line->substr(3) : "";
    }
    std::string text(int id, const std::string& role = "main") {
        return call("text " + role + " " + std::to_string(id));
    }
    void click(int id, const std::string& role = "main") {
        call("click " + role + " " + std::to_string(id));
    }
    // Polls a control's text until it reads `expected`; the last text read.
    std::string awaitText(int id, const std::string& expected, std::chrono::seconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string now = text(id);
        while (now != expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            now = text(id);
        }
        return now;
    }
    // Answers the next message box; its text.
    std::string answerBox(int button) {
        call("wait box");
        const std::string message = call("boxtext box");
        EXPECT_EQ(call("caption box"), "Rotalyx");
        click(button, "box");
        call("gone box");
        return message;
    }
    // Connects through the port dialog and waits until the title says so: the port is
    // open and read from then (a report sent earlier would be purged at the open).
    void connect(int comPort = 3) {
        choosePort(comPort);
        const std::string title = "Rotalyx COM" + std::to_string(comPort);
        EXPECT_EQ(awaitCaption(title), title);
    }
    void choosePort(int comPort) {
        click(kConnect);
        call("wait port");
        call("select port " + std::to_string(kPortList) + " " + std::to_string(comPort - 1));
        click(kOk, "port");
        call("gone port");
    }
    // Waits until a file of the test's folder exists and is not empty.
    bool awaitFile(const std::string& name) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        std::error_code ec;
        while (!(fs::exists(folder / name, ec) && fs::file_size(folder / name, ec) > 0) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        return fs::exists(folder / name, ec) && fs::file_size(folder / name, ec) > 0;
    }
    // Answers the system's save dialog with a file name.
    void saveAs(const std::string& windowsName) {
        call("wait save");
        call("settext save " + std::to_string(fileNameBox()) + " " + windowsName);
        click(kOk, "save");
        call("gone save");
    }
    // The save dialog's file name box: cmb13 in the Explorer style, edt1 in the old one.
    int fileNameBox() {
        driver->type("text save 1148\n");
        const std::optional<std::string> line = driver->nextOutputLine(60s);
        return line && line->rfind("ok", 0) == 0 ? 1148 : 1152;
    }
    std::string awaitCaption(const std::string& expected) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        std::string now = call("caption main");
        while (now != expected && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
            now = call("caption main");
        }
        return now;
    }
    // The INI file beside the executable once it holds `text` (it is written just after
    // the dialog closes), or as it is after a few seconds.
    std::string awaitIni(const std::string& text) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (ini().find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(50ms);
        return ini();
    }
    void expectAllEmpty() {
        for (int id : {kFanType, kDuty, kSpeed, kStatus}) EXPECT_EQ(text(id), "") << id;
    }
    // Waits for the program to end; its exit status.
    int ended() {
        const int status = app->finish(20s).exitStatus;
        app.reset();
        return status;
    }
    std::string ini() const {
        std::ifstream in(folder / "Rotalyx.ini", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    const std::string exe = env("FANBENCH_WINDOWS_ROTALYX");
    const std::string driverExe = env("FANBENCH_WINDOWS_UIDRIVER");
    const std::string prefix = env("WINEPREFIX");
    const std::string wine = env("FANBENCH_WINE").empty() ? "/usr/bin/wine" : env("FANBENCH_WINE");
    fs::path folder;
    std::unique_ptr<PtyTester> tester;
    std::unique_ptr<ChildProcess> driver;
    std::unique_ptr<ChildProcess> app;
};

TEST_F(RotalyxOnWine, StartsEmptyWithTheSpecifiedControls) {
    EXPECT_EQ(call("caption main"), "Rotalyx");
    expectAllEmpty();
    EXPECT_EQ(text(kConnect), "Connect");
    EXPECT_EQ(call("count main 1004"), "2");
    EXPECT_EQ(call("item main 1004 0"), "3Pin");
    EXPECT_EQ(call("item main 1004 1"), "4Pin");
    EXPECT_EQ(call("count main 1003"), "21");
    EXPECT_EQ(call("item main 1003 0"), "0%");
    EXPECT_EQ(call("item main 1003 20"), "100%");
    EXPECT_EQ(call("cursel main 1004"), "0");
    EXPECT_EQ(call("cursel main 1003"), "0");
}

TEST_F(RotalyxOnWine, ConnectShowsReportsSendsAndDisconnectClears) {
    click(kConnect);
    call("wait port");
    EXPECT_EQ(call("caption port"), "ComPort");
    EXPECT_EQ(call("cursel port 1008"), "0");  // COM1 first
    EXPECT_EQ(call("item port 1008 19"), "COM20");
    EXPECT_EQ(call("cursel port 1009"), "6");  // 9600, and fixed
    EXPECT_EQ(call("enabled port 1009"), "0");
    EXPECT_EQ(text(kCancel, "port"), "ｷｬﾝｾﾙ");
    call("select port 1008 2");
    click(kOk, "port");
    call("gone port");
    EXPECT_EQ(awaitCaption("Rotalyx COM3"), "Rotalyx COM3");
    EXPECT_EQ(text(kConnect), "Disconnect");

    tester->sendReport({2, 10, 30});
    EXPECT_EQ(awaitText(kSpeed, "900"), "900");
    EXPECT_EQ(text(kFanType), "4");
    EXPECT_EQ(text(kDuty), "50");
    const std::regex status(R"(\d\d:\d\d:\d\d 02 0A 00 00 00 00 00 00 00 00 00 00 03 00)");
    EXPECT_TRUE(std::regex_match(text(kStatus), status)) << text(kStatus);

    tester->sendReport({1, 19, 30});  // a 3-pin fan below 100 %: the rule is on
    EXPECT_EQ(awaitText(kDuty, "95"), "95");
    EXPECT_EQ(text(kSpeed), "0");
    EXPECT_EQ(text(kFanType), "3");

    click(kSend);
    EXPECT_EQ(tester->receive(2, 10s), (Bytes{0x01, 0x80}));
    call("select main 1004 1");
    call("select main 1003 10");
    click(kSend);
    EXPECT_EQ(tester->receive(2, 10s), (Bytes{0x02, 0x8A}));

    click(kConnect);
    EXPECT_EQ(answerBox(kNo), "ポートを閉じますか？");
    EXPECT_EQ(text(kConnect), "Disconnect");
    tester->sendReport({2, 20, 40});
    EXPECT_EQ(awaitText(kSpeed, "1200"), "1200");  // still connected

    click(kConnect);
    answerBox(kYes);
    EXPECT_EQ(call("caption main"), "Rotalyx");
    EXPECT_EQ(text(kConnect), "Connect");
    expectAllEmpty();

    click(kConnect);  // the port used last is offered
    call("wait port");
    EXPECT_EQ(call("cursel port 1008"), "2");
    click(kCancel, "port");
    call("gone port");
    EXPECT_EQ(call("caption main"), "Rotalyx");
}

TEST_F(RotalyxOnWine, AFailedOpenSaysSoAndTheWatchdogClearsAfterFiveSeconds) {
    choosePort(9);  // nothing behind COM9
    EXPECT_EQ(answerBox(kOk), "A port does not open.");
    EXPECT_EQ(call("caption main"), "Rotalyx");
    EXPECT_EQ(text(kConnect), "Connect");

    connect(3);
    tester->sendReport({2, 4, 40});
    EXPECT_EQ(awaitText(kSpeed, "1200"), "1200");
    const auto shown = std::chrono::steady_clock::now();
    EXPECT_EQ(awaitText(kStatus, "No Receive.", 15s), "No Receive.");
    EXPECT_GE(std::chrono::steady_clock::now() - shown, 4s);
    for (int id : {kFanType, kDuty, kSpeed}) EXPECT_EQ(text(id), "");
    tester->sendReport({2, 6, 50});
    EXPECT_EQ(awaitText(kSpeed, "1500"), "1500");
}

TEST_F(RotalyxOnWine, SettingIsKeptInTheIniBesideTheExecutable) {
    click(kSetting);
    call("wait setting");
    EXPECT_EQ(call("caption setting"), "ﾀﾞｲｱﾛｸﾞ");
    EXPECT_EQ(text(kCheck, "setting"), "3PinファンはDuty100%のみ回転数を有効");
    EXPECT_EQ(call("checked setting 1011"), "1");  // no file: the rule is on
    click(kCancel, "setting");
    call("gone setting");
    EXPECT_FALSE(fs::exists(folder / "Rotalyx.ini"));  // cancel writes nothing

    click(kSetting);
    call("check setting 1011 0");
    click(kOk, "setting");
    call("gone setting");
    EXPECT_NE(awaitIni("IgnoreRotation=0").find("[Setting]\r\nIgnoreRotation=0"), std::string::npos)
        << ini();

    connect(3);
    tester->sendReport({1, 19, 30});  // the rule is off now
    EXPECT_EQ(awaitText(kSpeed, "900"), "900");

    click(kExit);
    EXPECT_EQ(answerBox(kNo), "終了しますか？");
    EXPECT_EQ(call("caption main"), "Rotalyx COM3");
    click(kExit);
    answerBox(kYes);
    EXPECT_EQ(ended(), 0);
    EXPECT_NE(ini().find("IgnoreRotation=0"), std::string::npos) << ini();

    start();  // the value comes back from the file
    click(kSetting);
    EXPECT_EQ(call("checked setting 1011"), "0");
    click(kCancel, "setting");
}

TEST_F(RotalyxOnWine, EnterAndEscapeDoNothingInTheMainWindowButWorkInTheDialogs) {
    call("focus main 1007");
    call("key main 1007 enter");
    call("key main 1007 escape");
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(call("gone port"), "");  // Enter pressed no button, not even the focused one
    EXPECT_EQ(call("caption main"), "Rotalyx");

    click(kConnect);  // in the port dialog Enter presses the focused Cancel
    call("wait port");
    call("select port 1008 2");
    call("focus port 2");
    call("key port 2 enter");
    call("gone port");
    EXPECT_EQ(call("caption main"), "Rotalyx");  // cancelled, not connected

    click(kConnect);  // and Enter elsewhere presses OK
    call("wait port");
    call("select port 1008 2");
    call("focus port 1008");
    call("key port 1008 enter");
    call("gone port");
    EXPECT_EQ(awaitCaption("Rotalyx COM3"), "Rotalyx COM3");
}

TEST_F(RotalyxOnWine, TheCloseBoxAsksAndOnYesWritesTheSetting) {
    connect(3);
    call("close main");
    EXPECT_EQ(answerBox(kNo), "終了しますか？");
    EXPECT_EQ(call("caption main"), "Rotalyx COM3");
    EXPECT_FALSE(fs::exists(folder / "Rotalyx.ini"));
    call("close main");
    answerBox(kYes);
    EXPECT_EQ(ended(), 0);
    EXPECT_NE(ini().find("IgnoreRotation=1"), std::string::npos) << ini();
}

TEST_F(RotalyxOnWine, ALostDeviceIsReopenedByItselfWhenItIsBack) {
    connect(3);
    tester->sendReport({2, 20, 80});
    EXPECT_EQ(awaitText(kSpeed, "2400"), "2400");
    tester->hangUp();
    const std::string gone = "COM3 is gone: reopening it when it is back.";
    EXPECT_EQ(awaitText(kStatus, gone, 15s), gone);
    std::this_thread::sleep_for(6s);  // no watchdog expiry replaces it
    EXPECT_EQ(text(kStatus), gone);
    click(kSend);  // writing to a gone device must not hang the window
    EXPECT_EQ(text(kConnect), "Disconnect");
    EXPECT_EQ(call("caption main"), "Rotalyx COM3");

    // A new device at COM3: reports resume without a click.
    tester = std::make_unique<PtyTester>();
    tester->linkAt(prefix + "/dosdevices/com3");
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (text(kSpeed) != "750" && std::chrono::steady_clock::now() < deadline) {
        tester->sendReport({2, 1, 25});  // what comes before the reopening is purged
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_EQ(text(kSpeed), "750");
    EXPECT_EQ(call("caption main"), "Rotalyx COM3");
    click(kConnect);
    answerBox(kYes);
    EXPECT_EQ(text(kConnect), "Connect");
    expectAllEmpty();
}

TEST_F(RotalyxOnWine, TheLogOptionAppendsEveryReport) {
    exitProgram();
    start({"--log", windowsPath("reports.tsv")});
    connect(3);
    tester->sendReport({2, 10, 30});
    EXPECT_EQ(awaitText(kSpeed, "900"), "900");
    tester->sendReport({1, 20, 31});
    EXPECT_EQ(awaitText(kSpeed, "930"), "930");
    exitProgram();
    std::ifstream in(folder / "reports.tsv", std::ios::binary);
    const std::string log{std::istreambuf_iterator<char>(in), {}};
    // Text mode: Windows line ends.
    EXPECT_EQ(log.rfind("Time\tCOM\tFanType\tDuty(%)\tSpeed(rpm)\tBytes\r\n", 0), 0u) << log;
    EXPECT_NE(log.find("\t3\t2\t50\t900\t02 0A 00"), std::string::npos) << log;
    EXPECT_NE(log.find("\t3\t1\t100\t930\t01 14 00"), std::string::npos) << log;

    // A log that cannot be opened: said in a message box, exit status 1.
    start({"--log", windowsPath("missing\\reports.tsv")}, false);
    call("wait box");
    EXPECT_NE(call("boxtext box").find("cannot open the log"), std::string::npos);
    click(kOk, "box");
    EXPECT_EQ(ended(), 1);
}

// The stall alarm as a Windows user meets it: the speed in red and the status line saying
// since when, until the fan turns again; the log marks both moments.
TEST_F(RotalyxOnWine, AStalledFanTurnsTheSpeedRedUntilItTurnsAgain) {
    exitProgram();
    start({"--log", windowsPath("reports.tsv")});
    connect(3);
    tester->sendReport({2, 10, 30});
    EXPECT_EQ(awaitText(kSpeed, "900"), "900");
    EXPECT_EQ(call("redpixels main " + std::to_string(kSpeed)), "0");
    for (int i = 0; i < 3; ++i) tester->sendReport({2, 10, 0});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (text(kStatus).rfind("Stalled since ", 0) != 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(text(kStatus).rfind("Stalled since ", 0), 0u) << text(kStatus);
    EXPECT_EQ(text(kSpeed), "0");
    EXPECT_GT(std::stoi(call("redpixels main " + std::to_string(kSpeed))), 5)
        << "the speed is drawn in red";
    tester->sendReport({2, 10, 31});
    EXPECT_EQ(awaitText(kSpeed, "930"), "930");
    EXPECT_NE(text(kStatus).rfind("Stalled", 0), 0u);
    EXPECT_EQ(call("redpixels main " + std::to_string(kSpeed)), "0");
    exitProgram();
    std::ifstream in(folder / "reports.tsv", std::ios::binary);
    const std::string log{std::istreambuf_iterator<char>(in), {}};
    EXPECT_NE(log.find("\t3\tstalled since "), std::string::npos) << log;
    EXPECT_NE(log.find(" (0 rpm for 3 reports at 50 %)\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\t3\tturning again at "), std::string::npos) << log;
}

// The main window's context menu logs to a file chosen in the system's save dialog and
// stops. (The items' texts are the core's, checked in the core's and the Qt face's tests:
// a menu belongs to its process, and wine does not show it to another.)
TEST_F(RotalyxOnWine, TheContextMenuLogsToAChosenFileAndStops) {
    connect(3);
    call("menu main");
    call("choose 0");
    const std::string log = windowsPath("menu-log.tsv");
    saveAs(log);
    ASSERT_TRUE(awaitFile("menu-log.tsv"));  // opened (its header written): reports go there
    tester->sendReport({2, 10, 30});
    EXPECT_EQ(awaitText(kSpeed, "900"), "900");
    call("menu main");  // "Logging to ..." (shown, not a command), "Stop logging", "Trend…"
    call("choose 1");
    tester->sendReport({2, 12, 31});
    EXPECT_EQ(awaitText(kSpeed, "930"), "930");
    call("menu main");
    call("dismiss");
    std::ifstream in(folder / "menu-log.tsv", std::ios::binary);
    const std::string written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(written.rfind("Time\tCOM\tFanType\tDuty(%)\tSpeed(rpm)\tBytes\r\n", 0), 0u)
        << written;
    EXPECT_NE(written.find("\t3\t2\t50\t900\t"), std::string::npos) << written;
    EXPECT_EQ(written.find("\t930\t"), std::string::npos) << "logged after Stop logging";
}

// The trend window: from the menu and with --trend, resizable, its own menu, saved as
// SVG (the core's writer, at the window's size) and PNG.
TEST_F(RotalyxOnWine, TheTrendWindowDrawsSavesAndResizes) {
    connect(3);
    tester->sendReport({2, 10, 30});
    EXPECT_EQ(awaitText(kSpeed, "900"), "900");
    call("menu main");
    call("choose 1");
    EXPECT_EQ(call("caption trend"), "Rotalyx trend");
    const std::string client = call("resize trend 800 500");
    call("menu trend");  // "Whole session", a separator, "Save as SVG…", "Save as PNG…"
    call("choose 1");
    saveAs(windowsPath("trend.svg"));
    EXPECT_TRUE(awaitFile("trend.svg"));
    call("menu trend");
    call("choose 2");
    saveAs(windowsPath("trend.png"));
    EXPECT_TRUE(awaitFile("trend.png"));

    const auto read = [this](const char* name) {
        std::ifstream in(folder / name, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), {}};
    };
    const std::string svg = read("trend.svg");
    const std::string width = client.substr(0, client.find(' '));
    EXPECT_NE(svg.find("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + ".0\""),
              std::string::npos)
        << client << "\n"
        << svg.substr(0, 200);
    EXPECT_NE(svg.find(">time since the session started (m:ss)</text>"), std::string::npos);
    EXPECT_NE(svg.find("<circle class=\"rpm\""), std::string::npos);  // the one report
    const std::string png = read("trend.png");
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));

    // Closed, it hides; --trend opens it at start.
    call("close trend");
    call("gone trend");
    exitProgram();
    start({"--trend"});
    EXPECT_EQ(call("caption trend"), "Rotalyx trend");
}

// COM ports beyond COM20 that the system lists (HKLM\HARDWARE\DEVICEMAP\SERIALCOMM) follow
// the twenty items; an item maps to its port number.
TEST_F(RotalyxOnWine, ThePortListReachesTheSystemsPortsAbove20) {
    PtyTester adapter;
    adapter.linkAt(prefix + "/dosdevices/com22");
    ASSERT_EQ(shell("'" + wine +
                    "' reg add 'HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM' /v "
                    "'\\Device\\FanbenchTest22' /t REG_SZ /d COM22 /f"),
              0);
    click(kConnect);
    call("wait port");
    EXPECT_EQ(call("count port " + std::to_string(kPortList)), "21");
    EXPECT_EQ(call("item port " + std::to_string(kPortList) + " 19"), "COM20");
    EXPECT_EQ(call("item port " + std::to_string(kPortList) + " 20"), "COM22");
    call("select port " + std::to_string(kPortList) + " 20");
    click(kOk, "port");
    call("gone port");
    EXPECT_EQ(awaitCaption("Rotalyx COM22"), "Rotalyx COM22");
    adapter.sendReport({2, 10, 30});
    EXPECT_EQ(awaitText(kSpeed, "900"), "900");
}

}  // namespace
}  // namespace fanbench::monitor
