/*
 * Turns the start test's and the hold's rows into their printed lines and into stored TableRows
 * and back, and draws each measurement's findings from its rows. For start rows, reliableStartDuty
 * feeds startFindings. Hold reports go one at a time through HoldWatch::add, which keeps the stall
 * state and collects the turning rows that figures() later fits. holdFigures replays a whole table
 * through a fresh watch, and holdFindings words those figures, timing the hold with clockText.
 */
#include "sweeptable/measurement_rows.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace fanbench::sweeptable {

// With no median the last column is empty but its tab stays, e.g. {30, 2, 5, none} gives
// "30\t2\t5\t".
std::string startRowLine(const StartRow& row) {
    return std::to_string(row.duty) + "\t" + std::to_string(row.starts) + "\t" +
           std::to_string(row.tries) + "\t" +
           (row.medianReports ? std::to_string(*row.medianReports) : std::string());
}

std::string holdRowLine(const HoldRow& row) {
    char text[96];
    // Tenths split into whole seconds and one decimal digit, e.g. 125 prints as "12.5".
    std::snprintf(text, sizeof text, "%lld.%lld\t%d\t%" PRIu64,
                  static_cast<long long>(row.tenths / 10), static_cast<long long>(row.tenths % 10),
                  row.duty, row.rpm);
    return text;
}

TableRow storedStartRow(const StartRow& row) {
    TableRow stored;
    stored.duty = row.duty;
    // The starts ride in the rpm column; tries are not stored, so startRowOf must be given them by
    // its caller.
    stored.rpm = static_cast<std::uint64_t>(row.starts);
    stored.reports = row.medianReports;
    return stored;
}

StartRow startRowOf(const TableRow& stored, int tries) {
    return {stored.duty, static_cast<int>(stored.rpm), tries, stored.reports};
}

TableRow storedHoldRow(const HoldRow& row) {
    TableRow stored;
    stored.duty = row.duty;
    stored.rpm = row.rpm;
    // An int of tenths holds a hold of six years.
    stored.reports = static_cast<int>(std::min<std::int64_t>(row.tenths, INT32_MAX));
    return stored;
}

HoldRow holdRowOf(const TableRow& stored) {
    // A stored row without reports reads back as time 0.
    return {stored.reports.value_or(0), stored.duty, stored.rpm};
}

std::optional<int> reliableStartDuty(std::span<const StartRow> rows) {
    // Any row where not every try started resets from, so it ends as the first duty of the final
    // unbroken run of all-started rows: 20 (3/3), 25 (2/3), 30 (3/3), 35 (3/3) gives 30.
    std::optional<int> from;
    for (const StartRow& r : rows) {
        if (r.starts == r.tries && r.tries > 0) {
            if (!from) from = r.duty;
        } else {
            from.reset();
        }
    }
    // Only a test that ended with duties that all started says where reliability begins.
    if (rows.empty() || rows.back().starts != rows.back().tries) return std::nullopt;
    return from;
}

std::vector<std::string> startFindings(std::span<const StartRow> rows) {
    std::vector<std::string> lines;
    if (rows.empty()) return lines;
    if (const std::optional<int> from = reliableStartDuty(rows))
        lines.push_back("starts reliably from " + std::to_string(*from) + " %");
    else
        lines.push_back("does not start reliably at any duty tried (up to " +
                        std::to_string(rows.back().duty) + " %)");
    std::string sometimes;
    for (const StartRow& r : rows) {
        // Only partly started duties are listed; duties with no start are neither reliable nor
        // named here.
        if (r.starts > 0 && r.starts < r.tries)
            sometimes += (sometimes.empty() ? "" : ", ") + std::to_string(r.duty) + " % (" +
                         std::to_string(r.starts) + "/" + std::to_string(r.tries) + ")";
    }
    if (!sometimes.empty()) lines.push_back("started only sometimes at " + sometimes);
    return lines;
}

HoldWatch::Event HoldWatch::add(const HoldRow& row) {
    ++reports_;
    lastTenths_ = row.tenths;
    // A reading at or above the threshold ends any run of low readings and, at any duty, recovers
    // a stall; only readings at the held duty feed the figures and arm the stall rule.
    if (row.rpm >= stallBelowRpm_) {
        below_ = 0;
        if (row.duty == heldDuty_) {
            turned_ = true;
            turning_.push_back(row);
        }
        if (stalled_) {
            stalled_ = false;
            ++recoveries_;
            return Event::Recovered;
        }
    } else if (++below_ >= kStallReports && turned_ && !stalled_) {
        stalled_ = true;
        ++stalls_;
        return Event::Stalled;
    }
    return Event::None;
}

namespace {

double meanRpm(const std::vector<std::uint64_t>& rpms) {
    if (rpms.empty()) return 0;
    double sum = 0;
    for (const std::uint64_t r : rpms) sum += static_cast<double>(r);
    return sum / static_cast<double>(rpms.size());
}

}  // namespace

HoldFigures HoldWatch::figures() const {
    HoldFigures f;
    f.reports = reports_;
    f.turning = static_cast<int>(turning_.size());
    f.heldTenths = lastTenths_;
    f.stalls = stalls_;
    f.recoveries = recoveries_;
    if (turning_.empty()) return f;
    // The first and the last tenth of the hold as held (a hold cut short by q: of what
    // there was), on the times the table has.
    const double held = static_cast<double>(lastTenths_) / 10;
    // Times are in seconds: for a 600 s hold, first takes readings at t ≤ 60 and last takes those
    // at t ≥ 540.
    const double tenth = held / 10;
    std::vector<std::uint64_t> first, last;
    // Running sums for a least-squares line of rpm against seconds; the slope per second is scaled
    // to an hour below.
    double n = 0, st = 0, sr = 0, stt = 0, str = 0;
    f.minRpm = f.maxRpm = turning_.front().rpm;
    for (const HoldRow& s : turning_) {
        const double t = static_cast<double>(s.tenths) / 10;
        if (t <= tenth) first.push_back(s.rpm);
        if (t >= held - tenth) last.push_back(s.rpm);
        f.minRpm = std::min(f.minRpm, s.rpm);
        f.maxRpm = std::max(f.maxRpm, s.rpm);
        const double r = static_cast<double>(s.rpm);
        n += 1;
        st += t;
        sr += r;
        stt += t * t;
        str += t * r;
    }
    f.firstTenthRpm = meanRpm(first);
    f.lastTenthRpm = meanRpm(last);
    // Least squares over the whole hold, per hour.
    const double denominator = n * stt - st * st;
    // When every turning report shares one time, the denominator is zero and drift stays 0.
    if (n >= 2 && denominator > 0) f.driftRpmPerHour = (n * str - st * sr) / denominator * 3600;
    return f;
}

HoldFigures holdFigures(std::span<const HoldRow> rows, int heldDuty, std::uint64_t stallBelowRpm) {
    HoldWatch watch(heldDuty, stallBelowRpm);
    for (const HoldRow& row : rows) watch.add(row);
    return watch.figures();
}

std::vector<std::string> holdFindings(const HoldFigures& f, int heldDuty) {
    char text[512];
    std::string held = "Held " + std::to_string(heldDuty) + "% for " +
                       clockText(static_cast<double>(f.heldTenths) / 10) + " (" +
                       std::to_string(f.reports) + " reports";
    // With no turning reports there are no speed figures to print, only the count of reports.
    if (f.turning == 0) {
        held += "): the fan did not turn at " + std::to_string(heldDuty) + "%.";
    } else {
        // The figures cover only the turning reports at the held duty, so the line says how many
        // those were.
        if (f.turning != f.reports)
            held += "; the figures are of the " + std::to_string(f.turning) + " turning at " +
                    std::to_string(heldDuty) + "%";
        std::snprintf(text, sizeof text,
                      "): first tenth %.0f rpm, last tenth %.0f rpm, drift %+.1f rpm an hour, "
                      "min %" PRIu64 " rpm, max %" PRIu64 " rpm.",
                      f.firstTenthRpm, f.lastTenthRpm, f.driftRpmPerHour, f.minRpm, f.maxRpm);
        held += text;
    }
    std::vector<std::string> lines{held};
    if (f.stalls == 0)
        lines.push_back("No stall.");
    else
        lines.push_back(std::to_string(f.stalls) + " stall" + (f.stalls == 1 ? "" : "s") + ", " +
                        std::to_string(f.recoveries) + " recover" +
                        (f.recoveries == 1 ? "y" : "ies") + ".");
    return lines;
}

std::string clockText(double seconds) {
    // The time is rounded to whole seconds before it is split, e.g. 89.6 s becomes 90 and prints
    // as "1:30"; hours appear only from 3600 s.
    const long long whole = std::llround(seconds);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    return text;
}

}  // namespace fanbench::sweeptable
