// Dutyramp where users run it: as a background job of an interactive shell, suspended
// and continued, under nohup, with output that fails or blocks, with standard streams
// closed, on a port where nobody answers.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "child_process.h"
#include "scripted_tester.h"
#include "sweep/dutyramp.h"

namespace fanbench::sweep {
namespace {

class DutyrampTerminal : public ::testing::Test {
  protected:
    TempConfigHome home;
    const std::string program = programPath("Dutyramp");
};

// A terminal session as an interactive shell sets one up: a session leader owns the
// pseudo-terminal, and Dutyramp runs in a process group of its own, first in the
// background. The test plays the shell: it may bring the job to the foreground.
class JobControlSession {
  public:
    JobControlSession(const std::string& program, const std::vector<std::string>& args) {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master_);
        ::unlockpt(master_);
        const std::string slave = ::ptsname(master_);
        int toShell[2], toJob[2];
        [[maybe_unused]] const int a = ::pipe(toShell);
        [[maybe_unused]] const int b = ::pipe(toJob);
        errFile_ = "/tmp/fanbench-job-" + std::to_string(::getpid()) + ".err";
        leader_ = ::fork();
        if (leader_ == 0) {
            ::setsid();
            const int tty = ::open(slave.c_str(), O_RDWR);  // becomes the controlling terminal
            const pid_t job = ::fork();
            if (job == 0) {
                ::setpgid(0, 0);  // a background job: not the terminal's foreground group
                ::dup2(tty, 0);
                const int out = ::open("/dev/null", O_WRONLY);
                const int err = ::open(errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                ::dup2(out, 1);
                ::dup2(err, 2);
                std::vector<char*> argv{const_cast<char*>(program.c_str())};
                for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
                argv.push_back(nullptr);
                ::execv(program.c_str(), argv.data());
                ::_exit(127);
            }
            ::setpgid(job, job);
            // Commands from the test: 'f' brings the job to the foreground, 's' reports
            // whether it is stopped.
            char command = 0;
            while (::read(toShell[0], &command, 1) == 1) {
                if (command == 'f') {
                    ::signal(SIGTTOU, SIG_IGN);
                    ::tcsetpgrp(tty, job);
                    ::kill(-job, SIGCONT);
                }
                int status = 0;
                const pid_t seen = ::waitpid(job, &status, WUNTRACED | WNOHANG);
                char answer = 'r';  // running
                if (seen == job && WIFSTOPPED(status)) answer = 's';
                if (seen == job && WIFEXITED(status))
                    answer = static_cast<char>('0' + WEXITSTATUS(status));
                [[maybe_unused]] const ssize_t n = ::write(toJob[1], &answer, 1);
                if (seen == job && WIFEXITED(status)) ::_exit(0);
            }
            ::_exit(0);
        }
        toShell_ = toShell[1];
        fromShell_ = toJob[0];
        ::close(toShell[0]);
        ::close(toJob[1]);
    }
    ~JobControlSession() {
        ::close(toShell_);
        ::close(fromShell_);
        ::kill(leader_, SIGKILL);
        ::waitpid(leader_, nullptr, 0);
        ::close(master_);
        ::unlink(errFile_.c_str());
    }
    // 'r' running, 's' stopped, '0'.. exited with that status.
    char state(char command = 'q') {
        [[maybe_unused]] const ssize_t n = ::write(toShell_, &command, 1);
        char answer = '?';
        [[maybe_unused]] const ssize_t m = ::read(fromShell_, &answer, 1);
        return answer;
    }
    char foreground() { return state('f'); }
    // Waits until the job has exited; its status as a character.
    char awaitExit(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        char s = state();
        while ((s == 'r' || s == 's') && Clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            s = state();
        }
        return s;
    }
    termios terminal() const {
        termios tio{};
        ::tcgetattr(master_, &tio);
        return tio;
    }
    void type(const std::string& keys) {
        [[maybe_unused]] const ssize_t n = ::write(master_, keys.data(), keys.size());
    }
    std::string errors() const {
        std::ifstream in(errFile_);
        return {std::istreambuf_iterator<char>(in), {}};
    }

  private:
    int master_ = -1;
    pid_t leader_ = -1;
    int toShell_ = -1;
    int fromShell_ = -1;
    std::string errFile_;
};

// Polls `done` until it holds or `limit` passes: for states only the kernel knows (a
// job's state, a terminal's mode) that no output announces.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

TEST_F(DutyrampTerminal, ABackgroundSweepRunsAndTakesKeysOnceInTheForeground) {
    ScriptedTester tester({.waitSec = 1, .answerLimit = 3});
    JobControlSession session(program, {"3", "1"});
    ASSERT_TRUE(tester.waitForCommands(4, 5s)) << session.errors();  // 4-pin, 0 %, 5 %, 10 %
    EXPECT_EQ(session.state(), 'r') << "the terminal set-up must not stop a background job";
    session.type("q");  // a background job does not read the terminal
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(session.state(), 'r');

    EXPECT_EQ(session.foreground(), 'r');  // like a shell's fg: no signal to the running job
    // It notices within its polling step and takes the terminal's keys: the q typed in
    // the background acts now, without Enter.
    EXPECT_EQ(session.awaitExit(5s), '0') << session.errors();
    // The sweep may have commanded the next duty before the q: the closing 0 % is the
    // last byte, whatever the count (the tester may still be reading it).
    EXPECT_TRUE(eventually([&tester] {
        const auto commands = tester.commands();
        return commands.size() >= 5 && commands.back() == 0x80;
    })) << "the closing 0 % after the q";
}

TEST_F(DutyrampTerminal, CtrlZGivesTheTerminalBackAndFgTakesTheKeysAgain) {
    ScriptedTester tester({.waitSec = 1, .answerLimit = 2});
    JobControlSession session(program, {"3", "1"});
    ASSERT_EQ(session.foreground(), 'r');
    ASSERT_TRUE(tester.waitForCommands(4, 5s)) << session.errors();
    EXPECT_TRUE(eventually([&] { return (session.terminal().c_lflag & ICANON) == 0; }))
        << "keys come at once while it runs";

    session.type("\x1A");  // Ctrl-Z
    EXPECT_TRUE(eventually([&] { return session.state() == 's'; }));
    EXPECT_TRUE(eventually([&] { return (session.terminal().c_lflag & ICANON) != 0; }))
        << "the stopped job gave the terminal back";
    EXPECT_NE(session.terminal().c_lflag & ECHO, 0u);

    EXPECT_EQ(session.foreground(), 'r');  // fg
    EXPECT_TRUE(eventually([&] { return (session.terminal().c_lflag & ICANON) == 0; }))
        << "and takes the keys again";
    session.type("q");
    EXPECT_EQ(session.awaitExit(5s), '0') << session.errors();
    EXPECT_EQ(tester.commands().back(), 0x80);
}

struct SignalCase {
    const char* name;
    std::vector<std::string> wrapper;  // runs Dutyramp as a user might
    int signal;
    int status;  // -1: the signal is ignored and the sweep goes on
};
std::ostream& operator<<(std::ostream& os, const SignalCase& c) {
    return os << c.name;
}
class UserSignals : public DutyrampTerminal, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(UserSignals, EndTheSweepWithZeroDutyUnlessIgnoredAtStart) {
    const SignalCase& c = GetParam();
    ScriptedTester tester({.waitSec = 1, .answerLimit = 2});
    std::vector<std::string> args = c.wrapper;
    std::string exe = program;
    if (!args.empty()) {
        exe = args.front();
        args.erase(args.begin());
        args.push_back(program);
    }
    args.insert(args.end(), {"3", "1"});
    ChildProcess child(exe, args);
    ASSERT_TRUE(child.waitForError("Set Duty  10% ", 5s));
    child.signal(c.signal);
    if (c.status < 0) {
        std::this_thread::sleep_for(300ms);
        child.signal(SIGTERM);
        EXPECT_EQ(child.finish(5s).exitStatus, 128 + SIGTERM) << "it ran on until SIGTERM";
    } else {
        EXPECT_EQ(child.finish(5s).exitStatus, c.status);
    }
    EXPECT_TRUE(tester.waitForCommands(5));
    EXPECT_EQ(tester.commands().back(), 0x80);
}

INSTANTIATE_TEST_SUITE_P(
    Users, UserSignals,
    ::testing::Values(SignalCase{"sigquit", {}, SIGQUIT, 128 + SIGQUIT},
                      SignalCase{"nohup_keeps_sighup_ignored", {"/usr/bin/nohup"}, SIGHUP, -1}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DutyrampTerminal, AFullDiskEndsTheSweepWithAWriteError) {
    ScriptedTester tester({.waitSec = 1});
    ChildProcess child("/bin/sh", {"-c", "exec \"$0\" 3 1 >/dev/full", program});
    const ChildResult r = child.finish(10s);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("write error: No space left on device"), std::string::npos) << r.err;
    EXPECT_TRUE(tester.waitForCommands(3));
    EXPECT_EQ(tester.commands().back(), 0x80);
}

TEST_F(DutyrampTerminal, BlockedProgressOutputDoesNotDelayTheStop) {
    // Paced as on the line, so the sweep is still under way when its output is held.
    ScriptedTester tester({.waitSec = 1, .delay = 20ms});
    PtyTester progress(PtyTester::Line::Cooked);
    ChildProcess child("/bin/sh",
                       {"-c", "exec \"$0\" 3 1 2>\"$1\"", program, progress.slavePath()});
    ASSERT_TRUE(tester.waitForCommands(3, 5s));
    // Progress goes to a terminal whose output is then held, as with Ctrl-S.
    ASSERT_EQ(::tcflow(progress.slaveFd(), TCOOFF), 0);
    // Reports come, their progress cannot be written: a held pseudo-terminal takes no
    // byte, so the receive thread blocks in its next write (the tester answers each
    // command 20 ms later).
    std::this_thread::sleep_for(300ms);
    child.signal(SIGTERM);
    // Killed after 5 s, it would have no exit status of its own.
    const ChildResult r = child.finish(5s);
    EXPECT_EQ(r.exitStatus, 128 + SIGTERM);
    EXPECT_TRUE(tester.waitForCommands(2));
    EXPECT_EQ(tester.commands().back(), 0x80);
    ::tcflow(progress.slaveFd(), TCOON);
}

TEST_F(DutyrampTerminal, ClosedStandardStreamsAreNeverTakenByThePort) {
    for (const char* redirection : {"<&-", ">&-", "2>&-"}) {
        SCOPED_TRACE(redirection);
        ScriptedTester tester({.waitSec = 1});
        ChildProcess child("/bin/sh",
                           {"-c", std::string("exec \"$0\" 3 1 ") + redirection, program});
        const ChildResult r = child.finish(20s);
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_TRUE(tester.waitForCommands(fullSweepCommands().size()));
        // Only commands reach the line: no table row, no progress text.
        EXPECT_EQ(tester.commands(), fullSweepCommands());
    }
}

TEST_F(DutyrampTerminal, ASilentPortGetsOneHintAndTheSweepWaitsOn) {
    PtyTester silent;
    silent.linkAs(kCom);
    // The hint's five seconds, shortened to one for the test.
    ChildProcess child("/usr/bin/env", {"FANBENCH_SILENCE_HINT_SECONDS=1", program, "3", "1"},
                       ChildProcess::Input::Pipe);
    ASSERT_TRUE(child.waitForError("No report from COM3 for 1 seconds", 8s));
    child.type("q");
    const ChildResult r = child.finish(5s);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.out, "Duty(%)\tSpeed(rpm)\n");
    EXPECT_NE(r.err.find("check the cable"), std::string::npos);
}

TEST(DutyrampPeriods, TheSilenceHintIsFiveSecondsUnlessTheEnvironmentSetsAnother) {
    const struct {
        const char* value;  // nullptr: unset
        std::chrono::seconds hint;
    } cases[] = {{nullptr, 5s}, {"1", 1s},  {"3600", 3600s}, {"0", 5s},
                 {"3601", 5s},  {"2x", 5s}, {"", 5s}};
    for (const auto& c : cases) {
        if (c.value)
            ::setenv("FANBENCH_SILENCE_HINT_SECONDS", c.value, 1);
        else
            ::unsetenv("FANBENCH_SILENCE_HINT_SECONDS");
        EXPECT_EQ(runPeriodsFromEnvironment().silenceHint, c.hint) << (c.value ? c.value : "unset");
    }
    ::unsetenv("FANBENCH_SILENCE_HINT_SECONDS");
}

TEST_F(DutyrampTerminal, ASecondSweepOnTheSameTesterIsRefused) {
    ScriptedTester tester({.waitSec = 1, .answerLimit = 2});
    ChildProcess first(program, {"3", "1"}, ChildProcess::Input::Pipe);
    ASSERT_TRUE(first.waitForError("Set Duty", 5s));
    ChildProcess second(program, {"3", "1"});
    const ChildResult r = second.finish(5s);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("in use by another program"), std::string::npos) << r.err;
    first.type("q");
    EXPECT_EQ(first.finish(5s).exitStatus, 0);
}

}  // namespace
}  // namespace fanbench::sweep
