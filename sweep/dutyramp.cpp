#include "sweep/dutyramp.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "protocol/frame_assembler.h"
#include "reportlog/report_log.h"
#include "reportlog/report_tee.h"
#include "seriallink/port_list.h"
#include "seriallink/port_map.h"
#include "seriallink/receive_worker.h"
#include "seriallink/serial_port.h"
#include "sweep/console.h"
#include "sweep/dutyramp_arguments.h"
#include "sweep/hold_sequencer.h"
#include "sweep/run_recording.h"
#include "sweep/start_test_sequencer.h"
#include "sweep/sweep_sequencer.h"

namespace fanbench::sweep {

namespace {

constexpr int kBaudRate = 9600;
constexpr std::size_t kReadChunk = 32;
constexpr auto kPollInterval = std::chrono::milliseconds(250);
// How long a stop waits for the receive thread, which may hang in a blocked progress
// write (Ctrl-S, a full pipe): the fan must be set to 0 % regardless.
constexpr auto kStopBound = std::chrono::milliseconds(250);

}  // namespace

RunPeriods runPeriodsFromEnvironment() {
    RunPeriods periods;
    if (const char* text = std::getenv("FANBENCH_SILENCE_HINT_SECONDS")) {
        char* end = nullptr;
        const long seconds = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && seconds >= 1 && seconds <= 3600)
            periods.silenceHint = std::chrono::seconds(seconds);
    }
    return periods;
}

bool shouldHoldConsole(unsigned processesAttached, bool inputIsConsole, int exitStatus) {
    return processesAttached == 1 && inputIsConsole &&
           (exitStatus == kExitFailure || exitStatus == kExitUsage);
}

SweepEnding endSweep(seriallink::ReceiveWorker& worker, seriallink::SerialPort& port) {
    // The worker ends first: a duty command it was sending can then not land after 0 %.
    const bool workerEnded = worker.stop(kStopBound);
    const std::uint8_t zeroDuty = protocol::dutyCommand(0);
    SweepEnding ending{workerEnded, port.write({&zeroDuty, 1})};
    port.close();
    return ending;
}

namespace {

// A command the line did not take is said at once; the sweep goes on (a device that went
// away ends it through the receive worker).
void sayIfUnsent(const Outcome& sent) {
    if (!sent) std::fprintf(stderr, "\r\n%s\r\n", sent.failure().describe().c_str());
}

// What `make` makes (a Result or an Outcome) when it starts a thread of its own: made with
// the termination signals blocked, so that they stay the run loop's.
template <typename Make>
auto madeWithSignalsBlocked(Make make) -> decltype(make()) {
    std::optional<decltype(make())> made;
    Console::withSignalsBlocked([&] {
        made.emplace(make());
        return made->ok();
    });
    return std::move(*made);
}

// Help, the version and the port list need no tester: their answer's exit status.
std::optional<int> answerWithoutATester(DutyrampArguments::Action action) {
    switch (action) {
        case DutyrampArguments::Action::Help:
            std::fputs(dutyrampHelp().c_str(), stdout);
            return kExitOk;
        case DutyrampArguments::Action::Version:
            std::printf("Dutyramp %s\n", FANBENCH_VERSION);
            return kExitOk;
        case DutyrampArguments::Action::ListPorts:
            std::fputs(seriallink::portListing().c_str(), stdout);
            return kExitOk;
        case DutyrampArguments::Action::Sweep:
            break;
    }
    return std::nullopt;
}

// The report log of --log, opened before the port; false when it cannot be (said).
bool openReportLog(const std::string& path, std::unique_ptr<reportlog::ReportLog>& log) {
    if (path.empty()) return true;
    Result<std::unique_ptr<reportlog::ReportLog>> opened =
        madeWithSignalsBlocked([&] { return reportlog::ReportLog::open(path); });
    if (opened) {
        log = opened.take();
        return true;
    }
    std::fprintf(stderr, "%s\r\nGive --log a file that can be written (it is appended to).\r\n",
                 opened.failure().describe().c_str());
    return false;
}

// The tester's port, held exclusively: a second sweep on the same tester would take half
// of its reports. False when it cannot be opened (said, with what to try).
bool openTesterPort(seriallink::SerialPort& port, const seriallink::PortChoice& choice) {
    const Outcome opened =
        choice.devicePath.empty()
            ? port.open(choice.number, kBaudRate, seriallink::PortSharing::Exclusive)
            : port.openDevice(choice.devicePath, kBaudRate, seriallink::PortSharing::Exclusive);
    if (opened) return true;
    std::fprintf(stderr, "Can't Open %s\r\n", choice.name().c_str());
    // Without a device (no entry for that number) the advice below says what to do.
    if (!opened.failure().target.empty())
        std::fprintf(stderr, "%s\r\n", opened.failure().detail().c_str());
    if (choice.number != 0) {
        for (const std::string& advice : seriallink::portOpenAdvice(choice.number))
            std::fprintf(stderr, "%s\r\n", advice.c_str());
    }
    std::fputs("Dutyramp --list-ports lists the ports this machine has.\r\n", stderr);
    return false;
}

// The run's record in the results store with --fan, started once the port is open (it
// names the device behind it). False when it cannot be started (said).
bool startRecordingIfAsked(const DutyrampArguments& parsed, const seriallink::SerialPort& port,
                           std::unique_ptr<RunRecording>& recording) {
    if (!parsed.recorded) return true;
    RunDescription record = parsed.record;
    record.comPort = parsed.port.number;
    record.device = port.devicePath();
    record.waitSec = parsed.waitSec;
    record.options = parsed.options;
    Result<std::unique_ptr<RunRecording>> started =
        madeWithSignalsBlocked([&] { return startRecording(record); });
    if (started) {
        recording = started.take();
        return true;
    }
    std::fprintf(stderr, "%s\r\n", started.failure().reason.c_str());
    return false;
}

// The plan the arguments ask for, in its runner.
std::unique_ptr<PlanRunner> makeMeasurement(const DutyrampArguments& parsed,
                                            PlanRunner::SendCommand send,
                                            std::function<void()> wakeLoop) {
    const auto input = [] { return seriallink::ReceiveWorker::receivedOnThisThread(); };
    switch (parsed.measure) {
        case DutyrampArguments::Measure::StartTest:
            return std::make_unique<StartTestSequencer>(parsed.startTest, std::move(send), stderr,
                                                        stdout, std::move(wakeLoop), input);
        case DutyrampArguments::Measure::Hold:
            return std::make_unique<HoldSequencer>(parsed.hold, std::move(send), stderr, stdout,
                                                   std::move(wakeLoop));
        case DutyrampArguments::Measure::Sweep:
            break;
    }
    return std::make_unique<SweepSequencer>(parsed.waitSec, std::move(send), stderr, stdout,
                                            std::move(wakeLoop), parsed.options, input);
}

// The run's first line on standard error, the table's header, and the first progress.
void announceRun(const DutyrampArguments& parsed, Measurement& measurement,
                 const std::string& header) {
    // A device path given directly stands where the COM number would.
    const std::string portShown =
        parsed.port.number != 0 ? std::to_string(parsed.port.number) : parsed.port.name();
    if (parsed.measure == DutyrampArguments::Measure::Hold)
        std::fprintf(stderr, "ComPort=%s, Hold=%d%%, For=%s, 'Q':Exit.\r\n", portShown.c_str(),
                     parsed.hold.dutyIndex * 5, clockText(parsed.hold.seconds).c_str());
    else
        std::fprintf(stderr, "ComPort=%s, WaitSec=%d, 'Q':Exit.\r\n", portShown.c_str(),
                     parsed.waitSec);
    std::fprintf(stdout, "%s\n", header.c_str());
    std::fflush(stdout);
    measurement.announceFirstDuty();
}

struct RunEnding {
    int status = kExitOk;
    RunEnd end = RunEnd::Complete;
};

// Waits for the measurement to end, for q, a signal, a table that cannot be written or a
// device that goes; says once per silence what to check.
RunEnding watchRun(const Measurement& measurement, const seriallink::ReceiveWorker& worker,
                   Console& console, const seriallink::SerialPort& port,
                   const std::string& portName, RunPeriods periods) {
    unsigned reportsSeen = 0;
    auto lastReport = std::chrono::steady_clock::now();
    bool silenceSaid = false;
    for (;;) {
        if (measurement.finished()) return {};
        if (const int error = measurement.tableError(); error != 0) {
            if (console.caughtSignal() != 0)  // the reader went away: SIGPIPE says so
                return {128 + console.caughtSignal(), RunEnd::Signal};
            if (Console::readerGone(error)) return {128 + 13, RunEnd::Signal};  // as SIGPIPE
            std::fprintf(stderr, "\r\nwrite error: %s\r\n", std::strerror(error));
            return {kExitFailure, RunEnd::WriteError};
        }
        if (worker.deviceLost()) {
            std::fprintf(stderr, "\r\nLost %s: the device was disconnected.\r\n", portName.c_str());
            return {kExitFailure, RunEnd::Lost};
        }
        const Console::Wake wake = console.wait(kPollInterval);
        if (wake == Console::Wake::QuitKey) return {kExitOk, RunEnd::Stopped};
        if (wake == Console::Wake::Signal) return {128 + console.caughtSignal(), RunEnd::Signal};
        // A port where nobody answers: say once per silence what to check.
        const auto now = std::chrono::steady_clock::now();
        if (const unsigned seen = measurement.reportsAccepted(); seen != reportsSeen) {
            reportsSeen = seen;
            lastReport = now;
            silenceSaid = false;
        } else if (!silenceSaid && now - lastReport >= periods.silenceHint) {
            std::fprintf(stderr,
                         "\r\nNo report from %s for %d seconds: check the cable, that the "
                         "tester is powered, and that %s (%s) is the tester's port. "
                         "Still waiting; q stops.\r\n",
                         portName.c_str(), static_cast<int>(periods.silenceHint.count()),
                         portName.c_str(), port.devicePath().c_str());
            silenceSaid = true;
        }
    }
}

}  // namespace

int runDutyramp(std::span<const std::string> args, RunPeriods periods) {
    Console::ensureStandardStreams();
    std::string usage;
    const std::optional<DutyrampArguments> parsed = parseDutyrampArguments(args, usage);
    if (!parsed) {
        std::fputs(usage.c_str(), stderr);
        return kExitUsage;
    }
    if (const std::optional<int> answered = answerWithoutATester(parsed->action)) return *answered;
    const std::string portName = parsed->port.name();

    std::unique_ptr<reportlog::ReportLog> log;
    if (!openReportLog(parsed->logPath, log)) return kExitFailure;
    seriallink::SerialPort port;
    if (!openTesterPort(port, parsed->port)) return kExitFailure;
    std::unique_ptr<RunRecording> recording;
    if (!startRecordingIfAsked(*parsed, port, recording)) {
        port.close();
        return kExitUsage;
    }

    Console console;
    // The worker wakes the run loop the moment the measurement ends or the device goes.
    std::unique_ptr<PlanRunner> measurement = makeMeasurement(
        *parsed,
        [&port](std::uint8_t command) {
            sayIfUnsent(port.write({&command, 1}));
        },
        [&console] { console.wake(); });
    if (recording)
        measurement->observeRows([&recording](const TableRow& row) { recording->addRow(row); });
    reportlog::ReportTee logged(*measurement);
    if (log) logged.set(std::move(log), parsed->port.number);
    protocol::FrameAssembler assembler(protocol::CapacityRule::DiscardAt128, logged);
    seriallink::ReceiveWorker worker(port, kReadChunk, assembler, [&console] { console.wake(); });

    // The fan type and 0 % go out before the receiver runs, and what the line delivered
    // before the first duty is dropped: every report counted was sent after its command.
    // (Dropped just before the command, not after: a tester may answer at once.)
    const std::uint8_t fourPin = protocol::fanTypeCommand(protocol::kFanType4Pin);
    sayIfUnsent(port.write({&fourPin, 1}));
    port.discardInput();
    measurement->sendFirstDuty();
    if (const Outcome started = madeWithSignalsBlocked([&] { return worker.start(); }); !started) {
        std::fprintf(stderr, "Can't Run Thread.\r\n%s\r\n", started.failure().describe().c_str());
        port.close();
        if (recording) recording->finish(RunEnd::WriteError, 0);
        return kExitFailure;
    }
    announceRun(*parsed, *measurement, measurement->tableHeader());

    RunEnding ran = watchRun(*measurement, worker, console, port, portName, periods);
    const SweepEnding ending = endSweep(worker, port);
    // A lost device was said already; anything else leaves the fan where it was.
    if (!ending.zeroDuty && ran.end != RunEnd::Lost) {
        std::fprintf(stderr,
                     "\r\n%s: the fan may still be running; set it to 0 %% on the tester.\r\n",
                     ending.zeroDuty.failure().describe().c_str());
        if (ran.status == kExitOk) ran.status = kExitFailure;
    }
    // What the start test or the hold found, with the fan at 0 % already (said only where
    // the receive thread does not hang in a progress write).
    if (const int concluded =
            ending.workerEnded ? measurement->conclude(stderr) : measurement->exitStatus();
        concluded != 0 && ran.status == kExitOk)
        ran.status = concluded;
    // The fan is at 0 % now; the store gets a bounded wait for the run's end.
    if (recording &&
        !recording->finish(ran.end, ran.status > 128 ? ran.status - 128 : 0,
                           measurement->findings()) &&
        ran.status == kExitOk)
        ran.status = kExitFailure;
    if (!ending.workerEnded) {
        // The receive thread hangs in a progress write nobody reads; it still refers to
        // this function's objects, so end here, without waiting for that output (every
        // table row was flushed as it was written). The terminal is given back first.
        console.release();
        std::_Exit(ran.status);
    }
    return ran.status;
}

}  // namespace fanbench::sweep
