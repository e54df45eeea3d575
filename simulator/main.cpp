// fantester-sim: a fan tester on a pseudo-terminal, published as COM<n>.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "cli/command_line.h"
#include "seriallink/serial_port.h"
#include "simulator/capture.h"
#include "simulator/host_line.h"
#include "simulator/port_link.h"
#include "simulator/recorder.h"
#include "simulator/replay.h"
#include "simulator/sim_options.h"
#include "simulator/simulated_tester.h"
#include "simulator/tap.h"

namespace {

// Set only by onSignal, and polled by the session loops (tester.run, runTap, runReplay) to end the
// session so that the port link is removed on the way out.
std::atomic<bool> gStop{false};

// Far beyond any session's capture (a day of reports is some 6 MiB).
constexpr long long kMaxCaptureBytes = 256LL << 20;

// With 0, 1 or 2 closed, the next file opened (the line, the capture) would take its
// number, and our messages would go into it.
void ensureStandardStreams() {
    // F_GETFD fails with EBADF only for a closed descriptor. Open descriptors, and any other
    // error, are left as they are.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        // open takes the lowest free number, so it usually lands on `fd` itself; dup2 is needed
        // only when it lands elsewhere.
        if (opened >= 0 && opened != fd) {
            ::dup2(opened, fd);
            ::close(opened);
        }
    }
}

// Does nothing but store the flag, which is safe in a signal handler; the loops notice it on their
// next check.
extern "C" void onSignal(int) {
    gStop.store(true);
}

using namespace fanbench::simulator;

// Flushed at once so that a script reading stdout through a pipe sees the device line before the
// session starts.
void announce(int comPort, const std::string& device, const PortLink& link) {
    std::printf("fantester-sim: COM%d is %s (%s)\n", comPort, device.c_str(), link.path().c_str());
    std::fflush(stdout);
}

// Runs the built-in tester. Order: pseudo-terminal, published COM link, announcement, then run
// until gStop is set, then remove the link. Returns 1 if the line or the link cannot be set up.
int simulate(const SimOptions& options) {
    int master = -1;
    int slave = -1;
    std::string device;
    std::string error;
    // Holding the slave open keeps the line up between clients.
    if (!openTesterPty(master, slave, device, error)) {
        std::fprintf(stderr, "fantester-sim: %s\n", error.c_str());
        return 1;
    }

    PortLink link;
    if (!link.publish(options.comPort, device, error)) {
        std::fprintf(stderr, "fantester-sim: %s\n", error.c_str());
        return 1;
    }
    announce(options.comPort, device, link);

    // The tester gets the master side and logs to stdout.
    SimulatedTester tester(options, master, stdout);
    tester.run(gStop);

    link.remove();
    ::close(master);
    ::close(slave);
    return 0;
}

// Forwards a real tester's line to a published pseudo-terminal and records the traffic. The real
// device is opened first, at 9600 baud and exclusively, so a busy tester fails before anything is
// created.
int tap(const SimOptions& options) {
    fanbench::seriallink::SerialPort tester;
    if (const fanbench::Outcome opened = tester.openDevice(
            options.tapDevice, 9600, fanbench::seriallink::PortSharing::Exclusive);
        !opened) {
        const fanbench::Failure& why = opened.failure();
        std::fprintf(stderr, "fantester-sim: cannot open the tester on %s: %s\n",
                     why.target.empty() ? options.tapDevice.c_str() : why.target.c_str(),
                     why.reason.c_str());
        return 1;
    }
    std::string error;
    Recorder recorder;
    HostLine host;
    PortLink link;
    // The COM number first: a refused tap leaves no capture file behind to refuse the
    // corrected command.
    if (!host.create(error) || !link.publish(options.comPort, host.device(), error) ||
        !recorder.create(options.recordPath, error)) {
        std::fprintf(stderr, "fantester-sim: %s\n", error.c_str());
        return 1;
    }
    announce(options.comPort, host.device(), link);
    // The exit status is runTap's own. HostLine and Recorder close their descriptors in their
    // destructors.
    const int status = runTap(tester, host, recorder, gStop);
    link.remove();
    return status;
}

// Plays a capture back to a host. Exits 1 for file or line errors and 2 for a capture that does
// not parse, the same status as a usage error.
int replay(const SimOptions& options) {
    // A capture is a regular file of bounded size: not a device that never ends, not a
    // folder.
    struct stat st {};
    if (::stat(options.replayPath.c_str(), &st) != 0) {
        std::fprintf(stderr, "fantester-sim: cannot read the capture %s: %s\n",
                     options.replayPath.c_str(), std::strerror(errno));
        return 1;
    }
    // A FIFO, a device or a folder fails S_ISREG; anything over 256 MiB is refused before it is
    // parsed.
    if (!S_ISREG(st.st_mode) || st.st_size > kMaxCaptureBytes) {
        std::fprintf(stderr,
                     "fantester-sim: %s is not a capture: give --replay a file written by "
                     "--record (a regular file of at most %lld MiB)\n",
                     options.replayPath.c_str(), static_cast<long long>(kMaxCaptureBytes >> 20));
        return 1;
    }
    std::ifstream file(options.replayPath, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "fantester-sim: cannot read the capture %s: %s\n",
                     options.replayPath.c_str(), std::strerror(errno));
        return 1;
    }
    std::string error;
    // Returns an empty optional with `error` set when the text is not a valid capture.
    const auto events = parseCapture(file, error);
    if (!events) {
        std::fprintf(stderr, "fantester-sim: %s:%s\n", options.replayPath.c_str(), error.c_str());
        return 2;
    }
    HostLine host;
    PortLink link;
    if (!host.create(error) || !link.publish(options.comPort, host.device(), error)) {
        std::fprintf(stderr, "fantester-sim: %s\n", error.c_str());
        return 1;
    }
    announce(options.comPort, host.device(), link);
    // Speed scales the recorded times, expect makes any host byte that differs from the recording
    // an error, and hostWaitMs bounds how long a reply may wait for the host.
    const int status =
        runReplay(planReplay(*events), host, {options.speed, options.expect, options.hostWaitMs},
                  gStop, stdout);
    link.remove();
    return status;
}

}  // namespace

// The standard streams are repaired before anything opens a file. Usage errors exit 2, and --help
// and --version exit 0 without touching signals.
int main(int argc, char** argv) {
    ensureStandardStreams();
    std::string error;
    const auto options = parseSimOptions({argv + 1, static_cast<std::size_t>(argc - 1)}, error);
    if (!options) {
        std::fputs(fanbench::cli::usageError("fantester-sim", error).c_str(), stderr);
        return 2;
    }
    if (options->help) {
        std::fputs(fanbench::cli::wrapHelp(std::string(kSimUsage) + kSimHelp).c_str(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("fantester-sim %s\n", FANBENCH_VERSION);
        return 0;
    }

    // sa_flags stays 0, so SA_RESTART is not set and blocking calls are interrupted with EINTR,
    // letting the loops see gStop. SIGPIPE is ignored so that writing to a vanished peer fails
    // instead of ending the process.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // --tap takes precedence over --replay, and with neither option the built-in tester runs.
    if (!options->tapDevice.empty()) return tap(*options);
    if (!options->replayPath.empty()) return replay(*options);
    return simulate(*options);
}
