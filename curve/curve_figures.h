#pragma once
// Figures of one sweep table and the check against a reference table.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sweeptable/sweep_table.h"

namespace fanbench::curve {

using sweeptable::kMostReportableRpm;
using sweeptable::parseSweepTable;
using sweeptable::Spread;
using sweeptable::SweepTable;
using sweeptable::TableRow;

// A band either in percent of the reference speed or in rpm.
struct Tolerance {
    double value = 10.0;
    bool percent = true;
    double allowedFor(double referenceRpm) const {
        return percent ? referenceRpm * value / 100.0 : value;
    }
};

// The whole speeds a row may have around a reference speed: within reference +- the
// tolerance, never below 0.
struct Band {
    std::uint64_t low = 0, high = 0;
};
Band bandAround(std::uint64_t referenceRpm, const Tolerance& tolerance);

// "10%" or "150rpm"; nothing when malformed.
std::optional<Tolerance> parseTolerance(const std::string& text);

struct Dip {
    int fromDuty;
    int toDuty;
    std::uint64_t fromRpm;
    std::uint64_t toRpm;
};

// Where a table that sweeps up and then back down turns: the index of the first row of
// the way down. The duty never falls on the way up and never rises on the way down;
// nothing when the table has no way down.
std::optional<std::size_t> wayDownStart(const SweepTable& table);

// The two ways of a table: up, and down when it turns back (else empty).
struct Ways {
    std::vector<TableRow> up, down;
};
Ways splitWays(const SweepTable& table);

// A stopping fan's start and stop duty, from a table that sweeps up and down.
struct StartStop {
    std::optional<int> startDuty;  // way up: the duty at which it turned again after a stop
    std::optional<int> stopDuty;   // way down: the first duty from which it stayed stopped
    bool neverStops = false;       // still turning at the last row of the way down
    bool neverTurns = false;       // no speed anywhere
    // Start duty minus stop duty, when both are known.
    std::optional<int> hysteresis() const {
        if (!startDuty || !stopDuty) return std::nullopt;
        return *startDuty - *stopDuty;
    }
};

struct Figures {
    std::optional<std::uint64_t> rpmAt0;
    std::optional<std::uint64_t> rpmAt100;
    std::uint64_t maxRpm = 0;
    std::optional<int> lowestTurningDuty;  // lowest duty with a non-zero speed
    int controllableFrom = 0;              // duty range over which the speed really changes
    int controllableTo = 0;
    std::optional<double> linearity;  // R^2 of a straight line over that range
    std::vector<Dip> dips;            // speed falls while duty rises, beyond the tolerance
    std::vector<int> repeatedDuties;  // duties measured more than once (a lagging tester)
    // Tables that go up and back down: the figures above are of the way up, and these
    // compare the two ways.
    std::optional<StartStop> startStop;
};

// The rows whose speed had settled (all of a table without the settle columns).
SweepTable settledRows(const SweepTable& table);

// The tolerance decides what counts as a change or a dip (percent: of the highest rpm).
// Rows that had not settled are left out of every figure.
Figures computeFigures(const SweepTable& table, const Tolerance& tolerance);

struct Deviation {
    int duty;
    std::optional<std::uint64_t> measured;   // nothing: the duty is missing from the table
    std::optional<std::uint64_t> reference;  // nothing: missing from the reference
    bool wayDown = false;                    // a row of an up/down table's way down
    bool unsettled = false;                  // the measured row's speed had not settled
};

// Every row outside the band, and every duty that only one of the tables has. Each way
// is compared with the same way of the reference (a fan that stops has other speeds on
// the way down); a reference without a way down judges the way up only (see
// `judgesWayDown`). A row that had not settled is judged, and marked.
// Whether checkAgainst judged the measured table's way down: it has one, and so has the
// reference.
bool judgesWayDown(const SweepTable& measured, const SweepTable& reference);

std::vector<Deviation> checkAgainst(const SweepTable& measured, const SweepTable& reference,
                                    const Tolerance& tolerance);

}  // namespace fanbench::curve
