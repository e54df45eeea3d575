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
#include "seriallink/port_map.h"
#include "seriallink/receive_worker.h"
#include "seriallink/serial_port.h"
#include "sweep/console.h"
#include "sweep/run_recording.h"
#include "sweep/sweep_sequencer.h"

namespace fanbench::sweep {

namespace {

constexpr int kBaudRate = 9600;
constexpr std::size_t kReadChunk = 32;
constexpr auto kPollInterval = std::chrono::milliseconds(250);
// How long a stop waits for the receive thread, which may hang in a blocked progress
// write (Ctrl-S, a full pipe): the fan must be set to 0 % regardless.
constexpr auto kStopBound = std::chrono::milliseconds(250);
// Silence after which the user gets a hint about the line.
constexpr auto kSilenceHint = std::chrono::seconds(5);

void printUsage() {
    std::fputs("Usage : Dutyramp ComPort WaitSec\r\n", stderr);
}

}  // namespace

std::string portNumberHelp() {
    return seriallink::describePortNumbers();
}

bool endSweep(seriallink::ReceiveWorker& worker, seriallink::SerialPort& port) {
    // The worker ends first: a duty command it was sending can then not land after 0 %.
    const bool workerEnded = worker.stop(kStopBound);
    const std::uint8_t zeroDuty = protocol::dutyCommand(0);
    port.write({&zeroDuty, 1});
    port.close();
    return workerEnded;
}

int parseDecimalLikeAtoi(const char* text) {
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

bool isNumber(const char* text) {
    char* end = nullptr;
    std::strtol(text, &end, 10);
    return end != text;
}

int runDutyramp(std::span<const char* const> args) {
    Console::ensureStandardStreams();
    // Options come before ComPort; without them the program is the plain sweep.
    SweepOptions options;
    const char* logPath = nullptr;
    const char* settleMax = nullptr;
    RunDescription record;  // with --fan, the run goes into the results store
    bool recorded = false;
    std::vector<const char*> positional{args.empty() ? "Dutyramp" : args[0]};
    for (std::size_t i = 1; i < args.size(); ++i) {
        const bool option = positional.size() == 1;
        if (option && std::strcmp(args[i], "--updown") == 0) {
            options.upDown = true;
        } else if (option && std::strcmp(args[i], "--stats") == 0) {
            options.stats = true;
        } else if (option && std::strcmp(args[i], "--settle") == 0) {
            options.settle = true;
        } else if (option && std::strcmp(args[i], "--settle-max") == 0 && i + 1 < args.size()) {
            settleMax = args[++i];
        } else if (option && std::strcmp(args[i], "--log") == 0 && i + 1 < args.size()) {
            logPath = args[++i];
        } else if (option && std::strcmp(args[i], "--fan") == 0 && i + 1 < args.size()) {
            record.fan = args[++i];
            recorded = true;
        } else if (option && std::strcmp(args[i], "--model") == 0 && i + 1 < args.size()) {
            record.model = args[++i];
        } else if (option && std::strcmp(args[i], "--note") == 0 && i + 1 < args.size()) {
            record.note = args[++i];
        } else if (option && std::strcmp(args[i], "--store") == 0 && i + 1 < args.size()) {
            record.storeUrl = args[++i];
        } else {
            positional.push_back(args[i]);
        }
    }
    args = positional;
    if (args.size() < 3) {
        printUsage();
        return kExitUsage;
    }
    const int comPort = parseDecimalLikeAtoi(args[1]);
    const int waitSec = parseDecimalLikeAtoi(args[2]);
    if (waitSec < 1) {
        printUsage();
        std::fputs("WaitSec must be 1 or greater.\r\n", stderr);
        return kExitUsage;
    }
    if (settleMax != nullptr && !options.settle) {
        std::fputs("--settle-max goes with --settle.\r\n", stderr);
        return kExitUsage;
    }
    if (options.settle && waitSec < 2) {
        std::fputs(
            "With --settle, WaitSec must be 2 or greater: it is how many reports in a "
            "row must agree.\r\n",
            stderr);
        return kExitUsage;
    }
    if (settleMax != nullptr) {
        char* end = nullptr;
        const long n = std::strtol(settleMax, &end, 10);
        if (end == settleMax || *end != '\0' || n < waitSec || n > 100000) {
            std::fprintf(stderr,
                         "--settle-max takes a number of reports from WaitSec (%d) to 100000, "
                         "not \"%s\".\r\n",
                         waitSec, settleMax);
            return kExitUsage;
        }
        options.settleMax = static_cast<int>(n);
    } else if (options.settle) {
        options.settleMax = std::max(kDefaultSettleMax, waitSec);
    }
    if (recorded && record.fan.empty()) {
        std::fputs("--fan needs the fan's id (its serial, or any label).\r\n", stderr);
        return kExitUsage;
    }
    if (!recorded && (!record.model.empty() || !record.note.empty() || !record.storeUrl.empty())) {
        std::fputs(
            "--model, --note and --store go with --fan, which names the fan the run is "
            "stored for.\r\n",
            stderr);
        return kExitUsage;
    }

    std::unique_ptr<reportlog::ReportLog> log;
    if (logPath != nullptr) {
        std::string error;
        // Its writer thread, like the receive thread, leaves the signals to the run loop.
        if (!Console::withSignalsBlocked([&] {
                log = reportlog::ReportLog::open(logPath, error);
                return log != nullptr;
            })) {
            std::fprintf(stderr,
                         "%s\r\nGive --log a file that can be written (it is appended to).\r\n",
                         error.c_str());
            return kExitFailure;
        }
    }

    seriallink::SerialPort port;
    // Exclusive: a second sweep on the same tester would take half of its reports.
    if (!port.open(comPort, kBaudRate, seriallink::PortSharing::Exclusive)) {
        std::fprintf(stderr, "Can't Open COM%d\r\n", comPort);
        const seriallink::OpenFailure& why = port.lastFailure();
        if (!why.device.empty()) {
            std::fprintf(stderr, "%s: %s\r\n", why.device.c_str(), why.reason.c_str());
        }
        if (!isNumber(args[1])) {
            std::fprintf(stderr, "ComPort is a number: COM n opens %s\r\n",
                         seriallink::describePortNumbers().c_str());
        }
        return kExitFailure;
    }

    // The record starts once the port is open: it names the device behind it.
    std::unique_ptr<RunRecording> recording;
    if (recorded) {
        record.comPort = comPort;
        record.device = port.devicePath();
        record.waitSec = waitSec;
        record.options = options;
        std::string error;
        // Its writer thread, like the receive thread, leaves the signals to the run loop.
        if (!Console::withSignalsBlocked([&] {
                recording = startRecording(record, error);
                return recording != nullptr;
            })) {
            std::fprintf(stderr, "%s\r\n", error.c_str());
            port.close();
            return kExitUsage;
        }
    }

    Console console;
    // The worker wakes the run loop the moment the sweep ends or the device goes.
    SweepSequencer sequencer(
        waitSec,
        [&port](std::uint8_t command) {
            port.write({&command, 1});
        },
        stderr, stdout, [&console] { console.wake(); }, options,
        [] { return seriallink::ReceiveWorker::receivedOnThisThread(); });
    if (recording)
        sequencer.observeRows([&recording](const TableRow& row) { recording->addRow(row); });
    reportlog::LoggingConsumer logged(sequencer, log.get(), comPort);
    protocol::FrameAssembler assembler(protocol::CapacityRule::DiscardAt128, logged);
    seriallink::ReceiveWorker worker(port, kReadChunk, assembler, [&console] { console.wake(); });

    // The fan type and 0 % go out before the receiver runs, and what the line delivered
    // before 0 % is dropped: every report the sweep counts was sent after its command.
    // (Dropped just before the command, not after: a tester may answer at once.)
    const std::uint8_t fourPin = protocol::fanTypeCommand(protocol::kFanType4Pin);
    port.write({&fourPin, 1});
    port.discardInput();
    sequencer.sendFirstDuty();
    if (!Console::withSignalsBlocked([&] { return worker.start(); })) {
        std::fputs("Can't Run Thread.\r\n", stderr);
        port.close();
        if (recording) recording->finish(SweepEnd::WriteError, 0);
        return kExitFailure;
    }

    std::fprintf(stderr, "ComPort=%d, WaitSec=%d, 'Q':Exit.\r\n", comPort, waitSec);
    std::fprintf(stdout, "%s\n", tableHeader(options).c_str());
    std::fflush(stdout);
    sequencer.announceFirstDuty();

    int status = kExitOk;
    SweepEnd end = SweepEnd::Complete;
    unsigned reportsSeen = 0;
    auto lastReport = std::chrono::steady_clock::now();
    bool silenceSaid = false;
    for (;;) {
        if (sequencer.finished()) break;
        if (const int error = sequencer.tableError(); error != 0) {
            if (console.caughtSignal() != 0) {  // the reader went away: SIGPIPE says so
                status = 128 + console.caughtSignal();
                end = SweepEnd::Signal;
            } else if (Console::readerGone(error)) {
                status = 128 + 13;  // as SIGPIPE would end it
                end = SweepEnd::Signal;
            } else {
                end = SweepEnd::WriteError;
                std::fprintf(stderr, "\r\nwrite error: %s\r\n", std::strerror(error));
                status = kExitFailure;
            }
            break;
        }
        if (worker.deviceLost()) {
            std::fprintf(stderr, "\r\nLost COM%d: the device was disconnected.\r\n", comPort);
            status = kExitFailure;
            end = SweepEnd::Lost;
            break;
        }
        const Console::Wake wake = console.wait(kPollInterval);
        if (wake == Console::Wake::QuitKey) {
            end = SweepEnd::Stopped;
            break;
        }
        if (wake == Console::Wake::Signal) {
            status = 128 + console.caughtSignal();
            end = SweepEnd::Signal;
            break;
        }
        // A port where nobody answers: say once per silence what to check.
        const auto now = std::chrono::steady_clock::now();
        if (const unsigned seen = sequencer.reportsAccepted(); seen != reportsSeen) {
            reportsSeen = seen;
            lastReport = now;
            silenceSaid = false;
        } else if (!silenceSaid && now - lastReport >= kSilenceHint) {
            std::fprintf(stderr,
                         "\r\nNo report from COM%d for %d seconds: check the cable, that the "
                         "tester is powered, and that COM%d (%s) is the tester's port. "
                         "Still waiting; q stops.\r\n",
                         comPort, static_cast<int>(kSilenceHint.count()), comPort,
                         port.devicePath().c_str());
            silenceSaid = true;
        }
    }

    const bool workerEnded = endSweep(worker, port);
    // The fan is at 0 % now; the store gets a bounded wait for the run's end.
    if (recording && !recording->finish(end, status > 128 ? status - 128 : 0) && status == kExitOk)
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
