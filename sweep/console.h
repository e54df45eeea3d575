#pragma once
// The sweep's keyboard and termination signals: waits for q/Q, a signal or a timeout.
// While it exists and the program is in the foreground, a terminal on standard input
// delivers keys at once, unechoed; Ctrl-Z gives the terminal back until continued.

#include <chrono>
#include <functional>

namespace fanbench::sweep {

// Whether a program that ended with `exitStatus` waits for Enter: only in a console no
// other process shares (nobody else would show the text) that reads keys.
bool shouldHoldConsole(unsigned processesAttached, bool inputIsConsole, int exitStatus);

class Console {
  public:
    enum class Wake { Timeout, QuitKey, Signal };

    explicit Console(int inputFd = 0);
    ~Console();  // release()

    // Restores the terminal (or console mode) and the signal dispositions now: for a way
    // out that skips destructors. Harmless twice.
    void release();

    // True when a failed write of the table means its reader went away (a closed pipe),
    // which ends the program like SIGPIPE does on POSIX: 128 + 13, without a message.
    static bool readerGone(int writeError);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Returns at once on q/Q (other keys are consumed) or a signal; input that has
    // ended is not read again.
    Wake wait(std::chrono::milliseconds timeout);

    int caughtSignal() const;

    // Ends a wait in progress (or the next one) early; safe from any thread.
    void wake();

    // Makes sure standard input, output and error are open (on the null device if not),
    // before anything else takes their numbers.
    static void ensureStandardStreams();

    // A console window of its own (Dutyramp.exe double-clicked in Explorer) closes with
    // the program: after a usage error or a failure (status 1 or 2), keep the text
    // readable until Enter. Nothing where the program shares its console or terminal.
    static void holdOwnConsoleOpen(int exitStatus);

    // Runs `start` with the termination signals blocked, so threads it starts leave
    // them to the thread that waits here.
    static bool withSignalsBlocked(const std::function<bool()>& start);

  private:
    void suspend();
    struct State;
    State* state_;
};

}  // namespace fanbench::sweep
