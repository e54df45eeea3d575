/*
 * Starts a program as a child process with its standard output and error on pipes and its standard
 * input from /dev/null, a pipe or a pseudo-terminal, then collects what it writes. pump is the
 * single reader: it polls both output pipes and appends to result_. waitFor, nextOutputLine and
 * finish each loop on pump with their own deadlines. A pipe is closed and set to -1 once it
 * reports end of file or a hard error, which is how those loops know output is over.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

namespace fanbench::testsupport {

using namespace std::chrono_literals;

namespace {

// fd is taken by reference so that end of file or a read error closes it and marks it -1 for the
// callers. EAGAIN and EINTR leave it open to be read again.
void readInto(int& fd, std::string& out) {
    if (fd < 0) return;
    char buf[4096];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
        out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

std::string programPath(const std::string& name) {
    return std::string(FANBENCH_BIN_DIR) + "/" + name;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           Input input) {
    int outPipe[2];
    int errPipe[2];
    int inPipe[2] = {-1, -1};
    int ptyMaster = -1;
    int ptySlave = -1;
    // O_CLOEXEC keeps these pipe ends out of programs the child execs. The dup2 copies onto 0..2
    // do not carry the flag, so they survive execv.
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (input == Input::Pipe && ::pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const bool terminal = input == Input::Terminal || input == Input::OtherTerminal;
    if (terminal && ::openpty(&ptyMaster, &ptySlave, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }

    // execv takes non-const char*, so the program name and arguments are copied into local strings
    // and argv points into them.
    std::vector<char*> argv;
    std::string prog = program;
    argv.push_back(prog.data());
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        int in = -1;
        if (input == Input::Null) in = ::open("/dev/null", O_RDONLY);
        if (input == Input::Pipe) in = inPipe[0];
        // setsid makes the child a session leader with no terminal, which TIOCSCTTY needs before
        // the slave can become its controlling terminal.
        if (input == Input::Terminal) {
            ::setsid();
            in = ptySlave;
            ::ioctl(in, TIOCSCTTY, 0);
        }
        if (input == Input::OtherTerminal) {
            ::setsid();  // a session of its own, with no controlling terminal
            in = ptySlave;
        }
        ::dup2(in, 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::execv(prog.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent closed its copies of the write ends just above, so these read ends see end of
    // file once every writer in the child's process tree has exited.
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    if (input == Input::Pipe) {
        ::close(inPipe[0]);
        inputFd_ = inPipe[1];
    }
    if (terminal) {
        ::close(ptySlave);
        // The master side becomes the input descriptor: type writes keystrokes into the terminal,
        // and terminalFd exposes it.
        inputFd_ = ptyMaster;
        ::fcntl(ptyMaster, F_SETFD, FD_CLOEXEC);
    }
    ::fcntl(outFd_, F_SETFL, O_NONBLOCK);
    ::fcntl(errFd_, F_SETFL, O_NONBLOCK);
}

// A child that finish did not reap (pid_ still positive) is killed and reaped here, so no process
// or zombie outlives the object.
ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {inputFd_, outFd_, errFd_}) {
        if (fd >= 0) ::close(fd);
    }
}

void ChildProcess::type(const std::string& keys) const {
    [[maybe_unused]] const ssize_t n = ::write(inputFd_, keys.data(), keys.size());
}

void ChildProcess::closeInput() {
    if (inputFd_ >= 0) ::close(inputFd_);
    inputFd_ = -1;
}

void ChildProcess::closeOutput() {
    if (outFd_ >= 0) ::close(outFd_);
    outFd_ = -1;
}

void ChildProcess::signal(int signalNumber) const {
    ::kill(pid_, signalNumber);
}

void ChildProcess::pump(int timeoutMs) {
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    // A timeout or poll error reads nothing. poll ignores a descriptor of -1, so pump keeps
    // serving one stream after the other has closed.
    if (::poll(fds, 2, timeoutMs) <= 0) return;
    if (fds[0].revents != 0) readInto(outFd_, result_.out);
    if (fds[1].revents != 0) readInto(errFd_, result_.err);
}

bool ChildProcess::waitFor(const std::string& stream, const std::string& text,
                           std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (stream.find(text) == std::string::npos) {
        // Gives up at the deadline, or once both streams have closed, since no more text can
        // arrive then.
        if (std::chrono::steady_clock::now() > deadline || (outFd_ < 0 && errFd_ < 0)) return false;
        pump(10);
    }
    return true;
}

std::optional<std::string> ChildProcess::nextOutputLine(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t end;
    // Searching from outTaken_ skips lines already handed out. A partial last line stays in
    // result_.out until its newline arrives, and finish still returns every line.
    while ((end = result_.out.find('\n', outTaken_)) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline || outFd_ < 0) return std::nullopt;
        pump(10);
    }
    std::string line = result_.out.substr(outTaken_, end - outTaken_);
    outTaken_ = end + 1;
    return line;
}

ChildResult ChildProcess::finish(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    bool reaped = false;
    // Loops until the child is reaped and both pipes reach end of file, so output written just
    // before exit is not lost.
    while (!reaped || outFd_ >= 0 || errFd_ >= 0) {
        if (!reaped && ::waitpid(pid_, &status, WNOHANG) == pid_) reaped = true;
        if (std::chrono::steady_clock::now() > deadline) {
            if (!reaped) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                reaped = true;
            }
            // Output that a grandchild still holds open (a wine service, say) is read
            // for a moment, not waited for.
            const auto drainEnd = std::chrono::steady_clock::now() + 500ms;
            while ((outFd_ >= 0 || errFd_ >= 0) && std::chrono::steady_clock::now() < drainEnd)
                pump(50);
            for (int* fd : {&outFd_, &errFd_}) {
                if (*fd >= 0) ::close(*fd);
                *fd = -1;
            }
            break;
        }
        // Polls briefly while the child runs so waitpid is retried often, and longer once it is
        // reaped and only output remains.
        pump(reaped ? 50 : 5);
    }
    pid_ = -1;
    // A killed child leaves exitStatus at -1 and sets killedBy instead, e.g. 9 after the
    // deadline's SIGKILL.
    if (WIFEXITED(status)) result_.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.killedBy = WTERMSIG(status);
    return result_;
}

}  // namespace fanbench::testsupport
