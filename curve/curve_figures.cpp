#include "curve/curve_figures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <span>

namespace fanbench::curve {

std::optional<Tolerance> parseTolerance(const std::string& text) {
    Tolerance t;
    std::string number;
    if (text.size() > 1 && text.back() == '%') {
        number = text.substr(0, text.size() - 1);
        t.percent = true;
    } else if (text.size() > 3 && text.compare(text.size() - 3, 3, "rpm") == 0) {
        number = text.substr(0, text.size() - 3);
        t.percent = false;
    } else {
        return std::nullopt;
    }
    char* end = nullptr;
    t.value = std::strtod(number.c_str(), &end);
    // A band wider than ten times the speed, or than any fan turns, means nothing.
    const double most = t.percent ? 1000.0 : 1e6;
    if (number.empty() || end != number.c_str() + number.size() || !std::isfinite(t.value) ||
        !(t.value >= 0) || t.value > most) {
        return std::nullopt;
    }
    return t;
}

namespace {

double rSquared(std::span<const TableRow> rows) {
    const double n = static_cast<double>(rows.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
    for (const TableRow& r : rows) {
        const double x = r.duty;
        const double y = static_cast<double>(r.rpm);
        sx += x, sy += y, sxx += x * x, sxy += x * y, syy += y * y;
    }
    const double vx = n * sxx - sx * sx;
    const double vy = n * syy - sy * sy;
    if (vx <= 0) return 0.0;
    if (vy <= 0) return 1.0;  // a flat line is a perfect, if useless, fit
    const double cov = n * sxy - sx * sy;
    return cov * cov / (vx * vy);
}

// Whether the fan turns at each row of one way, with single readings that disagree with
// both neighbours taken as noise (a lost reading while turning, a twitch at rest).
std::vector<bool> turningAlong(const std::vector<TableRow>& rows) {
    std::vector<bool> raw;
    for (const TableRow& r : rows) raw.push_back(r.rpm > 0);
    std::vector<bool> smooth = raw;
    for (std::size_t i = 1; i + 1 < raw.size(); ++i) {
        if (raw[i - 1] == raw[i + 1] && raw[i] != raw[i - 1]) smooth[i] = raw[i - 1];
    }
    return smooth;
}

StartStop startStopOf(const std::vector<TableRow>& up, const std::vector<TableRow>& down) {
    StartStop s;
    auto turning = [](const TableRow& r) { return r.rpm > 0; };
    s.neverTurns = std::none_of(up.begin(), up.end(), turning) &&
                   std::none_of(down.begin(), down.end(), turning);
    if (s.neverTurns) return s;
    // The last change from stopped to turning on the way up, and the first duty of the
    // stop that ends the way down.
    const std::vector<bool> upTurning = turningAlong(up);
    for (std::size_t i = 1; i < up.size(); ++i) {
        if (!upTurning[i - 1] && upTurning[i]) s.startDuty = up[i].duty;
    }
    if (!upTurning.empty() && !upTurning.back()) s.startDuty.reset();
    const std::vector<bool> downTurning = turningAlong(down);
    if (downTurning.empty() || downTurning.back()) {
        s.neverStops = true;
    } else {
        std::size_t first = downTurning.size() - 1;
        while (first > 0 && !downTurning[first - 1]) --first;
        // Stopped for the whole way down: it stopped at its first duty if it was turning
        // at the top.
        if (first > 0 || (!upTurning.empty() && upTurning.back())) s.stopDuty = down[first].duty;
    }
    return s;
}

}  // namespace

std::optional<std::size_t> wayDownStart(const SweepTable& table) {
    const std::vector<TableRow>& rows = table.rows;
    std::size_t i = 1;
    while (i < rows.size() && rows[i].duty >= rows[i - 1].duty) ++i;
    if (i >= rows.size()) return std::nullopt;
    const std::size_t turn = i;
    for (; i < rows.size(); ++i) {
        if (rows[i].duty > rows[i - 1].duty) return std::nullopt;  // not one way down
    }
    return turn;
}

Ways splitWays(const SweepTable& table) {
    const auto turn = wayDownStart(table);
    if (!turn) return {table.rows, {}};
    const auto at = table.rows.begin() + static_cast<long>(*turn);
    return {{table.rows.begin(), at}, {at, table.rows.end()}};
}

SweepTable settledRows(const SweepTable& table) {
    SweepTable settled{table.name, {}, table.withSpread, table.withSettle};
    for (const TableRow& r : table.rows)
        if (!r.settled || *r.settled) settled.rows.push_back(r);
    return settled;
}

Figures computeFigures(const SweepTable& whole, const Tolerance& tolerance) {
    // A speed that had not settled is no figure of the fan: its rows are left out (a
    // table without such rows is used as it is: a long one is not copied).
    const bool allSettled = std::all_of(whole.rows.begin(), whole.rows.end(),
                                        [](const TableRow& r) { return !r.settled || *r.settled; });
    std::optional<SweepTable> kept;
    if (!allSettled) kept = settledRows(whole);
    const SweepTable& table = kept ? *kept : whole;
    if (table.rows.empty()) return {};
    if (wayDownStart(table)) {
        Ways ways = splitWays(table);
        SweepTable up{table.name, ways.up, table.withSpread, table.withSettle};
        Figures f = computeFigures(up, tolerance);
        f.startStop = startStopOf(up.rows, ways.down);
        // A fan that had not started yet is no part of the range it can be controlled in.
        if (const std::optional<int> start = f.startStop->startDuty) {
            SweepTable turning{table.name, {}, table.withSpread, table.withSettle};
            for (const TableRow& r : up.rows)
                if (r.duty >= *start) turning.rows.push_back(r);
            const Figures t = computeFigures(turning, tolerance);
            f.controllableFrom = t.controllableFrom;
            f.controllableTo = t.controllableTo;
            f.linearity = t.linearity;
        }
        return f;
    }
    Figures f;
    const std::vector<TableRow>& rows = table.rows;
    std::map<int, int> seen;
    for (const TableRow& r : rows) {
        if (r.duty == 0) f.rpmAt0 = r.rpm;
        if (r.duty == 100) f.rpmAt100 = r.rpm;
        f.maxRpm = std::max(f.maxRpm, r.rpm);
        if (r.rpm > 0 && (!f.lowestTurningDuty || r.duty < *f.lowestTurningDuty)) {
            f.lowestTurningDuty = r.duty;
        }
        if (++seen[r.duty] == 2) f.repeatedDuties.push_back(r.duty);
    }
    const double maxRpm = static_cast<double>(f.maxRpm);
    auto beyond = [](std::uint64_t a, std::uint64_t b, double band) {
        return std::fabs(static_cast<double>(a) - static_cast<double>(b)) > band;
    };
    // The speed "changes" once it moves by more than one tach count (30 rpm) or 1 % of
    // the top speed, whichever is more: below that it is measurement noise.
    const double noise = std::max(30.0, maxRpm / 100.0);

    // The range starts at the last point of a flat beginning and ends at the first
    // point of a flat end.
    std::size_t from = 0;
    while (from + 1 < rows.size() && !beyond(rows[from + 1].rpm, rows.front().rpm, noise)) ++from;
    std::size_t to = rows.size() - 1;
    while (to > from && !beyond(rows[to - 1].rpm, rows.back().rpm, noise)) --to;
    const double dipBand = tolerance.allowedFor(maxRpm);
    f.controllableFrom = rows[from].duty;
    f.controllableTo = rows[to].duty;
    if (to > from) {
        f.linearity = rSquared(std::span(rows).subspan(from, to - from + 1));
    }

    for (std::size_t i = 1; i < rows.size(); ++i) {
        const TableRow& a = rows[i - 1];
        const TableRow& b = rows[i];
        if (b.duty > a.duty && b.rpm < a.rpm && beyond(a.rpm, b.rpm, dipBand)) {
            f.dips.push_back({a.duty, b.duty, a.rpm, b.rpm});
        }
    }
    return f;
}

Band bandAround(std::uint64_t referenceRpm, const Tolerance& tolerance) {
    const double rpm = static_cast<double>(referenceRpm);
    const double allowed = tolerance.allowedFor(rpm);
    return {static_cast<std::uint64_t>(std::max(0.0, std::ceil(rpm - allowed))),
            static_cast<std::uint64_t>(std::floor(rpm + allowed))};
}

bool judgesWayDown(const SweepTable& measured, const SweepTable& reference) {
    return wayDownStart(measured) && wayDownStart(reference);
}

std::vector<Deviation> checkAgainst(const SweepTable& measured, const SweepTable& reference,
                                    const Tolerance& tolerance) {
    using Speeds = std::map<int, std::uint64_t>;  // the last measurement of a repeated duty
    auto speedsOf = [](const std::vector<TableRow>& rows) {
        Speeds speeds;
        for (const TableRow& r : rows) speeds[r.duty] = r.rpm;
        return speeds;
    };
    const Ways m = splitWays(measured), r = splitWays(reference);
    const Speeds refUp = speedsOf(r.up);
    const Speeds refDown = speedsOf(r.down);
    std::vector<Deviation> out;
    auto compare = [&](const std::vector<TableRow>& rows, const Speeds& ref, bool wayDown,
                       bool sayMissing) {
        std::set<int> duties;
        for (const TableRow& row : rows) {
            duties.insert(row.duty);
            const bool unsettled = row.settled && !*row.settled;
            const auto it = ref.find(row.duty);
            if (it == ref.end()) {
                out.push_back({row.duty, row.rpm, std::nullopt, wayDown, unsettled});
                continue;
            }
            const double allowed = tolerance.allowedFor(static_cast<double>(it->second));
            if (std::fabs(static_cast<double>(row.rpm) - static_cast<double>(it->second)) >
                allowed) {
                out.push_back({row.duty, row.rpm, it->second, wayDown, unsettled});
            }
        }
        if (!sayMissing) return;
        for (const auto& [duty, rpm] : ref) {
            if (!duties.count(duty)) out.push_back({duty, std::nullopt, rpm, wayDown, false});
        }
    };
    compare(m.up, refUp, false, true);
    // An up-only table is compared with the way up; the way down of a reference that has
    // one is expected only of a table that also goes down. An up-only reference judges
    // the way up only: a fan that stops has other speeds on the way down.
    if (!m.down.empty() && !r.down.empty()) compare(m.down, refDown, true, true);
    return out;
}

}  // namespace fanbench::curve
