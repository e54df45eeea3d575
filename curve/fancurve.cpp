/*
 * Runs the fancurve command: it parses the options, loads each named sweep table (a file, or "-"
 * for the given input stream) and the optional reference table, and writes each table's figures as
 * text or as one JSON object. With a reference, `checkAgainst` decides the status: any deviation
 * in any table makes it `kCurveFail`. With `-o`, the same tables are rendered to SVG and converted
 * by the file's suffix. The result goes to the output stream or is written to the file atomically,
 * and the figures move to the error stream when the plot takes the output stream. Usage errors and
 * unreadable or malformed tables return `kCurveUsage` before anything is printed.
 */
#include "curve/fancurve.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "curve/curve_figures.h"
#include "curve/plot_image.h"
#include "curve/svg_plot.h"
#include "safetext/safe_text.h"
#include "sweeptable/sweep_table.h"
#include "userfile/user_file.h"

namespace fanbench::curve {

using safetext::excerpt;
using safetext::jsonString;
using safetext::printable;

namespace {

// The first line of the help text.
constexpr const char* kUsage = "Usage: fancurve [OPTION]... TABLE...\n";

// The whole help is passed through `wrapHelp`, so the suffix list from `plotSuffixes` can be any
// length without breaking the layout.
std::string helpText() {
    return cli::wrapHelp(
        std::string(kUsage) +
        "Reads duty/rpm tables written by Dutyramp (a file, or - for standard input; tab-\n"
        "or comma-separated, lines starting with # are comments), prints their figures,\n"
        "plots them and checks them against a reference.\n"
        "  -o FILE           plot the tables into FILE: " +
        plotSuffixes() +
        " by its suffix;\n"
        "                    - writes SVG to standard output (the figures then go to\n"
        "                    standard error)\n"
        "  --title TEXT      the plot's title\n"
        "  --label TEXT      the legend's name for a table, once per table in order\n"
        "                    (default: the file name)\n"
        "  --reference FILE  compare every duty with this table's speed; the plot shows\n"
        "                    the band, the rows outside it and the verdict\n"
        "  --tolerance T     band for the comparison and for dips: N% or Nrpm (default 10%)\n"
        "  --json            print the figures as one JSON object\n"
        "  -h, --help, -V, --version\n"
        "Exit status: 0 pass, 1 a row outside the band (or the plot could not be written),\n"
        "2 bad options or a malformed table.\n");
}

// Filled by `parseOptions`; `toleranceText` keeps the tolerance as the user wrote it ("150rpm"),
// for the report and the JSON.
struct Options {
    std::vector<std::string> inputs;
    std::string plotPath;
    PlotFormat plotFormat = PlotFormat::Svg;
    std::string referencePath;
    Tolerance tolerance;
    std::string toleranceText = "10%";
    bool json = false;
    std::string title;
    std::vector<std::string> labels;
};

// Only `output`, `reference`, `tolerance`, `title` and `label` take values; `-h` and `-V` are the
// only short forms besides `-o`.
const cli::Option kOptions[] = {
    {"output", 'o', true}, {"reference", 0, true}, {"tolerance", 0, true}, {"json"},
    {"title", 0, true},    {"label", 0, true},     {"help", 'h'},          {"version", 'V'},
};

// The outcome of `parseOptions`: `runFancurve` answers Help and Version with pass and Usage with
// `kCurveUsage`.
enum class Parsed { Run, Help, Version, Usage };

// The arguments are copied into strings for `parseCommandLine`, which takes args[0] as the program
// name, so an empty span gets "fancurve" in its place. Help and version are answered before any
// option value is checked: "--help --tolerance x" prints the help, but an unknown option is still
// refused.
Parsed parseOptions(std::span<const char* const> args, Options& o, std::string& error) {
    std::vector<std::string> all(args.begin(), args.end());
    if (all.empty()) all.emplace_back("fancurve");
    auto line = cli::parseCommandLine(all, kOptions, error);
    if (!line) {
        // The parser's generic missing-value sentence is replaced by one that says what
        // `--reference` wants.
        if (error == "option '--reference' needs a value")
            error = "--reference needs a file: the table to compare with";
        return Parsed::Usage;
    }
    if (line->has("help")) return Parsed::Help;
    if (line->has("version")) return Parsed::Version;
    o.inputs = line->positional;
    o.json = line->has("json");
    o.title = line->value("title").value_or("");
    o.labels = line->values("label");
    o.referencePath = line->value("reference").value_or("");
    // "--reference=" parses with an empty value, which is refused here as if it were missing.
    if (line->has("reference") && o.referencePath.empty()) {
        error = "--reference needs a file: the table to compare with";
        return Parsed::Usage;
    }
    // `value` returns the last `--tolerance` given, so a later one overrides an earlier one.
    if (const auto tolerance = line->value("tolerance")) {
        const auto t = parseTolerance(*tolerance);
        if (!t) {
            error = "--tolerance takes N% or Nrpm (for example 10% or 150rpm), not '" +
                    excerpt(*tolerance, 200) + "'";
            return Parsed::Usage;
        }
        o.tolerance = *t;
        o.toleranceText = *tolerance;
    }
    if (const auto output = line->value("output")) {
        const auto format = plotFormatFor(*output);
        // An empty path or a suffix that `plotFormatFor` does not know is refused before any table
        // is read.
        if (output->empty() || !format) {
            error = "-o takes a file ending in " + plotSuffixes() + ", not '" +
                    excerpt(*output, 200) + "'";
            return Parsed::Usage;
        }
        o.plotPath = *output;
        o.plotFormat = *format;
    }
    // Checked after help and version, so `fancurve --help` needs no table.
    if (o.inputs.empty()) {
        error =
            "no table given: name one or more files written by Dutyramp (- reads "
            "standard input)";
        return Parsed::Usage;
    }
    // Fewer labels than tables is allowed; 3 labels for 2 tables gives "--label given 3 times for
    // 2 tables".
    if (o.labels.size() > o.inputs.size()) {
        error = "--label given " + std::to_string(o.labels.size()) + " times for " +
                std::to_string(o.inputs.size()) + " table" + (o.inputs.size() == 1 ? "" : "s");
        return Parsed::Usage;
    }
    return Parsed::Run;
}

// A missing speed prints as "-".
std::string optionalText(const std::optional<std::uint64_t>& v) {
    return v ? std::to_string(*v) : "-";
}

// A missing value becomes JSON null. Other values go through a stream, so a double such as R^2
// gets the stream's default six significant digits.
template <typename T>
std::string jsonOptional(const std::optional<T>& v) {
    if (!v) return "null";
    std::ostringstream s;
    s << *v;
    return s.str();
}

// Only for tables that sweep up and back down; the figures above are then of the way up.
void printStartStop(std::ostream& out, const StartStop& s) {
    // The "none" lines say which case applies: `neverTurns` means no row had any speed, otherwise
    // the fan did not start from a stop or never stopped.
    out << "  (the figures above are of the way up)\n";
    out << "  start duty (way up): ";
    if (s.startDuty) {
        out << *s.startDuty << " %\n";
    } else {
        out << (s.neverTurns ? "none, the fan never turns"
                             : "none, the fan did not start from a stop")
            << "\n";
    }
    out << "  stop duty (way down): ";
    if (s.stopDuty) {
        out << *s.stopDuty << " %\n";
    } else {
        out << (s.neverTurns ? "none, the fan never turns" : "none, the fan never stops") << "\n";
    }
    out << "  hysteresis: ";
    if (const auto h = s.hysteresis()) {
        out << *h << " %\n";
    } else {
        out << "none\n";
    }
}

// The duties of the rows whose speed had not settled (a table with the settle columns).
std::vector<int> unsettledDuties(const SweepTable& t) {
    // Rows without the settle columns have no `settled` value and are never counted here.
    std::vector<int> duties;
    for (const TableRow& r : t.rows)
        if (r.settled && !*r.settled) duties.push_back(r.duty);
    return duties;
}

// `t` is the whole table, so its unsettled rows are listed, while `f` comes from `computeFigures`,
// which leaves those rows out.
void printFigures(std::ostream& out, const SweepTable& t, const Figures& f) {
    out << printable(t.name) << "\n";
    out << "  rpm at 0 %: " << optionalText(f.rpmAt0) << "\n";
    out << "  rpm at 100 %: " << optionalText(f.rpmAt100) << "\n";
    out << "  highest rpm: " << f.maxRpm << "\n";
    out << "  lowest duty with speed: "
        << (f.lowestTurningDuty ? std::to_string(*f.lowestTurningDuty) + " %" : "none") << "\n";
    out << "  controllable range: " << f.controllableFrom << " % .. " << f.controllableTo << " %\n";
    // Stays "-" when `computeFigures` set no linearity, that is, when the controllable range is a
    // single row.
    char r2[32] = "-";
    if (f.linearity) std::snprintf(r2, sizeof r2, "%.4f", *f.linearity);
    out << "  linearity (R^2): " << r2 << "\n";
    out << "  dips:";
    if (f.dips.empty()) out << " none";
    for (const Dip& d : f.dips) {
        out << " " << d.fromDuty << "->" << d.toDuty << " % (" << d.fromRpm << "->" << d.toRpm
            << " rpm)";
    }
    out << "\n  repeated duties:";
    if (f.repeatedDuties.empty()) out << " none";
    for (int d : f.repeatedDuties) out << " " << d << " %";
    out << "\n";
    // The "not settled" line appears only for tables that carry the settle columns; without them
    // it would always say "none".
    if (t.withSettle) {
        out << "  not settled:";
        const std::vector<int> duties = unsettledDuties(t);
        if (duties.empty()) out << " none";
        for (int d : duties) out << " " << d << " %";
        out << "\n";
        if (!duties.empty()) out << "  (the figures leave out the rows that did not settle)\n";
    }
    if (f.startStop) printStartStop(out, *f.startStop);
}

// Builds one table's JSON object. The `up_down` member appears only for tables that sweep back
// down, and `not_settled` only with settle columns.
std::string figuresJson(const SweepTable& t, const Figures& f) {
    std::ostringstream s;
    s << "{\"name\":" << jsonString(t.name) << ",\"rpm_at_0\":" << jsonOptional(f.rpmAt0)
      << ",\"rpm_at_100\":" << jsonOptional(f.rpmAt100) << ",\"max_rpm\":" << f.maxRpm
      << ",\"lowest_turning_duty\":" << jsonOptional(f.lowestTurningDuty)
      << ",\"controllable_range\":[" << f.controllableFrom << "," << f.controllableTo << "]"
      << ",\"linearity_r2\":" << jsonOptional(f.linearity) << ",\"dips\":[";
    for (std::size_t i = 0; i < f.dips.size(); ++i) {
        const Dip& d = f.dips[i];
        s << (i ? "," : "") << "{\"from_duty\":" << d.fromDuty << ",\"to_duty\":" << d.toDuty
          << ",\"from_rpm\":" << d.fromRpm << ",\"to_rpm\":" << d.toRpm << "}";
    }
    s << "],\"repeated_duties\":[";
    for (std::size_t i = 0; i < f.repeatedDuties.size(); ++i)
        s << (i ? "," : "") << f.repeatedDuties[i];
    s << "]";
    if (f.startStop) {
        const StartStop& u = *f.startStop;
        s << ",\"up_down\":{\"start_duty\":" << jsonOptional(u.startDuty)
          << ",\"stop_duty\":" << jsonOptional(u.stopDuty)
          << ",\"hysteresis\":" << jsonOptional(u.hysteresis())
          << ",\"never_stops\":" << (u.neverStops ? "true" : "false")
          << ",\"never_turns\":" << (u.neverTurns ? "true" : "false") << "}";
    }
    if (t.withSettle) {
        s << ",\"not_settled\":[";
        const std::vector<int> duties = unsettledDuties(t);
        for (std::size_t i = 0; i < duties.size(); ++i) s << (i ? "," : "") << duties[i];
        s << "],\"figures_of_settled_rows_only\":true";
    }
    s << "}";
    return s.str();
}

// "measured 400, allowed 500..700 (reference 600), off by -200 rpm (-33.3 %)".
void printDeviation(std::ostream& out, const Deviation& d, const Tolerance& tolerance) {
    out << "  duty " << d.duty << " %" << (d.wayDown ? " (way down)" : "") << ": ";
    if (!d.reference) {
        out << "measured " << *d.measured << ", missing from the reference\n";
    } else if (!d.measured) {
        out << "missing from the measured table (reference " << *d.reference << ")\n";
    } else {
        // With reference 600 at 10 %, `bandAround` gives 540..660, the same band `checkAgainst`
        // used.
        const Band band = bandAround(*d.reference, tolerance);
        // Both speeds are unsigned, so they are cast to signed before subtracting; otherwise a
        // speed below the reference would wrap around instead of giving a negative difference.
        const long long diff =
            static_cast<long long>(*d.measured) - static_cast<long long>(*d.reference);
        char percent[48] = "";
        // A reference of 0 rpm has no percentage, and the text goes without one rather than
        // dividing by zero.
        if (*d.reference > 0)
            std::snprintf(percent, sizeof percent, " (%+.1f %%)",
                          100.0 * static_cast<double>(diff) / static_cast<double>(*d.reference));
        out << "measured " << *d.measured << ", allowed " << band.low << ".." << band.high
            << " (reference " << *d.reference << "), off by " << (diff > 0 ? "+" : "") << diff
            << " rpm" << percent << (d.unsettled ? ", and the speed had not settled" : "") << "\n";
    }
}

// Parses one table from "-" (the given stream) or from a file. An unreadable file or a parse error
// is reported on `err` and yields nothing.
std::optional<SweepTable> load(const std::string& name, std::istream& stdinStream,
                               std::ostream& err) {
    std::string error;
    std::optional<SweepTable> table;
    if (name == "-") {
        table = parseSweepTable(stdinStream, name, error);
    } else {
        const std::filesystem::path path = userfile::pathFromUtf8(name);
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            // `errno` is still the one from the failed open, so the message gives the system's
            // reason.
            err << "fancurve: cannot read " << excerpt(name, 200) << ": " << std::strerror(errno)
                << "\n";
            return std::nullopt;
        }
        // A regular file's lines are counted first: the rows are then allocated once, not
        // grown by doubling. (A pipe can be read only once.)
        std::size_t lines = 0;
        std::error_code ec;
        // The error_code form does not throw: if the check fails, `lines` stays 0 and the table is
        // parsed without a size hint.
        if (std::filesystem::is_regular_file(path, ec)) {
            char buffer[65536];
            // The last `read` fails on a partial block, but `gcount` still counts its bytes, so
            // the lines in that tail are counted too.
            while (file.read(buffer, sizeof buffer) || file.gcount() > 0)
                lines += static_cast<std::size_t>(std::count(buffer, buffer + file.gcount(), '\n'));
            // The counting loop ended at end of file; the flags must be cleared before `seekg` can
            // rewind the stream for the parser.
            file.clear();
            file.seekg(0);
        }
        table = parseSweepTable(file, name, error, lines);
    }
    if (!table) err << "fancurve: " << error << "\n";
    return table;
}

}  // namespace

// Deviations are worked out before anything is printed, because the JSON's "pass" needs the status
// first. `deviations[i]` belongs to `tables[i]`, and the list is filled only when there is a
// reference.
int writeReport(std::ostream& out, std::span<const SweepTable> tables, const SweepTable* reference,
                const Tolerance& tolerance, const std::string& toleranceText, bool json) {
    int status = kCurvePass;
    std::vector<std::vector<Deviation>> deviations;
    if (reference) {
        for (const SweepTable& t : tables) {
            deviations.push_back(checkAgainst(t, *reference, tolerance));
            // One deviation of any kind in any table fails the whole run, whether a speed outside
            // the band or a missing duty.
            if (!deviations.back().empty()) status = kCurveFail;
        }
    }

    if (json) {
        out << "{\"tables\":[";
        for (std::size_t i = 0; i < tables.size(); ++i) {
            out << (i ? "," : "") << figuresJson(tables[i], computeFigures(tables[i], tolerance));
        }
        out << "]";
        if (reference) {
            out << ",\"reference\":{\"name\":" << jsonString(reference->name)
                << ",\"tolerance\":" << jsonString(toleranceText)
                << ",\"pass\":" << (status == kCurvePass ? "true" : "false")
                << ",\"way_down_judged\":" << (wayDownStart(*reference) ? "true" : "false")
                << ",\"deviations\":[";
            // A comma is needed between deviations across all tables, not only within one table,
            // so a single flag runs over both loops.
            bool first = true;
            for (std::size_t i = 0; i < tables.size(); ++i) {
                for (const Deviation& d : deviations[i]) {
                    out << (first ? "" : ",") << "{\"table\":" << jsonString(tables[i].name)
                        << ",\"duty\":" << d.duty << ",\"measured\":" << jsonOptional(d.measured)
                        << ",\"reference\":" << jsonOptional(d.reference);
                    if (d.reference) {
                        const Band band = bandAround(*d.reference, tolerance);
                        out << ",\"allowed\":[" << band.low << "," << band.high << "]";
                    }
                    out << (d.wayDown ? ",\"way\":\"down\"" : "")
                        << (d.unsettled ? ",\"settled\":false" : "") << "}";
                    first = false;
                }
            }
            out << "]}";
        }
        out << "}\n";
    } else {
        for (const SweepTable& t : tables) printFigures(out, t, computeFigures(t, tolerance));
        // The `reference` test in the condition keeps this loop from reading `deviations`, which
        // is empty without a reference.
        for (std::size_t i = 0; reference && i < tables.size(); ++i) {
            out << printable(tables[i].name) << " against " << printable(reference->name)
                << " within " << toleranceText << ": " << (deviations[i].empty() ? "PASS" : "FAIL")
                << "\n";
            for (const Deviation& d : deviations[i]) printDeviation(out, d, tolerance);
            if (const std::vector<int> duties = unsettledDuties(*reference); !duties.empty()) {
                out << "  the reference's rows that did not settle:";
                for (int d : duties) out << " " << d << " %";
                out << "\n";
            }
            // A table that goes down, compared with a reference that does not, gets a note that
            // only its way up was judged.
            if (wayDownStart(tables[i]) && !judgesWayDown(tables[i], *reference))
                out << "  way down: not judged, the reference has no way down\n";
        }
    }

    return status;
}

// Help and version go to `out` with pass; options and tables are checked before any output. Every
// table is loaded before the reference, and both before the report, so a bad file stops the run
// with nothing printed.
int runFancurve(std::span<const char* const> args, std::istream& in, std::ostream& out,
                std::ostream& err) {
    Options o;
    std::string error;
    switch (parseOptions(args, o, error)) {
        case Parsed::Help:
            out << helpText();
            return kCurvePass;
        case Parsed::Version:
            out << "fancurve " << FANBENCH_VERSION << "\n";
            return kCurvePass;
        case Parsed::Usage:
            err << cli::usageError("fancurve", error);
            return kCurveUsage;
        case Parsed::Run:
            break;
    }

    std::vector<SweepTable> tables;
    for (const std::string& name : o.inputs) {
        auto t = load(name, in, err);
        if (!t) return kCurveUsage;
        tables.push_back(std::move(*t));
    }
    std::optional<SweepTable> reference;
    if (!o.referencePath.empty()) {
        reference = load(o.referencePath, in, err);
        if (!reference) return kCurveUsage;
    }

    // With "-o -" the plot has standard output to itself.
    const bool svgToStdout = o.plotPath == "-";
    // With "-o -" the figures go to `err`, so that standard output carries only the plot.
    std::ostream& figuresOut = svgToStdout ? err : out;

    const int status = writeReport(figuresOut, tables, reference ? &*reference : nullptr,
                                   o.tolerance, o.toleranceText, o.json);

    if (!o.plotPath.empty()) {
        const PlotInput plot{tables,      reference ? &*reference : nullptr,
                             o.tolerance, o.toleranceText,
                             o.title,     o.labels};
        // Rendered while the tables still exist; the plot input refers to them.
        const std::string svg = renderSvg(plot);
        // The drawing holds all it needs: the rows go before the renderer takes its share.
        std::vector<SweepTable>().swap(tables);
        reference.reset();
        std::string renderError;
        const std::optional<std::string> bytes = plotBytes(svg, o.plotFormat, renderError);
        // A failed conversion writes no file and returns `kCurveFail`, even when every row passed.
        if (!bytes) {
            err << "fancurve: " << renderError << " (" << excerpt(o.plotPath, 200)
                << " is not written)\n";
            return kCurveFail;
        }
        if (svgToStdout) {
            out << *bytes;
        } else if (const Outcome written = writeFileAtomically(o.plotPath, *bytes); !written) {
            err << "fancurve: cannot write " << excerpt(o.plotPath, 200) << ": "
                << written.failure().reason << " (an existing file is left as it was)\n";
            return kCurveFail;
        }
    }
    // A full disk or a closed pipe must not pass for success.
    out.flush();
    if (!out) {
        // The failing write may not have set `errno`, so EIO stands in to give the message a
        // reason.
        err << "write error: " << std::strerror(errno != 0 ? errno : EIO) << "\n";
        return kCurveFail;
    }
    return status;
}

}  // namespace fanbench::curve
