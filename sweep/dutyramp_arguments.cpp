/*
 * Turns Dutyramp's argument list into a DutyrampArguments, or into a usage message in `error` with
 * nullopt returned. cli::parseCommandLine first splits the arguments against kOptions. Help,
 * version and port listing then answer at once, and the option combinations are checked before
 * anything else. A hold goes through parseHold with ComPort alone; a sweep or start test reads
 * ComPort and WaitSec, then its own options. Both paths end in parseRecord, which needs `measure`
 * and the run's settings already filled in. Messages end lines in "\r\n", and dutyrampHelp builds
 * the help text.
 */
#include "sweep/dutyramp_arguments.h"

#include "safetext/safe_text.h"

#include "sweep/run_recording.h"

#include <algorithm>
#include <cmath>

#include "cli/command_line.h"
#include "seriallink/port_map.h"

namespace fanbench::sweep {

namespace {

// These three already end in "\r\n" and are joined into `error` directly, without going through
// usageError.
constexpr const char* kUsageLine = "Usage : Dutyramp ComPort WaitSec\r\n";
constexpr const char* kWaitSecLine = "WaitSec must be 1 or greater.\r\n";
constexpr const char* kTryHelp = "Try 'Dutyramp --help'.\r\n";

// The entries marked true are the ones this file reads with value(); the others are only tested
// with has().
const cli::Option kOptions[] = {
    {"updown"},
    {"stats"},
    {"settle"},
    {"settle-max", 0, true},
    {"log", 0, true},
    {"fan", 0, true},
    {"model", 0, true},
    {"note", 0, true},
    {"store", 0, true},
    {"list-ports"},
    {"help", 'h'},
    {"version", 'V'},
    {"start-test"},
    {"tries", 0, true},
    {"start-within", 0, true},
    {"hold", 0, true},
    {"for", 0, true},
    {"stall-below", 0, true},
    {"keep-going"},
};

// A whole number from `least` to `most` given to `option`, or the usage error.
std::optional<int> boundedOption(const cli::CommandLine& line, const char* option, long long least,
                                 long long most, int otherwise, std::string& error) {
    // An absent option is not an error: the caller's default `otherwise` comes back, for example
    // kDefaultStartTries for --tries.
    const std::optional<std::string> text = line.value(option);
    if (!text) return otherwise;
    const std::optional<long long> n = cli::parseInteger(*text);
    // For example "--tries 0" with least 1 and most 1000 sets "--tries takes a whole number from 1
    // to 1000, not '0'". The text is bare, so each caller wraps it with usageError itself.
    if (!n || *n < least || *n > most) {
        error = "--" + std::string(option) + " takes a whole number from " + std::to_string(least) +
                " to " + std::to_string(most) + ", not '" + *text + "'";
        return std::nullopt;
    }
    // Every caller passes a `most` no larger than 1000000, so the cast to int cannot overflow.
    return static_cast<int>(*n);
}

// Dutyramp's messages end their lines as its progress does, for a raw terminal.
std::string crlf(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // A '\r' is added only where the '\n' does not follow one already. "a\nb\r\n" becomes
        // "a\r\nb\r\n", so text that is already converted stays the same.
        if (c == '\n' && (out.empty() || out.back() != '\r')) out += '\r';
        out += c;
    }
    return out;
}

std::string usageError(const std::string& what) {
    // Every bare message gets the shared "Dutyramp" usage wording from cli::usageError and
    // raw-terminal line ends.
    return crlf(cli::usageError("Dutyramp", what));
}

// What is missing of ComPort and WaitSec, and why when an option took the number meant
// for one of them ("--log 307 2": the log is named 307, and WaitSec is missing).
std::string missingArguments(const cli::CommandLine& line) {
    // With no positional argument at all there is no ComPort to quote, so nothing is added between
    // the usage line and the hint.
    if (line.positional.empty()) return {};
    static constexpr std::pair<const char*, const char*> kValues[] = {
        {"log", "as its file name"}, {"fan", "as the fan's id"}, {"model", "as the model"},
        {"note", "as the note"},     {"store", "as the store"},
    };
    // The first option in table order whose value reads as a whole number is blamed. For "--log
    // 307 2", positional holds only "2" and --log holds "307", so the message says --log took
    // '307' as its file name.
    for (const auto& [option, as] : kValues) {
        const std::optional<std::string> value = line.value(option);
        if (value && cli::parseInteger(*value))
            return "WaitSec is missing: --" + std::string(option) + " took '" + *value + "' " + as +
                   " (Dutyramp --" + option + " VALUE ComPort WaitSec).\r\n";
    }
    // This is reached only with exactly one positional argument, which is quoted back as ComPort
    // with an example WaitSec of 2.
    return "WaitSec is missing: give the number of reports each step averages after ComPort "
           "(Dutyramp " +
           line.positional[0] + " 2).\r\n";
}

// --fan and what goes with it; false with `error` on a usage error.
bool parseRecord(const cli::CommandLine& line, DutyrampArguments& a, std::string& error) {
    // value_or("") leaves each field empty when its option is absent, so the checks below see an
    // empty string rather than a missing value.
    a.recorded = line.has("fan");
    a.record.fan = line.value("fan").value_or("");
    a.record.model = line.value("model").value_or("");
    a.record.note = line.value("note").value_or("");
    a.record.storeUrl = line.value("store").value_or("");
    // This catches --fan given with an empty value, since has() is true while the id is empty.
    if (a.recorded && a.record.fan.empty()) {
        error = usageError("--fan needs the fan's id (its serial, or any label)");
        return false;
    }
    // The pairs bind references to the record's fields, so no text is copied. The names are
    // checked even without --fan, so bad text in --model is reported before the "go with --fan"
    // rule below.
    for (const auto& [option, value] :
         {std::pair<const char*, const std::string&>{"--fan", a.record.fan},
          {"--model", a.record.model},
          {"--note", a.record.note}}) {
        if (const std::optional<std::string> problem = safetext::nameProblem(value)) {
            error = usageError(std::string(option) + " " + *problem);
            return false;
        }
    }
    if (a.recorded) {
        if (const std::optional<std::string> problem = storeProblem(a.record.storeUrl)) {
            error = usageError(*problem);
            return false;
        }
    }
    // --model, --note or --store without --fan is refused rather than silently ignored.
    if (!a.recorded && (line.has("model") || line.has("note") || line.has("store"))) {
        error = usageError(
            "--model, --note and --store go with --fan, which names the fan the run is "
            "stored for");
        return false;
    }
    // The kind comes from `measure`, so both callers set `measure` before calling; a hold sets it
    // at the top of parseHold, and a start test sets it after WaitSec is read.
    a.record.kind = a.measure == DutyrampArguments::Measure::StartTest ? store::RunKind::StartTest
                    : a.measure == DutyrampArguments::Measure::Hold    ? store::RunKind::Hold
                                                                       : store::RunKind::Sweep;
    if (a.measure == DutyrampArguments::Measure::StartTest)
        a.record.setup = "tries=" + std::to_string(a.startTest.tries) +
                         " start-within=" + std::to_string(a.startTest.startWithin);
    // For example "--hold 50 --for 90s" gives dutyIndex 10 and stores "duty=50 seconds=90
    // stall-below=1 keep-going=no". llround rounds any fractional seconds to a whole number.
    if (a.measure == DutyrampArguments::Measure::Hold)
        a.record.setup = "duty=" + std::to_string(a.hold.dutyIndex * 5) +
                         " seconds=" + std::to_string(std::llround(a.hold.seconds)) +
                         " stall-below=" + std::to_string(a.hold.stallBelowRpm) +
                         " keep-going=" + (a.hold.keepGoing ? "yes" : "no");
    return true;
}

// Dutyramp --hold DUTY --for DURATION [--stall-below RPM] [--keep-going] ComPort
std::optional<DutyrampArguments> parseHold(const cli::CommandLine& line, std::string& error) {
    DutyrampArguments a;
    a.measure = DutyrampArguments::Measure::Hold;
    const std::string dutyText = line.value("hold").value_or("");
    const std::optional<long long> duty = cli::parseInteger(dutyText);
    // Only multiples of 5 from 0 to 100 pass, so dutyIndex runs from 0 to 20. For example 55 gives
    // index 11, and 7 is refused.
    if (!duty || *duty < 0 || *duty > 100 || *duty % 5 != 0) {
        error = usageError("--hold takes the duty to hold, a multiple of 5 from 0 to 100, not '" +
                           dutyText + "'");
        return std::nullopt;
    }
    a.hold.dutyIndex = static_cast<int>(*duty / 5);
    const std::optional<std::string> forText = line.value("for");
    if (!forText) {
        error = usageError("--hold needs --for DURATION: how long to hold (90s, 45m, 8h)");
        return std::nullopt;
    }
    const std::optional<double> seconds = parseHoldDuration(*forText);
    // The upper limit of 1000 h, which is 3,600,000 seconds, is checked here against what
    // parseHoldDuration returned.
    if (!seconds || *seconds > 1000.0 * 3600) {
        error = usageError(
            "--for takes a duration from 1s to 1000h such as 90s, 45m, 8h or "
            "1h30m, not '" +
            *forText + "'");
        return std::nullopt;
    }
    a.hold.seconds = *seconds;
    // The default of 1 rpm means a stall is a fan that is not turning at all. On failure, `error`
    // holds boundedOption's bare text and is wrapped here.
    const std::optional<int> below = boundedOption(line, "stall-below", 1, 1000000, 1, error);
    if (!below) {
        error = usageError(error);
        return std::nullopt;
    }
    a.hold.stallBelowRpm = static_cast<std::uint64_t>(*below);
    a.hold.keepGoing = line.has("keep-going");
    // A hold takes exactly one positional argument. It is missing here, so the message rebuilds
    // the user's own --hold and --for values into an example ending in port 3.
    if (line.positional.empty()) {
        error = usageError("--hold needs the tester's ComPort (Dutyramp --hold " + dutyText +
                           " --for " + *forText + " 3)");
        return std::nullopt;
    }
    if (line.positional.size() > 1) {
        error = usageError("unexpected argument '" + line.positional[1] +
                           "': a hold takes ComPort only (no WaitSec)");
        return std::nullopt;
    }
    // parsePortChoice writes its own reason into `error`, which is then given the usage framing.
    const auto port = seriallink::parsePortChoice(line.positional[0], error);
    if (!port) {
        error = usageError(error);
        return std::nullopt;
    }
    a.port = *port;
    a.logPath = line.value("log").value_or("");
    // "--log" given with an empty value is refused; an absent --log leaves logPath empty, which
    // means no log.
    if (line.has("log") && a.logPath.empty()) {
        error = usageError("--log needs a file name");
        return std::nullopt;
    }
    // The record is parsed last, so the setup text sees the final hold values.
    if (!parseRecord(line, a, error)) return std::nullopt;
    return a;
}

}  // namespace

std::optional<DutyrampArguments> parseDutyrampArguments(std::span<const std::string> args,
                                                        std::string& error) {
    const auto line = cli::parseCommandLine(args, kOptions, error);
    if (!line) {
        error = usageError(error);
        return std::nullopt;
    }
    DutyrampArguments a;
    // Help, version and port listing are tested in that order before any validation. "--help
    // --hold 7" therefore prints the help without complaining about the duty.
    if (line->has("help")) {
        a.action = DutyrampArguments::Action::Help;
        return a;
    }
    if (line->has("version")) {
        a.action = DutyrampArguments::Action::Version;
        return a;
    }
    if (line->has("list-ports")) {
        if (!line->positional.empty()) {
            error = usageError("--list-ports takes no ComPort or WaitSec");
            return std::nullopt;
        }
        a.action = DutyrampArguments::Action::ListPorts;
        return a;
    }

    // Misplaced sweep options are checked first. With both --start-test and --hold plus --stats,
    // the --stats message names "--hold" before the two-runs error could appear.
    const bool startTest = line->has("start-test"), hold = line->has("hold");
    for (const char* sweepOnly : {"updown", "stats", "settle", "settle-max"}) {
        if ((startTest || hold) && line->has(sweepOnly)) {
            error = usageError("--" + std::string(sweepOnly) + " goes with a sweep, not with " +
                               (hold ? "--hold" : "--start-test"));
            return std::nullopt;
        }
    }
    if (startTest && hold) {
        error = usageError("--start-test and --hold are two runs: give one");
        return std::nullopt;
    }
    for (const char* option : {"tries", "start-within"}) {
        if (!startTest && line->has(option)) {
            error = usageError("--" + std::string(option) + " goes with --start-test");
            return std::nullopt;
        }
    }
    for (const char* option : {"for", "stall-below", "keep-going"}) {
        if (!hold && line->has(option)) {
            error = usageError("--" + std::string(option) + " goes with --hold");
            return std::nullopt;
        }
    }
    // A hold leaves here, so waitSec keeps its default and the sweep-only parsing below never runs
    // for it.
    if (hold) return parseHold(*line, error);

    const std::vector<std::string>& positional = line->positional;
    if (positional.size() < 2) {
        // This message is built without usageError: the usage line, then what missingArguments
        // found, then the help hint.
        error = std::string(kUsageLine) + missingArguments(*line) + kTryHelp;
        return std::nullopt;
    }
    if (positional.size() > 2) {
        error = usageError("unexpected argument '" + positional[2] +
                           "': ComPort and WaitSec are given already");
        return std::nullopt;
    }
    const std::optional<long long> waitSec = cli::parseInteger(positional[1]);
    // Zero, a negative number and text all fail here. An integer in ComPort's place with a valid
    // port choice in WaitSec's place is read as swapped arguments, and the message shows them in
    // the right order.
    if (!waitSec || *waitSec < 1) {
        error = kUsageLine;
        // This is a scratch buffer: the port check only decides which message to give, so its
        // reason must not reach `error`.
        std::string portError;
        if (cli::parseInteger(positional[0]) &&
            seriallink::parsePortChoice(positional[1], portError)) {
            // The cause, alone: WaitSec is fine, only in ComPort's place.
            error +=
                "The arguments are in the wrong order: ComPort comes first, then WaitSec "
                "(Dutyramp " +
                positional[1] + " " + positional[0] + ").\r\n";
        } else {
            error += kWaitSecLine;
            // Text that is not a number gets an extra line quoting it; 0 or a negative number gets
            // only kWaitSecLine.
            if (!waitSec)
                error += "WaitSec is a whole number of reports, not '" + positional[1] + "'.\r\n";
        }
        error += kTryHelp;
        return std::nullopt;
    }
    // Large values are capped, so "5000000" becomes 1000000 and stays within int.
    a.waitSec = static_cast<int>(std::min<long long>(*waitSec, 1000000));
    // ComPort is checked only after WaitSec, so a bad WaitSec is reported even when ComPort is bad
    // as well.
    const auto port = seriallink::parsePortChoice(positional[0], error);
    if (!port) {
        error = usageError(error);
        return std::nullopt;
    }
    a.port = *port;

    if (startTest) {
        a.measure = DutyrampArguments::Measure::StartTest;
        // In a start test, the WaitSec argument becomes the number of 0 rpm reports in a row that
        // count as the fan at rest.
        a.startTest.restReports = a.waitSec;
        const std::optional<int> tries =
            boundedOption(*line, "tries", 1, 1000, kDefaultStartTries, error);
        // --start-within is read only if --tries was valid, so `error` holds the first failure and
        // is not overwritten.
        const std::optional<int> within =
            tries ? boundedOption(*line, "start-within", 1, 100000, kDefaultStartWithin, error)
                  : std::nullopt;
        if (!tries || !within) {
            error = usageError(error);
            return std::nullopt;
        }
        a.startTest.tries = *tries;
        a.startTest.startWithin = *within;
    }
    // A start test passes through here too, but the sweep-only flags were refused for it above, so
    // these stay false.
    a.options.upDown = line->has("updown");
    a.options.stats = line->has("stats");
    a.options.settle = line->has("settle");
    a.logPath = line->value("log").value_or("");
    if (line->has("log") && a.logPath.empty()) {
        error = usageError("--log needs a file name");
        return std::nullopt;
    }
    const std::optional<std::string> settleMax = line->value("settle-max");
    if (settleMax && !a.options.settle) {
        error = usageError("--settle-max goes with --settle");
        return std::nullopt;
    }
    if (settleMax) {
        const std::optional<long long> n = cli::parseInteger(*settleMax);
        // The lower bound is WaitSec itself: a step never settles on fewer reports than it
        // averages. For example, WaitSec 3 allows "--settle-max" from 3 to 100000.
        if (!n || *n < a.waitSec || *n > 100000) {
            error = usageError("--settle-max takes a number of reports from WaitSec (" +
                               std::to_string(a.waitSec) + ") to 100000, not '" + *settleMax + "'");
            return std::nullopt;
        }
        a.options.settleMax = static_cast<int>(*n);
    } else if (a.options.settle) {
        // A WaitSec above kDefaultSettleMax raises the limit to WaitSec, keeping the same rule
        // without an explicit --settle-max.
        a.options.settleMax = std::max(kDefaultSettleMax, a.waitSec);
    }

    // The record comes last, so its kind and setup text see the finished measure and start-test
    // values.
    if (!parseRecord(*line, a, error)) return std::nullopt;
    return a;
}

std::string dutyrampHelp() {
    // The lines end in plain "\n", unlike the usage messages. The port forms and COM number
    // mapping are spliced in from the seriallink helpers at run time.
    std::string text =
        "Usage: Dutyramp [OPTION]... ComPort WaitSec\n"
        "       Dutyramp --start-test [--tries N] [--start-within R] ComPort WaitSec\n"
        "       Dutyramp --hold DUTY --for DURATION [--stall-below RPM] [--keep-going]\n"
        "                ComPort\n"
        "Sweeps the fan tester's PWM duty from 0 % to 100 % in steps of 5 % and prints a\n"
        "tab-separated duty/rpm table on standard output; progress goes to standard error\n"
        "(a * for each report the tester sends).\n"
        "\n"
        "  ComPort  the tester's port: " +
        seriallink::portChoiceForms() +
        ";\n"
        "           COM n opens " +
        seriallink::describePortNumbers() +
        "\n"
        "  WaitSec  how many of the tester's reports (about one a second) to wait at each\n"
        "           step, at least 1; the row shows the last of them\n"
        "\n"
        "Options may stand anywhere; -- ends them.\n"
        "  --updown after 100 %, sweep back down 95 % .. 0 % (a stopping fan's start and\n"
        "           stop duty differ; fancurve reports both)\n"
        "  --stats  three more columns per row: min, max and median rpm of the step's\n"
        "           reports\n"
        "  --settle wait at each step until the fan has settled: the step's reports of the\n"
        "           commanded duty are fitted with every approach a fan may take (first\n"
        "           order or overshooting, time constants up to half of --settle-max,\n"
        "           learnt over the sweep), and all that the readings allow put its\n"
        "           steady speed within 15 rpm; the row's speed is that steady speed (the\n"
        "           mean of the settled readings, finer than a tach count) and it averages\n"
        "           at least WaitSec reports; two more columns say how many reports the\n"
        "           step took and whether it settled\n"
        "  --settle-max N  give up settling after N reports and mark the row 'no' with\n"
        "           the mean of its last WaitSec reports (default 30)\n"
        "  --log FILE  append one line per accepted report to FILE (tab-separated: local\n"
        "           time, COM number (0 for a device path), fan type code, duty %, rpm,\n"
        "           bytes 1 to 14 in hex)\n"
        "  --fan ID [--model TEXT] [--note TEXT] [--store URL]\n"
        "           keep the run in the results store (sqlite:PATH or a postgresql:// URL;\n"
        "           default FANBENCH_STORE, else runs.sqlite in the user's data folder),\n"
        "           row by row as it goes (a start test and a hold too); fanstore lists,\n"
        "           compares and exports the runs\n"
        "  --list-ports  list the ports this machine has, and what each COM number opens\n"
        "\n"
        "How reliably the fan starts (a 4-pin fan that stops at 0 %):\n"
        "  --start-test  for each duty from 5 % up, --tries times: bring the fan to rest\n"
        "           (WaitSec reports in a row at 0 rpm, at 0 %), command the duty and see\n"
        "           whether a report within --start-within reports reads above 0 rpm;\n"
        "           stops after two duties in a row that started every time. Table:\n"
        "           Duty(%), Starts, Tries, Reports (median reports to start); at the\n"
        "           end \"starts reliably from D %\" and the duties where it started only\n"
        "           sometimes. A fan that does not come to rest is said (exit status 1)\n"
        "  --tries N  tries per duty (default 5)\n"
        "  --start-within R  reports after the command in which a start counts\n"
        "           (default 10)\n"
        "\n"
        "How the fan holds a duty, with a stall alarm:\n"
        "  --hold DUTY  hold DUTY % (a multiple of 5) and print a row per report:\n"
        "           Time(s) since the first report, Duty(%), Speed(rpm); at the end the\n"
        "           mean speed of the first and the last tenth, the drift in rpm an hour\n"
        "           (least squares), min and max\n"
        "  --for DURATION  how long: 90s, 45m, 8h or 1h30m\n"
        "  --stall-below RPM  three reports in a row below RPM, after the fan turned at\n"
        "           DUTY, are a stall (default 1: not turning): \"STALL at HH:MM:SS\" at\n"
        "           once, the fan set to 0 %, exit status 3\n"
        "  --keep-going  after a stall, hold on and count stalls and recoveries (exit\n"
        "           status 3 if the fan stalled)\n"
        "\n"
        "  -h, --help     this text\n"
        "  -V, --version  the program's version\n"
        "\n"
        "Press q to stop early. The tester is set back to 0 % duty on every way out.\n"
        "Exit status: 0 done or q, 1 the port could not be opened, the device was lost,\n"
        "the table could not be written or the run could not be stored, 2 usage error,\n"
        "3 the fan stalled in a hold, 128+n stopped by signal n.\n";
    // cli::wrapHelp formats the text before it is returned.
    return cli::wrapHelp(text);
}

}  // namespace fanbench::sweep
