#include "sweep/dutyramp.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

}  // namespace

int runDutyramp(std::span<const std::string> args, RunPeriods periods) {
    Console::ensureStandardStreams();
    std::string usage;
    const std::optional<DutyrampArguments> parsed = parseDutyrampArguments(args, usage);
    if (!parsed) {
        std::fputs(usage.c_str(), stderr);
        return kExitUsage;
    }
    switch (parsed->action) {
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
    const seriallink::PortChoice& portChoice = parsed->port;
    const std::string portName = portChoice.name();
    const int comPort = portChoice.number;  // 0 for a device path
    const int waitSec = parsed->waitSec;
    const SweepOptions& options = parsed->options;
    const bool recorded = parsed->recorded;
    RunDescription record = parsed->record;

    std::unique_ptr<reportlog::ReportLog> log;
    if (!parsed->logPath.empty()) {
        std::optional<Failure> refused;
        // Its writer thread, like the receive thread, leaves the signals to the run loop.
        if (!Console::withSignalsBlocked([&] {
                Result<std::unique_ptr<reportlog::ReportLog>> opened =
                    reportlog::ReportLog::open(parsed->logPath);
                if (!opened)
                    refused = opened.failure();
                else
                    log = opened.take();
                return opened.ok();
            })) {
            std::fprintf(stderr,
                         "%s\r\nGive --log a file that can be written (it is appended to).\r\n",
                         refused->describe().c_str());
            return kExitFailure;
        }
    }

    seriallink::SerialPort port;
    // Exclusive: a second sweep on the same tester would take half of its reports.
    const Outcome opened =
        portChoice.devicePath.empty()
            ? port.open(comPort, kBaudRate, seriallink::PortSharing::Exclusive)
            : port.openDevice(portChoice.devicePath, kBaudRate, seriallink::PortSharing::Exclusive);
    if (!opened) {
        std::fprintf(stderr, "Can't Open %s\r\n", portName.c_str());
        // Without a device (no entry for that number) the advice below says what to do.
        if (!opened.failure().target.empty())
            std::fprintf(stderr, "%s\r\n", opened.failure().detail().c_str());
        if (comPort != 0) {
            for (const std::string& advice : seriallink::portOpenAdvice(comPort))
                std::fprintf(stderr, "%s\r\n", advice.c_str());
        }
        std::fputs("Dutyramp --list-ports lists the ports this machine has.\r\n", stderr);
        return kExitFailure;
    }

    // The record starts once the port is open: it names the device behind it.
    std::unique_ptr<RunRecording> recording;
    if (recorded) {
        record.comPort = comPort;
        record.device = port.devicePath();
        record.waitSec = waitSec;
        record.options = options;
        std::optional<Failure> refused;
        // Its writer thread, like the receive thread, leaves the signals to the run loop.
        if (!Console::withSignalsBlocked([&] {
                Result<std::unique_ptr<RunRecording>> started = startRecording(record);
                if (!started)
                    refused = started.failure();
                else
                    recording = started.take();
                return started.ok();
            })) {
            std::fprintf(stderr, "%s\r\n", refused->reason.c_str());
            port.close();
            return kExitUsage;
        }
    }

    Console console;
    // The worker wakes the run loop the moment the measurement ends or the device goes.
    const auto send = [&port](std::uint8_t command) { sayIfUnsent(port.write({&command, 1})); };
    const auto wakeLoop = [&console] { console.wake(); };
    std::unique_ptr<Measurement> measurement;
    std::string header;
    switch (parsed->measure) {
        case DutyrampArguments::Measure::Sweep: {
            auto sweep = std::make_unique<SweepSequencer>(
                waitSec, send, stderr, stdout, wakeLoop, options,
                [] { return seriallink::ReceiveWorker::receivedOnThisThread(); });
            measurement = std::move(sweep);
            header = sweeptable::tableHeader(tableColumns(options));
            break;
        }
        case DutyrampArguments::Measure::StartTest:
            measurement = std::make_unique<StartTestSequencer>(
                parsed->startTest, send, stderr, stdout, wakeLoop,
                [] { return seriallink::ReceiveWorker::receivedOnThisThread(); });
            header = sweeptable::kStartTestHeader;
            break;
        case DutyrampArguments::Measure::Hold:
            measurement =
                std::make_unique<HoldSequencer>(parsed->hold, send, stderr, stdout, wakeLoop);
            header = sweeptable::kHoldHeader;
            break;
    }
    Measurement& sequencer = *measurement;
    if (recording)
        sequencer.observeRows([&recording](const TableRow& row) { recording->addRow(row); });
    reportlog::ReportTee logged(sequencer);
    if (log) logged.set(std::move(log), comPort);
    protocol::FrameAssembler assembler(protocol::CapacityRule::DiscardAt128, logged);
    seriallink::ReceiveWorker worker(port, kReadChunk, assembler, [&console] { console.wake(); });

    // The fan type and 0 % go out before the receiver runs, and what the line delivered
    // before 0 % is dropped: every report the sweep counts was sent after its command.
    // (Dropped just before the command, not after: a tester may answer at once.)
    const std::uint8_t fourPin = protocol::fanTypeCommand(protocol::kFanType4Pin);
    sayIfUnsent(port.write({&fourPin, 1}));
    port.discardInput();
    sequencer.sendFirstDuty();
    std::optional<Failure> notStarted;
    if (!Console::withSignalsBlocked([&] {
            const Outcome started = worker.start();
            if (!started) notStarted = started.failure();
            return started.ok();
        })) {
        std::fprintf(stderr, "Can't Run Thread.\r\n%s\r\n", notStarted->describe().c_str());
        port.close();
        if (recording) recording->finish(RunEnd::WriteError, 0);
        return kExitFailure;
    }

    // A device path given directly stands where the COM number would.
    const std::string portShown = comPort != 0 ? std::to_string(comPort) : portName;
    if (parsed->measure == DutyrampArguments::Measure::Hold)
        std::fprintf(stderr, "ComPort=%s, Hold=%d%%, For=%s, 'Q':Exit.\r\n", portShown.c_str(),
                     parsed->hold.dutyIndex * 5, clockText(parsed->hold.seconds).c_str());
    else
        std::fprintf(stderr, "ComPort=%s, WaitSec=%d, 'Q':Exit.\r\n", portShown.c_str(), waitSec);
    std::fprintf(stdout, "%s\n", header.c_str());
    std::fflush(stdout);
    sequencer.announceFirstDuty();

    int status = kExitOk;
    RunEnd end = RunEnd::Complete;
    unsigned reportsSeen = 0;
    auto lastReport = std::chrono::steady_clock::now();
    bool silenceSaid = false;
    for (;;) {
        if (sequencer.finished()) break;
        if (const int error = sequencer.tableError(); error != 0) {
            if (console.caughtSignal() != 0) {  // the reader went away: SIGPIPE says so
                status = 128 + console.caughtSignal();
                end = RunEnd::Signal;
            } else if (Console::readerGone(error)) {
                status = 128 + 13;  // as SIGPIPE would end it
                end = RunEnd::Signal;
            } else {
                end = RunEnd::WriteError;
                std::fprintf(stderr, "\r\nwrite error: %s\r\n", std::strerror(error));
                status = kExitFailure;
            }
            break;
        }
        if (worker.deviceLost()) {
            std::fprintf(stderr, "\r\nLost %s: the device was disconnected.\r\n", portName.c_str());
            status = kExitFailure;
            end = RunEnd::Lost;
            break;
        }
        const Console::Wake wake = console.wait(kPollInterval);
        if (wake == Console::Wake::QuitKey) {
            end = RunEnd::Stopped;
            break;
        }
        if (wake == Console::Wake::Signal) {
            status = 128 + console.caughtSignal();
            end = RunEnd::Signal;
            break;
        }
        // A port where nobody answers: say once per silence what to check.
        const auto now = std::chrono::steady_clock::now();
        if (const unsigned seen = sequencer.reportsAccepted(); seen != reportsSeen) {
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

    const SweepEnding ending = endSweep(worker, port);
    // A lost device was said already; anything else leaves the fan where it was.
    if (!ending.zeroDuty && end != RunEnd::Lost) {
        std::fprintf(stderr,
                     "\r\n%s: the fan may still be running; set it to 0 %% on the tester.\r\n",
                     ending.zeroDuty.failure().describe().c_str());
        if (status == kExitOk) status = kExitFailure;
    }
    const bool workerEnded = ending.workerEnded;
    // What the start test or the hold found, with the fan at 0 % already.
    if (const int concluded = sequencer.conclude(stderr); concluded != 0 && status == kExitOk)
        status = concluded;
    // The fan is at 0 % now; the store gets a bounded wait for the run's end.
    if (recording &&
        !recording->finish(end, status > 128 ? status - 128 : 0, sequencer.findings()) &&
        status == kExitOk)
        status = kExitFailure;
    if (!workerEnded) {
        // The receive thread hangs in a progress write nobody reads; it still refers to
        // this function's objects, so end here, without waiting for that output (every
        // table row was flushed as it was written). The terminal is given back first.
        console.release();
        std::_Exit(status);
    }
    return status;
}

}  // namespace fanbench::sweep
