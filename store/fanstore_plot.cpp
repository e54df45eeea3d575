/*
 * Draws stored runs into one plot file: sweeps as speed by duty, or holds as speed over time. The
 * runs come from --fan, oldest first, or from the run ids given. For a fan, its sweeps are drawn
 * if it has any, else its holds. Given runs must not mix sweeps with holds and must not include
 * start tests. More than 24 sweeps become three range tables (lowest, median and highest), with
 * the golden runs and the newest drawn beside them. More than 24 holds of a fan are cut to the
 * newest 24. The rendered SVG is converted to the format the output name asks for and written to
 * that file, or to standard output for "-".
 */
#include <algorithm>
#include <map>
#include <ostream>
#include <set>

#include "curve/curve_figures.h"
#include "curve/hold_plot.h"
#include "curve/plot_image.h"
#include "curve/svg_plot.h"
#include "safetext/safe_text.h"
#include "store/fanstore_session.h"
#include "store/run_text.h"

namespace fanbench::store {

namespace {

// The runs to draw, oldest first for --fan, else as given; nothing when one is not there
// (said).
std::optional<std::vector<RunRecord>> runsToPlot(FanstoreSession& s) {
    const FanstoreArgs& args = s.args();
    std::vector<std::string> ids;
    if (!args.value("--fan").empty()) {
        RunFilter filter;
        filter.fan = args.value("--fan");
        const Result<std::vector<RunSummary>> runs = s.store().list(filter);
        if (!runs) {
            s.fail(runs.failure());
            return std::nullopt;
        }
        // Walking the listing backwards gives the oldest-first order promised above.
        for (auto it = runs.value().rbegin(); it != runs.value().rend(); ++it)
            ids.push_back(it->id);
        if (ids.empty()) {
            s.fail("no run of fan " + safetext::printable(args.value("--fan")) + " in " +
                   s.store().where());
            return std::nullopt;
        }
    } else {
        // positional[0] is the command word, so the runs start at index 1.
        ids.assign(args.positional.begin() + 1, args.positional.end());
    }
    std::vector<RunRecord> runs;
    for (const std::string& id : ids) {
        std::optional<RunRecord> run = s.loadRun(id);
        // A single run that cannot be loaded ends the whole plot.
        if (!run) return std::nullopt;
        runs.push_back(std::move(*run));
    }
    return runs;
}

// More runs than a legend and a palette can tell apart are drawn as their range.
constexpr std::size_t kMostRunsDrawnApart = 24;

// The lowest, median and highest speed at each duty over `runs`, as three tables (the way
// down, where runs have one, after the way up): the range many runs span, in bounded size.
std::vector<SweepTable> rangeOf(const std::vector<RunRecord>& runs) {
    // std::pair ordering puts every way-up key (false) before every way-down key (true), each
    // group sorted by rising duty.
    std::map<std::pair<bool, int>, std::vector<std::uint64_t>> speeds;  // (way down, duty)
    for (const RunRecord& r : runs) {
        const curve::Ways ways = curve::splitWays(r.table);
        for (const TableRow& row : ways.up) speeds[{false, row.duty}].push_back(row.rpm);
        for (const TableRow& row : ways.down) speeds[{true, row.duty}].push_back(row.rpm);
    }
    const std::string count = std::to_string(runs.size());
    std::vector<SweepTable> tables(3);
    tables[0].name = "lowest of " + count + " runs";
    tables[1].name = "median of " + count + " runs";
    tables[2].name = "highest of " + count + " runs";
    // The way up rising, then the way down falling, as a sweep prints them.
    std::vector<std::pair<std::pair<bool, int>, std::vector<std::uint64_t>*>> order;
    for (auto& [key, values] : speeds)
        if (!key.first) order.push_back({key, &values});
    // The way-down keys are visited in reverse map order, so they come highest duty first.
    for (auto it = speeds.rbegin(); it != speeds.rend(); ++it)
        if (it->first.first) order.push_back({it->first, &it->second});
    for (auto& [key, values] : order) {
        std::sort(values->begin(), values->end());
        // The lists are never empty, because a key exists only after a push. For an even count the
        // median is the upper middle value: sorted speeds {900, 1000, 1100, 1200} give index 2,
        // which is 1100. A duty missing from some runs is ranged over the runs that have it.
        const std::uint64_t picks[] = {values->front(), (*values)[values->size() / 2],
                                       values->back()};
        for (std::size_t i = 0; i < 3; ++i) {
            TableRow row;
            row.duty = key.second;
            row.rpm = picks[i];
            tables[i].rows.push_back(row);
        }
    }
    return tables;
}

// Converts the SVG to the requested format and writes it out. The file is written through
// writeFileAtomically, and any error message says the old file is untouched.
int writePlot(FanstoreSession& s, const std::string& svg, curve::PlotFormat format,
              const std::string& output, std::size_t runs) {
    std::string error;
    const std::optional<std::string> bytes = curve::plotBytes(svg, format, error);
    if (!bytes) return s.fail(error + " (" + output + " is not written)");
    // For "-" the image bytes go to standard output with no "Plotted" line, so the output holds
    // only the image.
    if (output == "-") {
        s.out() << *bytes;
        return kStoreOk;
    }
    if (const Outcome written = curve::writeFileAtomically(output, *bytes); !written)
        return s.fail("cannot write " + output + ": " + written.failure().reason +
                      " (an existing file is left as it was)");
    s.out() << "Plotted " << runs << " runs to " << output << "\n";
    return kStoreOk;
}

// Holds over time, each named as given or by its run, with its duty.
int plotHolds(FanstoreSession& s, const std::vector<RunRecord>& runs, curve::PlotFormat format,
              const std::string& output) {
    // Holds over time do not make a range: more than a legend tells apart are the newest.
    std::size_t first = 0;
    if (runs.size() > kMostRunsDrawnApart) {
        if (s.args().value("--fan").empty())
            return s.usage("plot draws at most " + std::to_string(kMostRunsDrawnApart) +
                           " holds in one plot: give fewer");
        // The runs are oldest first. So with 30 holds, first is 6, and runs 6 to 29, the newest
        // 24, are drawn.
        first = runs.size() - kMostRunsDrawnApart;
        s.err() << "The fan has " << runs.size() << " holds: the newest " << kMostRunsDrawnApart
                << " are drawn\n";
    }
    std::vector<curve::HoldSeries> holds;
    for (std::size_t i = first; i < runs.size(); ++i) {
        const RunRecord& r = runs[i];
        curve::HoldSeries series;
        // The legend shows the matching --label, or the run's label, followed by the hold's duty.
        // A missing duty shows as 0.
        series.label = (i < s.args().labels.size() ? s.args().labels[i] : runLabel(r)) + " (" +
                       std::to_string(setupNumber(r.setup, "duty").value_or(0)) + " %)";
        series.rows = holdRows(r);
        series.stallBelowRpm =
            static_cast<std::uint64_t>(setupNumber(r.setup, "stall-below").value_or(1));
        holds.push_back(std::move(series));
    }
    return writePlot(s, curve::renderHoldSvg(holds, s.args().value("--title")), format, output,
                     holds.size());
}

}  // namespace

int plotRuns(FanstoreSession& s) {
    const FanstoreArgs& args = s.args();
    const std::string output = args.value("-o");
    if (output.empty()) return s.usage("plot needs -o FILE.svg");
    const std::optional<curve::PlotFormat> format = curve::plotFormatFor(output);
    if (!format) return s.usage("-o takes a file ending in " + curve::plotSuffixes());
    // With --fan, positional may hold only the command word.
    if (!args.value("--fan").empty() && args.positional.size() != 1)
        return s.usage("plot takes --fan or runs, not both");
    if (args.value("--fan").empty() && args.positional.size() < 2)
        return s.usage("plot needs --fan ID or runs");
    if (!s.open()) return kStoreFail;
    std::optional<std::vector<RunRecord>> runs = runsToPlot(s);
    if (!runs) return kStoreFail;
    const auto count = [&runs](RunKind kind) {
        return std::count_if(runs->begin(), runs->end(),
                             [kind](const RunRecord& r) { return r.kind == kind; });
    };
    if (!args.value("--fan").empty()) {
        // A fan's sweeps, else its holds; a start test's figure is its table.
        const RunKind drawn = count(RunKind::Sweep) > 0 ? RunKind::Sweep : RunKind::Hold;
        std::erase_if(*runs, [drawn](const RunRecord& r) { return r.kind != drawn; });
        if (runs->empty())
            return s.fail("fan " + safetext::printable(args.value("--fan")) +
                          " has no sweep and no hold to draw (fanstore drift --fan compares its "
                          "start tests)");
    } else if (count(RunKind::StartTest) > 0) {
        return s.usage(
            "plot draws sweeps and holds; a start test is its table (fanstore export RUN) and "
            "fanstore drift --fan compares start tests");
    } else if (count(RunKind::Hold) > 0 && count(RunKind::Sweep) > 0) {
        return s.usage(
            "plot draws sweeps (speed by duty) or holds (speed over time), not both "
            "in one plot");
    }
    // Fewer labels than runs are allowed, and the rest of the runs fall back to runLabel.
    if (args.labels.size() > runs->size())
        return s.usage("--label given " + std::to_string(args.labels.size()) + " times for " +
                       std::to_string(runs->size()) + " runs");
    // Golden marks of every scope are gathered, so a run that is golden for its fan or for its
    // model gets "(golden)".
    const Result<std::vector<ResultsStore::GoldenMark>> marks = s.store().goldenMarks();
    if (!marks) return s.fail(marks.failure());
    std::set<std::string> golden;
    for (const ResultsStore::GoldenMark& mark : marks.value()) golden.insert(mark.runId);
    // By this point every run has the same kind, so the first run decides between a hold plot and
    // a sweep plot.
    if (runs->front().kind == RunKind::Hold) return plotHolds(s, *runs, *format, output);
    std::vector<SweepTable> tables;
    std::vector<std::string> labels;
    const bool apart = runs->size() <= kMostRunsDrawnApart;
    if (!apart) {
        if (!args.labels.empty())
            return s.usage("--label names each run, and " + std::to_string(runs->size()) +
                           " runs are drawn as their range (more than " +
                           std::to_string(kMostRunsDrawnApart) + "): give fewer runs");
        // Their range, and beside it the golden runs and the newest as themselves.
        tables = rangeOf(*runs);
        for (const SweepTable& t : tables) labels.push_back(t.name);
    }
    for (std::size_t i = 0; i < runs->size(); ++i) {
        const RunRecord& r = (*runs)[i];
        const bool newest = i + 1 == runs->size();
        // In range mode only golden runs and the newest run are drawn as themselves. For example,
        // 30 runs with one older golden run give 3 range tables, the golden run and the newest
        // run: 5 tables in all.
        if (!apart && !golden.count(r.id) && !newest) continue;
        tables.push_back(asTable(r, runLabel(r)));
        labels.push_back((i < args.labels.size() ? args.labels[i] : runLabel(r)) +
                         (golden.count(r.id) ? " (golden)" : "") +
                         (!apart && newest ? " (newest)" : ""));
    }
    curve::PlotInput plot;
    plot.tables = tables;
    plot.labels = labels;
    plot.title = args.value("--title");
    // The count reported includes runs drawn only inside the range.
    return writePlot(s, curve::renderSvg(plot), *format, output, runs->size());
}

}  // namespace fanbench::store
