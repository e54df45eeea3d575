#include <conio.h>
#include <windows.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "sweep/console.h"

namespace fanbench::sweep {

namespace {

// Ctrl-C, Ctrl-Break and closing the console take the same shutdown as Q; the status
// is then 128 + the matching signal number (SIGINT 2, SIGBREAK 21, SIGHUP 1).
std::atomic<int> gCaught{0};
std::atomic<bool> gQuitKey{false};
HANDLE gWake = nullptr;
HANDLE gShutdownDone = nullptr;

BOOL WINAPI onConsoleControl(DWORD type) {
    int number = 0;
    switch (type) {
        case CTRL_C_EVENT:
            number = 2;
            break;
        case CTRL_BREAK_EVENT:
            number = 21;
            break;
        default:
            number = 1;
            break;  // close, logoff, shutdown
    }
    int expected = 0;
    gCaught.compare_exchange_strong(expected, number);
    SetEvent(gWake);
    // For a closing console the process ends when we return: give the shutdown time.
    if (number == 1 && gShutdownDone != nullptr) WaitForSingleObject(gShutdownDone, 4000);
    return TRUE;
}

}  // namespace

struct Console::State {
    HANDLE input = nullptr;
    bool console = false;
    DWORD savedMode = 0;
    bool modeChanged = false;
    bool released = false;
};

// A pipe or file on standard input is read by a thread of its own with plain blocking
// reads, which every kind of handle supports; it ends at the end of input.
DWORD WINAPI readKeys(LPVOID parameter) {
    const HANDLE input = static_cast<HANDLE>(parameter);
    char keys[64];
    DWORD got = 0;
    while (ReadFile(input, keys, sizeof keys, &got, nullptr) && got > 0) {
        for (DWORD i = 0; i < got; ++i) {
            if (keys[i] == 'q' || keys[i] == 'Q') {
                gQuitKey = true;
                SetEvent(gWake);
            }
        }
    }
    return 0;
}

Console::Console(int) : state_(new State) {
    state_->input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    state_->console = GetConsoleMode(state_->input, &mode) != 0;
    if (state_->console && (mode & ENABLE_QUICK_EDIT_MODE) != 0) {
        // A mouse selection in QuickEdit mode blocks every console write, and with it
        // the receive thread's progress: the sweep would stall. Off while we run.
        state_->savedMode = mode;
        state_->modeChanged = SetConsoleMode(state_->input, (mode & ~ENABLE_QUICK_EDIT_MODE) |
                                                                ENABLE_EXTENDED_FLAGS) != 0;
    }
    gCaught = 0;
    gQuitKey = false;
    gWake = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!state_->console && state_->input != nullptr && state_->input != INVALID_HANDLE_VALUE) {
        // It may sit in a read when the program ends; the process exit ends it. A native
        // thread: a detached std::thread that ends early can, in the MinGW thread library,
        // leave the main thread unable to join the receive thread ("Resource deadlock
        // avoided"), which would end the program before its closing 0 %.
        const HANDLE reader = CreateThread(nullptr, 0, readKeys, state_->input, 0, nullptr);
        if (reader != nullptr) CloseHandle(reader);
    }
    gShutdownDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

Console::~Console() {
    release();
    delete state_;
}

void Console::release() {
    if (state_->released) return;
    state_->released = true;
    if (state_->modeChanged) SetConsoleMode(state_->input, state_->savedMode);
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    SetEvent(gShutdownDone);
}

bool Console::readerGone(int writeError) {
    // The C runtime reports a write to a pipe whose reader has gone as EPIPE, or as
    // EINVAL (ERROR_NO_DATA has no errno of its own).
    return writeError == EPIPE || writeError == EINVAL;
}

int Console::caughtSignal() const {
    return gCaught.load();
}

void Console::wake() {
    SetEvent(gWake);
}

bool Console::withSignalsBlocked(const std::function<bool()>& start) {
    return start();
}

Console::Wake Console::wait(std::chrono::milliseconds timeout) {
    // Keys are looked at every 10 ms; the wake event ends the wait at once.
    const DWORD deadline = GetTickCount() + static_cast<DWORD>(timeout.count());
    for (;;) {
        if (gCaught.load() != 0) return Wake::Signal;
        if (gQuitKey.load()) return Wake::QuitKey;
        if (state_->console) {
            while (_kbhit()) {
                const int key = _getch();
                if (key == 'q' || key == 'Q') return Wake::QuitKey;
            }
        }
        const LONG left = static_cast<LONG>(deadline - GetTickCount());
        if (left <= 0) return Wake::Timeout;
        if (WaitForSingleObject(gWake, left < 10 ? static_cast<DWORD>(left) : 10) ==
            WAIT_OBJECT_0) {
            if (gCaught.load() != 0) return Wake::Signal;
            return gQuitKey.load() ? Wake::QuitKey : Wake::Timeout;
        }
    }
}

void Console::ensureStandardStreams() {
    // Windows gives a program without standard handles none, and the port is a handle
    // of its own: nothing can take their place.
}

void Console::holdOwnConsoleOpen(int exitStatus) {
    DWORD processes[2];
    const DWORD attached = GetConsoleProcessList(processes, 2);
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (!shouldHoldConsole(attached, GetConsoleMode(input, &mode) != 0, exitStatus)) return;
    std::fputs("\r\nPress Enter to close this window.", stderr);
    FlushConsoleInputBuffer(input);
    SetConsoleMode(input, ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT);
    char line[16];
    DWORD read = 0;
    ReadConsoleA(input, line, sizeof line, &read, nullptr);
}

}  // namespace fanbench::sweep
