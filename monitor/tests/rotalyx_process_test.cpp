// The Rotalyx program as a command: what it says without a window.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>
#include <filesystem>

#include "child_process.h"
#include "pty_tester.h"

namespace fanbench::monitor {
namespace {

namespace fs = std::filesystem;
using testsupport::ChildProcess;
using testsupport::programPath;
using testsupport::TempConfigHome;
using namespace std::chrono_literals;

class RotalyxProcess : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) ::unsetenv(name);
    }
};

TEST_F(RotalyxProcess, HelpAndVersionNeedNoDisplay) {
    ChildProcess help(programPath("Rotalyx"), {"--help"});
    const auto h = help.finish(10s);
    EXPECT_EQ(h.exitStatus, 0);
    EXPECT_EQ(h.out.rfind("Usage: Rotalyx", 0), 0u) << h.out;
    EXPECT_NE(h.out.find("fanbench/Rotalyx.ini"), std::string::npos);
    ChildProcess version(programPath("Rotalyx"), {"--version"});
    const auto v = version.finish(10s);
    EXPECT_EQ(v.exitStatus, 0);
    EXPECT_EQ(v.out.rfind("Rotalyx ", 0), 0u);
}

// Usage errors are said on standard error and end with status 2 before any window: here,
// without a display, a window would have ended with "no display" and status 1.
TEST_F(RotalyxProcess, UsageErrorsNameTheArgumentWithoutAWindow) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--trnd"}, "unknown option '--trnd'; did you mean --trend?"},
        {{"--log"}, "option '--log' needs a value"},
        {{"--log="}, "--log needs a file name"},
        {{"COM3"}, "unexpected argument 'COM3': the port is chosen in the window (Connect)"},
        {{"-x"}, "unknown option '-x'"},
    };
    for (const auto& c : cases) {
        ChildProcess child(programPath("Rotalyx"), c.args);
        const auto r = child.finish(10s);
        EXPECT_EQ(r.exitStatus, 2) << c.error;
        EXPECT_EQ(r.err, "Rotalyx: " + c.error + "\nTry 'Rotalyx --help'.\n");
        EXPECT_EQ(r.out, "");
    }
    // -h and -V anywhere, as their long forms.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--trend", "-h"}, {"-V"}}) {
        ChildProcess child(programPath("Rotalyx"), args);
        const auto r = child.finish(10s);
        EXPECT_EQ(r.exitStatus, 0);
        EXPECT_EQ(r.out.rfind(args.back() == "-h" ? "Usage: Rotalyx" : "Rotalyx 1.", 0), 0u);
    }
}

// A copy under a system prefix, run by whoever may write there (root): the setting goes
// to the user's folder, never beside the program.
TEST_F(RotalyxProcess, AnInstalledCopyKeepsItsSettingInTheUsersFolder) {
    const fs::path prefix = "/opt/fanbench-test-" + std::to_string(::getpid());
    std::error_code ec;
    fs::create_directories(prefix / "bin", ec);
    if (ec)
        GTEST_SKIP() << "cannot create " << prefix << " (the test needs root): " << ec.message();
    const fs::path copy = prefix / "bin" / "Rotalyx";
    fs::copy_file(programPath("Rotalyx"), copy, ec);
    ASSERT_FALSE(ec) << ec.message();
    TempConfigHome home;
    ChildProcess help(copy.string(), {"--help"});
    const auto h = help.finish(10s);
    fs::remove_all(prefix);
    EXPECT_EQ(h.exitStatus, 0);
    EXPECT_TRUE(h.out.ends_with("Here that is:\n  " + home.path() + "/fanbench/Rotalyx.ini\n"))
        << h.out;
}

TEST_F(RotalyxProcess, WithoutADisplayItSaysSoAndExitsOne) {
    ChildProcess child(programPath("Rotalyx"), {});
    const auto r = child.finish(10s);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.killedBy, 0);
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace fanbench::monitor
