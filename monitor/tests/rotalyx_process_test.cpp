// The Rotalyx program as a command: what it says without a window.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "child_process.h"

namespace fanbench::monitor {
namespace {

using testsupport::ChildProcess;
using testsupport::programPath;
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
        {{"--trnd"}, "unknown option '--trnd'"},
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

TEST_F(RotalyxProcess, WithoutADisplayItSaysSoAndExitsOne) {
    ChildProcess child(programPath("Rotalyx"), {});
    const auto r = child.finish(10s);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.killedBy, 0);
    EXPECT_NE(r.err.find("no display"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace fanbench::monitor
