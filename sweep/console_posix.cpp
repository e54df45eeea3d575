#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "sweep/console.h"

namespace fanbench::sweep {

namespace {

// Every one of them ends the sweep the same way: 0 % sent, port closed, 128 + n.
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE};

volatile std::sig_atomic_t gCaughtSignal = 0;
volatile std::sig_atomic_t gSuspendRequested = 0;
int gSignalPipeWrite = -1;

extern "C" void onTerminationSignal(int signalNumber) {
    const int savedErrno = errno;
    if (gCaughtSignal == 0) gCaughtSignal = signalNumber;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipeWrite, &byte, 1);
    errno = savedErrno;
}

// Ctrl-Z: the waiting thread gives the terminal back before the process stops.
extern "C" void onSuspend(int) {
    const int savedErrno = errno;
    gSuspendRequested = 1;
    const char byte = 2;
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipeWrite, &byte, 1);
    errno = savedErrno;
}

// Signals kept off other threads. SIGPIPE is not among them: it goes to the thread
// whose write failed, and a blocked one would never be seen.
sigset_t redirectedSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP}) sigaddset(&set, s);
    return set;
}

bool ignoredAtStart(int signalNumber) {
    struct sigaction current {};
    return ::sigaction(signalNumber, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Terminal settings from a process in the background would stop it (SIGTTOU); with the
// signal blocked, the change is simply made.
bool setTerminal(int fd, const termios& settings) {
    sigset_t ttou, saved;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    ::pthread_sigmask(SIG_BLOCK, &ttou, &saved);
    const bool ok = ::tcsetattr(fd, TCSANOW, &settings) == 0;
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return ok;
}

}  // namespace

struct Console::State {
    int inputFd;
    bool inputOpen = true;
    bool isTerminal = false;
    bool keyMode = false;  // the terminal delivers keys at once, unechoed
    termios savedTerminal{};
    termios keyTerminal{};
    int signalPipe[2] = {-1, -1};
    bool installed[std::size(kHandledSignals)]{};
    struct sigaction savedActions[std::size(kHandledSignals)]{};
    bool suspendInstalled = false;
    struct sigaction savedSuspend {};

    // Only the foreground job may use the terminal's keys; a background sweep runs on
    // and takes them once it is brought to the foreground (which no signal announces).
    // A terminal that is not ours to control (started by a launcher, a service, setsid)
    // has no foreground group for us (ENOTTY): its keys are ours to read.
    bool inForeground() const {
        const pid_t foreground = ::tcgetpgrp(inputFd);
        return foreground <= 0 || foreground == ::getpgrp();
    }
    void followForeground() {
        if (!isTerminal) return;
        const bool foreground = inForeground();
        if (foreground && !keyMode) {
            keyMode = setTerminal(inputFd, keyTerminal);
        } else if (!foreground && keyMode) {
            setTerminal(inputFd, savedTerminal);
            keyMode = false;
        }
    }
    void restoreTerminal() {
        if (keyMode) setTerminal(inputFd, savedTerminal);
        keyMode = false;
    }
};

Console::Console(int inputFd) : state_(new State{inputFd}) {
    if (::isatty(inputFd) == 1 && ::tcgetattr(inputFd, &state_->savedTerminal) == 0) {
        state_->isTerminal = true;
        termios raw = state_->savedTerminal;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);  // ISIG stays: Ctrl-C still works
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        state_->keyTerminal = raw;
        state_->followForeground();
    }
    if (::pipe2(state_->signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        gCaughtSignal = 0;
        gSuspendRequested = 0;
        gSignalPipeWrite = state_->signalPipe[1];
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
            // A signal ignored when we started (nohup, a shell's background job) stays
            // ignored: whoever started us asked for that.
            if (ignoredAtStart(kHandledSignals[i])) continue;
            state_->installed[i] =
                ::sigaction(kHandledSignals[i], &action, &state_->savedActions[i]) == 0;
        }
        if (state_->isTerminal && !ignoredAtStart(SIGTSTP)) {
            struct sigaction suspend = action;
            suspend.sa_handler = onSuspend;
            state_->suspendInstalled = ::sigaction(SIGTSTP, &suspend, &state_->savedSuspend) == 0;
        }
    }
}

Console::~Console() {
    release();
    delete state_;
}

bool Console::readerGone(int) {
    return false;  // SIGPIPE says so on POSIX
}

void Console::release() {
    if (state_->signalPipe[0] >= 0) {
        for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
            if (state_->installed[i])
                ::sigaction(kHandledSignals[i], &state_->savedActions[i], nullptr);
        }
        if (state_->suspendInstalled) ::sigaction(SIGTSTP, &state_->savedSuspend, nullptr);
        gSignalPipeWrite = -1;
        ::close(state_->signalPipe[0]);
        ::close(state_->signalPipe[1]);
        state_->signalPipe[0] = state_->signalPipe[1] = -1;
    }
    state_->restoreTerminal();
}

void Console::suspend() {
    // Give the terminal back as it was, stop as Ctrl-Z asks, and take the keys again
    // when continued in the foreground.
    gSuspendRequested = 0;
    state_->restoreTerminal();
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &state_->savedSuspend, &ours);
    ::raise(SIGTSTP);  // stops here until SIGCONT
    ::sigaction(SIGTSTP, &ours, nullptr);
    state_->followForeground();
}

int Console::caughtSignal() const {
    return gCaughtSignal;
}

void Console::wake() {
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(state_->signalPipe[1], &byte, 1);
}

Console::Wake Console::wait(std::chrono::milliseconds timeout) {
    if (gCaughtSignal != 0) return Wake::Signal;
    if (gSuspendRequested != 0) suspend();
    state_->followForeground();
    // A terminal's keys are read only in the foreground: reading from the background
    // would stop the program (SIGTTIN).
    const bool readKeys = state_->inputOpen && (!state_->isTerminal || state_->keyMode);
    pollfd fds[2] = {{state_->signalPipe[0], POLLIN, 0},
                     {readKeys ? state_->inputFd : -1, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(timeout.count()));
    if (gCaughtSignal != 0) return Wake::Signal;
    if (ready <= 0) return Wake::Timeout;
    if ((fds[0].revents & POLLIN) != 0) {
        char drained[16];
        while (::read(state_->signalPipe[0], drained, sizeof drained) > 0) {
        }
        if (gSuspendRequested != 0) suspend();
        return Wake::Timeout;
    }
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return Wake::Timeout;

    char keys[64];
    const ssize_t n = ::read(state_->inputFd, keys, sizeof keys);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EIO)) return Wake::Timeout;
    if (n <= 0) {
        state_->inputOpen = false;  // end of input: no more keys, and no spinning on it
        return Wake::Timeout;
    }
    for (ssize_t i = 0; i < n; ++i) {
        if (keys[i] == 'q' || keys[i] == 'Q') return Wake::QuitKey;
    }
    return Wake::Timeout;
}

void Console::ensureStandardStreams() {
    // With 0, 1 or 2 closed, the next file opened (the serial port) would take its
    // number: tester bytes read as keys, or the table written into the line.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

bool Console::withSignalsBlocked(const std::function<bool()>& start) {
    const sigset_t set = redirectedSet();
    sigset_t saved;
    ::pthread_sigmask(SIG_BLOCK, &set, &saved);
    const bool result = start();
    ::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return result;
}

void Console::holdOwnConsoleOpen(int) {
    // A terminal outlives the program: nothing to hold.
}

}  // namespace fanbench::sweep
