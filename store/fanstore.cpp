/*
 * Parses fanstore's command line, answers --help and --version itself, and otherwise runs the
 * command named by the first positional argument on a FanstoreSession built from the parsed
 * arguments. parseArgs turns the generic option list from cli::parseCommandLine into FanstoreArgs
 * keyed by the option's written name. runCommand then finds the command in kCommands and checks
 * the store URL before the command runs. A usage error returns kStoreUsage, help and version
 * return kStoreOk, and every other status is whatever the chosen command returns.
 */
#include "store/fanstore.h"
#include "cli/command_line.h"

#include <ostream>
#include <string>
#include <vector>

#include "store/fanstore_session.h"

namespace fanbench::store {

namespace {

// Also the first part of --help, so the two stay the same.
constexpr const char* kUsage =
    "Usage: fanstore [--store URL] COMMAND ...\n"
    "  list [--fan ID] [--model TEXT] [--since YYYY-MM-DD] [--outcome WORD]\n"
    "  show RUN\n"
    "  export [--json] RUN\n"
    "  import FILE --fan ID [--model TEXT] [--note TEXT] [--started TIME]\n"
    "  plot (--fan ID | RUN...) -o FILE.svg [--title TEXT] [--label TEXT]...\n"
    "  golden [--model] RUN\n"
    "  compare RUN [--against RUN] [--tolerance N%|Nrpm]\n"
    "  drift --fan ID [--tolerance N%|Nrpm]\n"
    "  push --to URL\n"
    "  recover\n";

// Printed after kUsage and a blank line, and wrapped by cli::wrapHelp.
constexpr const char* kHelp =
    "Keeps every run Dutyramp records with --fan (sweeps, start tests, holds):\n"
    "SQLite on one bench, PostgreSQL for a lab. The store is --store URL, else\n"
    "FANBENCH_STORE, else\n"
    "sqlite:${XDG_DATA_HOME:-~/.local/share}/fanbench/runs.sqlite. A URL is sqlite:PATH or\n"
    "a libpq postgresql:// URI (a Unix socket: postgresql:///DB?host=/run/postgresql).\n"
    "RUN is a run id or any unique beginning of it, as list shows them.\n"
    "\n"
    "  list     one line per run, newest first: Run, Started, Fan, Model, Outcome, Rows,\n"
    "           Kind (sweep, start-test, hold)\n"
    "  show     the whole record, readable; a start test's or a hold's findings\n"
    "  export   the table exactly as Dutyramp printed it; --json: the whole record\n"
    "  import   store a table written earlier (outcome complete); prints the new run id;\n"
    "           it started at --started \"YYYY-MM-DD HH:MM\" (local), else the file's time\n"
    "  plot     overlay runs in one SVG (or .png, .pdf), each labelled with its fan, start\n"
    "           and id (or --label, once per run in order), golden runs marked; holds\n"
    "           over time (--fan: the fan's sweeps, else its holds)\n"
    "  golden   make RUN the golden run of its fan (--model: of its model)\n"
    "  compare  RUN against another run, or its fan's (else model's) golden run, by\n"
    "           fancurve's rules: 0 pass, 1 fail, 2 bad input\n"
    "  drift    the fan's start tests (reliable start duty) and holds (drift an hour),\n"
    "           then every sweep of the fan against its golden run, oldest first; names\n"
    "           the first that fails, and the rows of either that had not settled\n"
    "  push     bring the target store up to date: copy the runs it lacks, complete the\n"
    "           runs it holds unfinished, and copy golden marks it has none for\n"
    "  recover  complete the runs a sweep could not finish storing, from their journals\n"
    "           (any command does it first; this one says what it did)\n";

// Options that take a value, and those that do not; anywhere among the arguments.
const cli::Option kOptions[] = {
    {"store", 0, true},     {"fan", 0, true},  {"model", 0, true},    {"since", 0, true},
    {"outcome", 0, true},   {"note", 0, true}, {"output", 'o', true}, {"against", 0, true},
    {"tolerance", 0, true}, {"to", 0, true},   {"started", 0, true},  {"title", 0, true},
    {"label", 0, true},     {"json"},          {"help", 'h'},         {"version", 'V'},
};

// Fills out from the command line; on failure returns false with the reason in error, which
// runFanstore reports as a usage error.
bool parseArgs(std::span<const char* const> args, FanstoreArgs& out, std::string& error) {
    std::vector<std::string> all(args.begin(), args.end());
    // An empty span still gives the parser a program name as its first element.
    if (all.empty()) all.emplace_back("fanstore");
    const auto line = cli::parseCommandLine(all, kOptions, error);
    if (!line) return false;
    for (const auto& [name, value] : line->options) {
        // The store's commands know options by their written names: "-o", "--fan".
        const std::string written = name == "output" ? "-o" : "--" + name;
        // Only json, help and version take no value, matching the entries in kOptions without a
        // value flag.
        const bool valued = name != "json" && name != "help" && name != "version";
        // Every --label is also kept in order, since plot takes one label per run.
        if (name == "label") out.labels.push_back(value);
        if (valued)
            out.values[written] = value;
        else
            out.flags.push_back(written);
    }
    // Positional arguments still start with the command name, which runCommand reads first.
    out.positional = line->positional;
    return true;
}

// Each command and what runs it.
struct Command {
    const char* name;
    // Gets the session and returns the process exit status.
    int (*run)(FanstoreSession&);
};
constexpr Command kCommands[] = {
    {"list", listRuns},       {"show", showRun},      {"export", exportRun},
    {"import", importTable},  {"golden", markGolden}, {"compare", compareRun},
    {"drift", driftOfFan},    {"push", pushRuns},     {"plot", plotRuns},
    {"recover", recoverRuns},
};

int runCommand(FanstoreSession& s) {
    // No positional argument gives an empty name, which matches no command and reaches the
    // missing-command message.
    const std::string name = s.args().positional.empty() ? "" : s.args().positional.front();
    for (const Command& command : kCommands) {
        if (name != command.name) continue;
        // A store URL that is no store's is bad input, said before anything is opened.
        if (auto problem = storeUrlProblem(storeUrl(s.args().value("--store"))))
            return s.usage(*problem);
        return command.run(s);
    }
    // The usage message differs for an empty name and for one that matches no entry in kCommands.
    return s.usage(name.empty() ? "a command is missing" : "unknown command " + name);
}

}  // namespace

int runFanstore(std::span<const char* const> args, std::ostream& out, std::ostream& err) {
    FanstoreArgs parsed;
    std::string error;
    if (!parseArgs(args, parsed, error)) {
        // The parser's reason goes to err in the shared usage-error form, and the status is
        // kStoreUsage.
        err << cli::usageError("fanstore", error);
        return kStoreUsage;
    }
    // Help is checked before version, so help wins when both are given; neither opens a store.
    if (parsed.has("--help")) {
        out << cli::wrapHelp(std::string(kUsage) + "\n" + kHelp);
        return kStoreOk;
    }
    if (parsed.has("--version")) {
        out << "fanstore " << FANBENCH_VERSION << "\n";
        return kStoreOk;
    }
    // The session is made only once a command will run, after help and version have returned.
    FanstoreSession session(parsed, out, err);
    return runCommand(session);
}

}  // namespace fanbench::store
