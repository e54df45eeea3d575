#include "store/fanstore.h"
#include "cli/command_line.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "curve/curve_figures.h"
#include "curve/fancurve.h"
#include "curve/plot_image.h"
#include "curve/svg_plot.h"
#include "safetext/safe_text.h"
#include "store/results_store.h"
#include "store/run_journal.h"
#include "store/store_platform.h"
#include "sweeptable/sweep_table.h"

namespace fanbench::store {

namespace {

namespace fs = std::filesystem;
using safetext::jsonString;
using safetext::printable;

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

constexpr const char* kHelp =
    "Keeps every sweep Dutyramp records with --fan: SQLite on one bench, PostgreSQL for a\n"
    "lab. The store is --store URL, else FANBENCH_STORE, else\n"
    "sqlite:${XDG_DATA_HOME:-~/.local/share}/fanbench/runs.sqlite. A URL is sqlite:PATH or\n"
    "a libpq postgresql:// URI (a Unix socket: postgresql:///DB?host=/run/postgresql).\n"
    "RUN is a run id or any unique beginning of it, as list shows them.\n"
    "\n"
    "  list     one line per run, newest first: Run, Started, Fan, Model, Outcome, Rows\n"
    "  show     the whole record, readable\n"
    "  export   the table exactly as Dutyramp printed it; --json: the whole record\n"
    "  import   store a table written earlier (outcome complete); prints the new run id;\n"
    "           it started at --started \"YYYY-MM-DD HH:MM\" (local), else the file's time\n"
    "  plot     overlay runs in one SVG (or .png, .pdf), each labelled with its fan, start\n"
    "           and id (or --label, once per run in order), golden runs marked\n"
    "  golden   make RUN the golden run of its fan (--model: of its model)\n"
    "  compare  RUN against another run, or its fan's (else model's) golden run, by\n"
    "           fancurve's rules: 0 pass, 1 fail, 2 bad input\n"
    "  drift    every run of the fan against its golden run, oldest first; names the\n"
    "           first that fails, and the rows of either that had not settled\n"
    "  push     bring the target store up to date: copy the runs it lacks, complete the\n"
    "           runs it holds unfinished, and copy golden marks it has none for\n"
    "  recover  complete the runs a sweep could not finish storing, from their journals\n"
    "           (any command does it first; this one says what it did)\n";

struct Args {
    std::vector<std::string> positional;
    std::map<std::string, std::string> values;
    std::vector<std::string> flags;
    std::vector<std::string> labels;  // --label, each time it is given
    bool has(const std::string& flag) const {
        return std::find(flags.begin(), flags.end(), flag) != flags.end();
    }
    std::string value(const std::string& option) const {
        const auto it = values.find(option);
        return it == values.end() ? std::string() : it->second;
    }
};

// Options that take a value, and those that do not; anywhere among the arguments.
const cli::Option kOptions[] = {
    {"store", 0, true},     {"fan", 0, true},  {"model", 0, true},    {"since", 0, true},
    {"outcome", 0, true},   {"note", 0, true}, {"output", 'o', true}, {"against", 0, true},
    {"tolerance", 0, true}, {"to", 0, true},   {"started", 0, true},  {"title", 0, true},
    {"label", 0, true},     {"json"},          {"help", 'h'},         {"version", 'V'},
};

bool parseArgs(std::span<const char* const> args, Args& out, std::string& error) {
    std::vector<std::string> all(args.begin(), args.end());
    if (all.empty()) all.emplace_back("fanstore");
    const auto line = cli::parseCommandLine(all, kOptions, error);
    if (!line) return false;
    for (const auto& [name, value] : line->options) {
        // The store's commands know options by their written names: "-o", "--fan".
        const std::string written = name == "output" ? "-o" : "--" + name;
        const bool valued = name != "json" && name != "help" && name != "version";
        if (name == "label") out.labels.push_back(value);
        if (valued)
            out.values[written] = value;
        else
            out.flags.push_back(written);
    }
    out.positional = line->positional;
    return true;
}

// The run's table, named `name` (a label for the figures and the plot's legend).
SweepTable asTable(const RunRecord& run, std::string name) {
    SweepTable table = run.table;
    table.name = std::move(name);
    return table;
}

// The table exactly as Dutyramp printed it.
std::string tableText(const RunRecord& run) {
    const SweepTable& table = run.table;
    std::string text = sweeptable::tableHeader(table.columns()) + "\n";
    for (const TableRow& row : table.rows)
        text += sweeptable::formatTableRow(row, table.columns()) + "\n";
    return text;
}

// How figures and plots name a run: its fan, start and short id, as written.
std::string runLabel(const RunRecord& r) {
    return r.fan + " " + localTimeText(r.startedMs).substr(0, 16) + " " + r.id.substr(0, 7);
}

std::string utcText(std::int64_t ms) {
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    const std::tm utc = platform::utcTime(seconds);
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms % 1000));
    return text;
}

std::string outcomeText(RunEnd outcome, int signal) {
    std::string text(outcomeWord(outcome));
    if (outcome == RunEnd::Signal) text += " " + std::to_string(signal);
    return text;
}

std::string recordJson(const RunRecord& r) {
    std::ostringstream s;
    s << "{\"id\":" << jsonString(r.id) << ",\"fan\":" << jsonString(r.fan)
      << ",\"model\":" << jsonString(r.model) << ",\"note\":" << jsonString(r.note)
      << ",\"started\":" << jsonString(utcText(r.startedMs))
      << ",\"ended\":" << (r.endedMs ? jsonString(utcText(*r.endedMs)) : "null")
      << ",\"imported\":" << (r.importedMs ? jsonString(utcText(*r.importedMs)) : "null")
      << ",\"outcome\":" << jsonString(std::string(outcomeWord(r.outcome)))
      << ",\"signal\":" << (r.outcome == RunEnd::Signal ? std::to_string(r.signal) : "null")
      << ",\"host\":" << jsonString(r.host) << ",\"com_port\":" << r.comPort
      << ",\"device\":" << jsonString(r.device) << ",\"link_target\":" << jsonString(r.linkTarget)
      << ",\"usb_identity\":" << jsonString(r.usbIdentity)
      << ",\"version\":" << jsonString(r.version) << ",\"options\":{\"wait_sec\":" << r.waitSec
      << ",\"updown\":" << (r.upDown ? "true" : "false")
      << ",\"stats\":" << (r.stats ? "true" : "false")
      << ",\"settle\":" << (r.settle ? "true" : "false");
    if (r.settle) s << ",\"settle_max\":" << r.settleMax;
    s << "},\"rows\":[";
    for (std::size_t i = 0; i < r.table.rows.size(); ++i) {
        const TableRow& w = r.table.rows[i];
        s << (i ? "," : "") << "{\"duty\":" << w.duty << ",\"rpm\":" << w.rpm;
        if (w.spread)
            s << ",\"min\":" << w.spread->min << ",\"max\":" << w.spread->max
              << ",\"median\":" << w.spread->median;
        if (w.reports) s << ",\"reports\":" << *w.reports;
        if (w.settled) s << ",\"settled\":" << (*w.settled ? "true" : "false");
        s << "}";
    }
    s << "]}";
    return s.str();
}

// "YYYY-MM-DD" (local midnight), or with " HH:MM" or " HH:MM:SS", as milliseconds since
// 1970.
std::optional<std::int64_t> parseDate(const std::string& text) {
    std::tm day{};
    int consumed = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%n", &day.tm_year, &day.tm_mon, &day.tm_mday,
                    &consumed) != 3 ||
        consumed != 10)
        return std::nullopt;
    if (text.size() > 10) {
        int more = 0;
        const int n = std::sscanf(text.c_str() + 10, " %2d:%2d%n:%2d%n", &day.tm_hour, &day.tm_min,
                                  &more, &day.tm_sec, &more);
        if (n < 2 || static_cast<std::size_t>(10 + more) != text.size() || day.tm_hour > 23 ||
            day.tm_min > 59 || day.tm_sec > 59)
            return std::nullopt;
    }
    day.tm_year -= 1900;
    day.tm_mon -= 1;
    day.tm_isdst = -1;
    const std::tm given = day;
    const std::time_t t = std::mktime(&day);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    // mktime moves an impossible day (2026-13-45) to a real one: that is no date given.
    if (day.tm_year != given.tm_year || day.tm_mon != given.tm_mon ||
        day.tm_mday != given.tm_mday || day.tm_hour != given.tm_hour)
        return std::nullopt;
    return static_cast<std::int64_t>(t) * 1000;
}

class Session {
  public:
    Session(const Args& args, std::ostream& out, std::ostream& err)
        : args_(args), out_(out), err_(err) {}

    int run() {
        const std::string command = args_.positional.empty() ? "" : args_.positional.front();
        static const std::set<std::string> kCommands = {"list",   "show",    "export", "import",
                                                        "golden", "compare", "drift",  "push",
                                                        "plot",   "recover"};
        // A store URL that is no store's is bad input, said before anything is opened.
        if (kCommands.count(command) != 0) {
            if (auto problem = storeUrlProblem(storeUrl(args_.value("--store"))))
                return usage(*problem);
        }
        if (command == "list") return list();
        if (command == "show") return show();
        if (command == "export") return exportRun();
        if (command == "import") return importTable();
        if (command == "golden") return golden();
        if (command == "compare") return compare();
        if (command == "drift") return drift();
        if (command == "push") return push();
        if (command == "plot") return plot();
        if (command == "recover") return recover();
        return usage(command.empty() ? "a command is missing" : "unknown command " + command);
    }

  private:
    int usage(const std::string& what) {
        err_ << cli::usageError("fanstore", what);
        return kStoreUsage;
    }
    int fail(const std::string& what) {
        err_ << "fanstore: " << what << "\n";
        return kStoreFail;
    }
    // Each run's id, shortened as far as it stays unique in the store.
    std::string shortIdsByRun(std::map<std::string, std::string>& shortOf) {
        std::vector<std::string> all;
        if (std::string e = store_->allIds(all); !e.empty()) return e;
        const std::vector<std::string> shortened = shortIds(all);
        for (std::size_t i = 0; i < all.size(); ++i) shortOf[all[i]] = shortened[i];
        return {};
    }
    // Opens the store; a command that only reads never writes it. Runs whose programs
    // could not finish storing them go in first, which takes writing.
    bool open(ResultsStore::Access access = ResultsStore::Access::ReadOnly) {
        const std::string url = storeUrl(args_.value("--store"));
        const bool writes = access == ResultsStore::Access::ReadWrite;
        if (writes || journalsWaitFor(url)) {
            Result<std::unique_ptr<ResultsStore>> writable =
                ResultsStore::open(url, ResultsStore::Access::ReadWrite);
            if (writable) {
                recover(*writable.value(), url);
                if (writes) {
                    store_ = writable.take();
                    return true;
                }
            } else if (writes) {
                err_ << "fanstore: " << writable.failure().reason << "\n";
                return false;
            } else {
                err_ << "fanstore: runs wait in their journals for this store, which cannot be "
                        "written now ("
                     << writable.failure().reason << ")\n";
            }
        }
        Result<std::unique_ptr<ResultsStore>> opened = ResultsStore::open(url, access);
        if (!opened) {
            err_ << "fanstore: " << opened.failure().reason << "\n";
            return false;
        }
        store_ = opened.take();
        return true;
    }
    void recover(ResultsStore& store, const std::string& url) {
        const Recovery recovery = recoverJournals(store, url);
        recovered_ = recovery.runs;
        if (recovery.runs > 0 && !recovering_)
            err_ << "fanstore: completed " << recovery.runs
                 << " runs in the store from their journals (their programs could not)\n";
        for (const std::string& problem : recovery.problems)
            err_ << "fanstore: " << problem << "\n";
        recoveryProblems_ = recovery.problems.size();
    }
    // The run named by `prefix`, loaded; the error said when it fails.
    bool loadRun(const std::string& prefix, RunRecord& run) {
        std::string id, error = store_->resolve(prefix, id);
        if (error.empty()) error = store_->load(id, run);
        if (!error.empty()) err_ << "fanstore: " << error << "\n";
        return error.empty();
    }
    std::string single(std::size_t at, const char* what) {
        if (args_.positional.size() != at + 1) {
            usageError_ = std::string(what) + " takes one run";
            return {};
        }
        return args_.positional[at];
    }

    int list() {
        if (args_.positional.size() != 1) return usage("list takes no run");
        RunFilter filter;
        if (!args_.value("--fan").empty()) filter.fan = args_.value("--fan");
        if (!args_.value("--model").empty()) filter.model = args_.value("--model");
        if (!args_.value("--since").empty()) {
            filter.sinceMs = parseDate(args_.value("--since"));
            if (!filter.sinceMs) return usage("--since takes a date as YYYY-MM-DD");
        }
        if (!args_.value("--outcome").empty()) {
            filter.outcome = parseOutcome(args_.value("--outcome"));
            if (!filter.outcome)
                return usage(
                    "--outcome takes complete, stopped, signal, lost, write-error, "
                    "incomplete or recording");
        }
        if (!open()) return kStoreFail;
        std::vector<RunSummary> runs;
        if (std::string e = store_->list(filter, runs); !e.empty()) return fail(e);
        std::map<std::string, std::string> shortOf;
        if (std::string e = shortIdsByRun(shortOf); !e.empty()) return fail(e);
        out_ << "Run\tStarted\tFan\tModel\tOutcome\tRows\n";
        for (const RunSummary& r : runs) {
            out_ << shortOf[r.id] << "\t" << localTimeText(r.startedMs) << "\t" << printable(r.fan)
                 << "\t" << printable(r.model) << "\t" << outcomeText(r.outcome, r.signal) << "\t"
                 << r.rows << "\n";
        }
        return kStoreOk;
    }

    int show() {
        const std::string prefix = single(1, "show");
        if (prefix.empty()) return usage(usageError_);
        RunRecord r;
        if (!open() || !loadRun(prefix, r)) return kStoreFail;
        out_ << "Run:      " << r.id << "\n"
             << "Fan:      " << printable(r.fan) << "\n"
             << "Model:    " << printable(r.model) << "\n"
             << "Started:  " << localTimeText(r.startedMs) << "\n"
             << "Ended:    " << localTimeText(r.endedMs) << "\n"
             << (r.importedMs ? "Imported: " + localTimeText(r.importedMs) + "\n" : "")
             << "Outcome:  " << outcomeText(r.outcome, r.signal) << "\n"
             << "Host:     " << r.host << "\n"
             << "Port:     COM" << r.comPort << (r.device.empty() ? "" : " (" + r.device + ")")
             << (r.linkTarget.empty() ? "" : " -> " + r.linkTarget)
             << (r.usbIdentity.empty() ? "" : ", USB " + r.usbIdentity) << "\n"
             << "Version:  fanbench " << r.version << "\n"
             << "Options:  WaitSec " << r.waitSec << (r.upDown ? ", --updown" : "")
             << (r.stats ? ", --stats" : "")
             << (r.settle ? ", --settle --settle-max " + std::to_string(r.settleMax) : "") << "\n"
             << "Note:     " << printable(r.note) << "\n"
             << "Rows:     " << r.table.rows.size() << "\n\n"
             << tableText(r);
        return kStoreOk;
    }

    int exportRun() {
        const std::string prefix = single(1, "export");
        if (prefix.empty()) return usage(usageError_);
        RunRecord r;
        if (!open() || !loadRun(prefix, r)) return kStoreFail;
        out_ << (args_.has("--json") ? recordJson(r) + "\n" : tableText(r));
        return kStoreOk;
    }

    int importTable() {
        const std::string file = single(1, "import");
        if (file.empty()) return usage("import takes one table file");
        if (args_.value("--fan").empty()) return usage("import needs --fan ID");
        for (const char* option : {"--fan", "--model", "--note"}) {
            if (const auto problem = safetext::nameProblem(args_.value(option)))
                return usage(std::string(option) + " " + *problem);
        }
        std::ifstream in(file, std::ios::binary);
        if (!in) return fail("cannot read " + file + ": " + std::strerror(errno));
        std::string error;
        const std::optional<SweepTable> table = sweeptable::parseSweepTable(in, file, error);
        if (!table) {
            err_ << "fanstore: " << error << "\n";
            return kStoreUsage;
        }
        RunRecord run;
        run.id = newRunId();
        run.fan = args_.value("--fan");
        run.model = args_.value("--model");
        run.note = args_.values.count("--note") ? args_.value("--note") : "imported from " + file;
        // The run started when the table was made: --started, else the file's time. When
        // it was stored is kept beside.
        if (!args_.value("--started").empty()) {
            const std::optional<std::int64_t> started = parseDate(args_.value("--started"));
            if (!started) return usage("--started takes a local time as YYYY-MM-DD [HH:MM[:SS]]");
            run.startedMs = *started;
        } else {
            std::error_code ec;
            const auto written = fs::last_write_time(file, ec);
            run.startedMs = ec ? nowMs()
                               : std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::file_clock::to_sys(written).time_since_epoch())
                                     .count();
        }
        run.endedMs = run.startedMs;
        run.importedMs = nowMs();
        run.outcome = RunEnd::Complete;
        run.version = FANBENCH_VERSION;
        run.upDown = curve::wayDownStart(*table).has_value();
        run.stats = table->withSpread;
        run.settle = table->withSettle;
        run.table = *table;
        run.table.name = run.id;
        if (!open(ResultsStore::Access::ReadWrite)) return kStoreFail;
        bool added = false;
        if (std::string e = store_->insertRun(run, added); !e.empty()) return fail(e);
        out_ << run.id << "\n";
        return kStoreOk;
    }

    int golden() {
        // "golden --model RUN": --model is a flag here, and RUN its neighbour.
        const bool forModel = args_.values.count("--model") != 0;
        std::string prefix = forModel ? args_.value("--model") : single(1, "golden");
        if (forModel && args_.positional.size() != 1) return usage("golden takes one run");
        if (prefix.empty()) return usage(usageError_);
        RunRecord r;
        if (!open(ResultsStore::Access::ReadWrite) || !loadRun(prefix, r)) return kStoreFail;
        if (std::string e = store_->setGolden(r.id, forModel); !e.empty()) return fail(e);
        out_ << "The golden run of " << (forModel ? "model " + r.model : "fan " + r.fan)
             << " is now " << r.id << "\n";
        return kStoreOk;
    }

    int compare() {
        const std::string prefix = single(1, "compare");
        if (prefix.empty()) return usage(usageError_);
        RunRecord run, against;
        if (!open()) return kStoreFail;
        // A run that is not there, or no reference, is bad input, as a missing table is
        // for fancurve.
        if (!loadRun(prefix, run)) return kStoreUsage;
        std::string referenceId = args_.value("--against");
        if (referenceId.empty()) {
            if (std::string e = store_->goldenFor(run, referenceId); !e.empty()) return fail(e);
            if (referenceId.empty()) {
                fail("fan " + run.fan + (run.model.empty() ? "" : " (model " + run.model + ")") +
                     " has no golden run: name one with fanstore golden RUN, or give "
                     "--against RUN");
                return kStoreUsage;
            }
        }
        if (!loadRun(referenceId, against)) return kStoreUsage;
        const std::string toleranceText =
            args_.value("--tolerance").empty() ? "10%" : args_.value("--tolerance");
        const std::optional<curve::Tolerance> tolerance = curve::parseTolerance(toleranceText);
        if (!tolerance) return usage("--tolerance takes N% or Nrpm");
        const SweepTable tables[] = {asTable(run, runLabel(run))};
        const SweepTable reference = asTable(against, runLabel(against));
        return curve::writeReport(out_, tables, &reference, *tolerance, toleranceText, false);
    }

    int drift() {
        if (args_.positional.size() != 1) return usage("drift takes no run");
        const std::string fan = args_.value("--fan");
        if (fan.empty()) return usage("drift needs --fan ID");
        const std::optional<curve::Tolerance> tolerance = curve::parseTolerance(
            args_.value("--tolerance").empty() ? "10%" : args_.value("--tolerance"));
        if (!tolerance) return usage("--tolerance takes N% or Nrpm");
        if (!open()) return kStoreFail;
        RunFilter filter;
        filter.fan = fan;
        std::vector<RunSummary> runs;
        if (std::string e = store_->list(filter, runs); !e.empty()) return fail(e);
        if (runs.empty()) return fail("no run of fan " + fan + " in " + store_->where());
        RunRecord any, golden;
        if (!loadRun(runs.front().id, any)) return kStoreFail;
        std::string goldenId;
        if (std::string e = store_->goldenFor(any, goldenId); !e.empty()) return fail(e);
        if (goldenId.empty())
            return fail("fan " + fan + " has no golden run: name one with fanstore golden RUN");
        if (!loadRun(goldenId, golden)) return kStoreFail;
        const SweepTable reference = asTable(golden, golden.id);
        std::reverse(runs.begin(), runs.end());      // oldest first
        std::map<std::string, std::string> shortOf;  // the ids as list shows them
        if (std::string e = shortIdsByRun(shortOf); !e.empty()) return fail(e);
        std::optional<std::string> firstFail;
        if (const std::string duties = unsettledText(reference); !duties.empty())
            out_ << "The golden run's rows that had not settled: " << duties << "\n";
        out_ << "Run\tStarted\tVerdict\n";
        for (const RunSummary& s : runs) {
            if (s.id == goldenId) continue;
            RunRecord r;
            if (!loadRun(s.id, r)) return kStoreFail;
            const SweepTable table = asTable(r, r.id);
            const bool pass = curve::checkAgainst(table, reference, *tolerance).empty();
            const std::string unsettled = unsettledText(table);
            out_ << shortOf[s.id] << "\t" << localTimeText(s.startedMs) << "\t"
                 << (pass ? "PASS" : "FAIL")
                 << (unsettled.empty() ? "" : " (not settled: " + unsettled + ")") << "\n";
            if (!pass && !firstFail) firstFail = s.id;
        }
        if (firstFail) {
            out_ << "The first run of fan " << printable(fan)
                 << " outside the golden run's band is " << *firstFail << "\n";
            return kStoreFail;
        }
        out_ << "Every run of fan " << printable(fan) << " is within the golden run's band\n";
        return kStoreOk;
    }

    // "50 %, 55 %": the duties of the rows whose speed had not settled.
    static std::string unsettledText(const SweepTable& table) {
        std::string text;
        for (const TableRow& row : table.rows) {
            if (!row.settled || *row.settled) continue;
            text += (text.empty() ? "" : ", ") + std::to_string(row.duty) + " %";
        }
        return text;
    }

    int push() {
        if (args_.positional.size() != 1) return usage("push takes no run");
        const std::string to = args_.value("--to");
        if (to.empty()) return usage("push needs --to URL");
        if (auto problem = storeUrlProblem(to)) return usage(*problem);
        if (!open()) return kStoreFail;
        Result<std::unique_ptr<ResultsStore>> opened = ResultsStore::open(to);
        if (!opened) return fail(opened.failure().reason);
        std::unique_ptr<ResultsStore> target = opened.take();
        // Only the runs the target lacks, or holds with fewer rows or at an earlier stage,
        // are read and written: a push of nothing new reads two listings.
        std::map<std::string, ResultsStore::RunState> here, there;
        if (std::string e = store_->runStates(here); !e.empty()) return fail(e);
        if (std::string e = target->runStates(there); !e.empty()) return fail(e);
        int copied = 0, completed = 0, recording = 0;
        for (const auto& [id, state] : here) {
            if (state.outcome == RunEnd::Recording) ++recording;
            const auto held = there.find(id);
            if (held != there.end() && held->second.rows >= state.rows &&
                outcomeStage(held->second.outcome) >= outcomeStage(state.outcome))
                continue;
            RunRecord r;
            if (std::string e = store_->load(id, r); !e.empty()) return fail(e);
            ResultsStore::Merged merged;
            if (std::string e = target->mergeRun(r, merged); !e.empty()) return fail(e);
            if (merged == ResultsStore::Merged::Added) ++copied;
            if (merged == ResultsStore::Merged::Completed) ++completed;
        }
        out_ << "Copied " << copied << " of " << here.size() << " runs to " << target->where()
             << "\n";
        if (completed > 0)
            out_ << "Completed " << completed
                 << " runs the target held unfinished (their rows and end added)\n";
        if (recording > 0)
            out_ << recording
                 << " runs are still recording here: the target has them as far as they are; "
                    "push again when they end\n";
        return pushGolden(*target);
    }

    // The golden marks go with the runs; a mark the target has already is the lab's and
    // stays.
    int pushGolden(ResultsStore& target) {
        std::vector<ResultsStore::GoldenMark> marks, theirs;
        if (std::string e = store_->goldenMarks(marks); !e.empty()) return fail(e);
        if (std::string e = target.goldenMarks(theirs); !e.empty()) return fail(e);
        for (const ResultsStore::GoldenMark& mark : marks) {
            const std::string whose = mark.scope + " " + mark.name;
            bool set = false;
            if (std::string e = target.addGoldenMark(mark, set); !e.empty()) return fail(e);
            if (set) {
                out_ << "The golden run of " << whose << " there is now " << mark.runId << "\n";
                continue;
            }
            for (const ResultsStore::GoldenMark& their : theirs) {
                if (their.scope == mark.scope && their.name == mark.name &&
                    their.runId != mark.runId)
                    out_ << "The golden run of " << whose << " there stays " << their.runId
                         << " (here it is " << mark.runId << ")\n";
            }
        }
        return kStoreOk;
    }

    int plot() {
        const std::string output = args_.value("-o");
        if (output.empty()) return usage("plot needs -o FILE.svg");
        const std::optional<curve::PlotFormat> format = curve::plotFormatFor(output);
        if (!format) return usage("-o takes a file ending in " + curve::plotSuffixes());
        if (!open()) return kStoreFail;
        std::vector<std::string> ids;
        if (!args_.value("--fan").empty()) {
            if (args_.positional.size() != 1) return usage("plot takes --fan or runs, not both");
            RunFilter filter;
            filter.fan = args_.value("--fan");
            std::vector<RunSummary> runs;
            if (std::string e = store_->list(filter, runs); !e.empty()) return fail(e);
            for (auto it = runs.rbegin(); it != runs.rend(); ++it) ids.push_back(it->id);
            if (ids.empty())
                return fail("no run of fan " + args_.value("--fan") + " in " + store_->where());
        } else {
            if (args_.positional.size() < 2) return usage("plot needs --fan ID or runs");
            for (std::size_t i = 1; i < args_.positional.size(); ++i) {
                std::string id;
                if (std::string e = store_->resolve(args_.positional[i], id); !e.empty())
                    return fail(e);
                ids.push_back(id);
            }
        }
        std::vector<RunRecord> runs;
        for (const std::string& id : ids) {
            RunRecord r;
            if (!loadRun(id, r)) return kStoreFail;
            runs.push_back(std::move(r));
        }
        if (args_.labels.size() > runs.size())
            return usage("--label given " + std::to_string(args_.labels.size()) + " times for " +
                         std::to_string(runs.size()) + " runs");
        std::vector<ResultsStore::GoldenMark> marks;
        if (std::string e = store_->goldenMarks(marks); !e.empty()) return fail(e);
        std::set<std::string> golden;
        for (const ResultsStore::GoldenMark& mark : marks) golden.insert(mark.runId);
        std::vector<SweepTable> tables;
        std::vector<std::string> labels;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const RunRecord& r = runs[i];
            tables.push_back(asTable(r, runLabel(r)));
            labels.push_back((i < args_.labels.size() ? args_.labels[i] : runLabel(r)) +
                             (golden.count(r.id) ? " (golden)" : ""));
        }
        curve::PlotInput plot;
        plot.tables = tables;
        plot.labels = labels;
        plot.title = args_.value("--title");
        const std::string svg = curve::renderSvg(plot);
        std::string error;
        const std::optional<std::string> bytes = curve::plotBytes(svg, *format, error);
        if (!bytes) return fail(error + " (" + output + " is not written)");
        if (output == "-") {
            out_ << *bytes;
            return kStoreOk;
        }
        if (const Outcome written = curve::writeFileAtomically(output, *bytes); !written)
            return fail("cannot write " + output + ": " + written.failure().reason +
                        " (an existing file is left as it was)");
        out_ << "Plotted " << runs.size() << " runs to " << output << "\n";
        return kStoreOk;
    }

    int recover() {
        if (args_.positional.size() != 1) return usage("recover takes no run");
        recovering_ = true;
        if (!open(ResultsStore::Access::ReadWrite)) return kStoreFail;
        out_ << "Completed " << recovered_ << " runs from their journals in "
             << journalFolder().value_or("(no data folder)") << "\n";
        return recoveryProblems_ == 0 ? kStoreOk : kStoreFail;
    }

    const Args& args_;
    std::ostream& out_;
    std::ostream& err_;
    std::unique_ptr<ResultsStore> store_;
    int recovered_ = 0;
    std::size_t recoveryProblems_ = 0;
    bool recovering_ = false;
    std::string usageError_;
};

}  // namespace

int runFanstore(std::span<const char* const> args, std::ostream& out, std::ostream& err) {
    Args parsed;
    std::string error;
    if (!parseArgs(args, parsed, error)) {
        err << cli::usageError("fanstore", error);
        return kStoreUsage;
    }
    if (parsed.has("--help")) {
        out << kUsage << "\n" << kHelp;
        return kStoreOk;
    }
    if (parsed.has("--version")) {
        out << "fanstore " << FANBENCH_VERSION << "\n";
        return kStoreOk;
    }
    return Session(parsed, out, err).run();
}

}  // namespace fanbench::store
