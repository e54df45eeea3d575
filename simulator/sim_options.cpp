/*
 * Turns fantester-sim's arguments into a SimOptions. Tables tie each option name to the field it
 * fills, and the same tables build the list of known options handed to cli::parseCommandLine. Each
 * parsed option is then routed by name to a flag, text, real or integer parser, and an option that
 * fails its own check fails at once. After all options are read, cross-checks reject combinations
 * such as a stop duty not below the start duty, or --expect without --replay. Any failure sets
 * `error` and returns nothing, so the caller never sees partly filled options.
 */
#include "simulator/sim_options.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "cli/command_line.h"

namespace fanbench::simulator {

namespace {

// Accepts only a whole decimal number that fills the text and is at least `low`: "12" with low 1
// passes, while "", "+5", " 5", "5x" and "1e3" fail, as does a number beyond int's range, which
// from_chars reports as an error.
bool parseInt(const char* text, int low, int& out) {
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && ptr == end && out >= low;
}

}  // namespace

std::optional<SimOptions> parseSimOptions(std::span<const char* const> args, std::string& error) {
    SimOptions o;
    int seed = 1;
    // Integer options, each with the field it fills and its least value; upper bounds, where there
    // are any, are checked after the loop. --seed goes through a local int and is cast at the end.
    const std::map<std::string, std::pair<int*, int>> numeric = {
        {"--com", {&o.comPort, 1}},
        {"--interval", {&o.intervalMs, 1}},
        {"--min-rpm", {&o.fan.minRpm, 0}},
        {"--max-rpm", {&o.fan.maxRpm, 0}},
        {"--noise", {&o.fan.noiseCounts, 0}},
        {"--seed", {&seed, 0}},
        {"--junk", {&o.junkBytes, 0}},
        {"--truncate-every", {&o.truncateEvery, 1}},
        {"--corrupt-every", {&o.corruptEvery, 1}},
        {"--lag", {&o.lagReports, 0}},
        {"--hangup-after", {&o.hangupAfter, 1}},
        {"--stop-duty", {&o.fan.stopDuty, 0}},
        {"--start-duty", {&o.fan.startDuty, 0}},
        {"--host-wait", {&o.hostWaitMs, 1}},
        {"--overshoot", {&o.fan.overshootPercent, 0}},
        {"--start-band", {&o.fan.startBandPercent, 0}},
    };
    // Values with a fraction: the option, where it goes, its range and what it takes.
    struct Real {
        double* value;
        double least, most;
        const char* takes;
    };
    // The `most` bound is also printed in the error text, as a whole number.
    const std::map<std::string, Real> reals = {
        {"--stall-after", {&o.fan.stallAfterSeconds, 0, 1e7, "seconds from 0"}},
        {"--recover-after", {&o.fan.recoverAfterSeconds, 0, 1e7, "seconds from 0"}},
        {"--stall-every", {&o.fan.stallEverySeconds, 0, 1e7, "seconds from 0"}},
        {"--drift", {&o.fan.driftRpmPerHour, -1e6, 1e6, "rpm an hour, from -1000000"}},
    };
    // Flags take no value: naming one sets its field to true, and nothing sets it back.
    const std::map<std::string, bool*> flags = {{"--split", &o.split},
                                                {"--silent", &o.silent},
                                                {"--log-commands", &o.logCommands},
                                                {"--expect", &o.expect},
                                                {"--tach-counter", &o.fan.tachCounter}};
    const std::map<std::string, std::string*> texts = {
        {"--tap", &o.tapDevice}, {"--record", &o.recordPath}, {"--replay", &o.replayPath}};

    // The tables double as the parser's list of known options. Names lose their leading "--", and
    // every option that takes a value is registered with `0, true`. --fan, --speed and --inertia
    // are in no table, so they are added by hand.
    std::vector<cli::Option> known;
    for (const auto& f : flags) known.push_back({std::string_view(f.first).substr(2)});
    for (const auto& n : numeric) known.push_back({std::string_view(n.first).substr(2), 0, true});
    for (const auto& t : texts) known.push_back({std::string_view(t.first).substr(2), 0, true});
    for (const auto& r : reals) known.push_back({std::string_view(r.first).substr(2), 0, true});
    for (const char* valued : {"fan", "speed", "inertia"}) known.push_back({valued, 0, true});
    known.push_back({"help", 'h'});
    known.push_back({"version", 'V'});
    // The parser is given a full argument list, so a program name is put in front of `args`.
    std::vector<std::string> all{"fantester-sim"};
    all.insert(all.end(), args.begin(), args.end());
    const std::optional<cli::CommandLine> line = cli::parseCommandLine(all, known, error);
    if (!line) return std::nullopt;
    // Every setting is an option, so any positional argument, such as a bare COM number, is
    // refused.
    if (!line->positional.empty()) {
        error = "unexpected argument '" + line->positional[0] + "': every setting is an option";
        return std::nullopt;
    }
    o.help = line->has("help");
    o.version = line->has("version");

    // Each option is routed by name through the branches in turn. Every branch ends in `continue`
    // or a return, so an option reaches the integer parse only when no earlier branch took it.
    for (const auto& [name, text] : line->options) {
        const std::string arg = "--" + name;
        const char* value = text.c_str();
        if (auto f = flags.find(arg); f != flags.end()) {
            *f->second = true;
            continue;
        }
        // help and version were already read above through has().
        if (name == "help" || name == "version") continue;
        if (auto t = texts.find(arg); t != texts.end()) {
            *t->second = value;
            // The value is stored before the check; when it is empty the function fails anyway, so
            // the stored value is never seen.
            if (t->second->empty()) {
                error = arg + " needs a non-empty value";
                return std::nullopt;
            }
            continue;
        }
        if (arg == "--inertia") {
            char* end = nullptr;
            o.fan.inertiaSeconds = std::strtod(value, &end);
            // The negated range test also rejects a NaN, which strtod accepts from "nan" and which
            // compares false both ways. Trailing text such as "2s" fails the end check.
            if (end == value || *end != '\0' ||
                !(o.fan.inertiaSeconds >= 0 && o.fan.inertiaSeconds <= 3600)) {
                error = std::string("--inertia takes seconds from 0 to 3600, not ") + value;
                return std::nullopt;
            }
            continue;
        }
        if (auto r = reals.find(arg); r != reals.end()) {
            char* end = nullptr;
            const double v = std::strtod(value, &end);
            // The error is built from the table: a bad --drift reads "--drift takes rpm an hour,
            // from -1000000 to 1000000, not x".
            if (end == value || *end != '\0' || !(v >= r->second.least && v <= r->second.most)) {
                error = arg + " takes " + r->second.takes + " to " +
                        std::to_string(static_cast<long long>(r->second.most)) + ", not " + value;
                return std::nullopt;
            }
            *r->second.value = v;
            continue;
        }
        if (arg == "--speed") {
            char* end = nullptr;
            o.speed = std::strtod(value, &end);
            if (end == value || *end != '\0' || !(o.speed >= 0.01 && o.speed <= 1000)) {
                error = std::string("--speed takes a factor from 0.01 to 1000, not ") + value;
                return std::nullopt;
            }
            continue;
        }
        if (arg == "--fan") {
            if (std::strcmp(value, "4pin") == 0) {
                o.fan.kind = FanKind::FourPin;
            } else if (std::strcmp(value, "3pin") == 0) {
                o.fan.kind = FanKind::ThreePin;
            } else if (std::strcmp(value, "4pin-stop") == 0) {
                o.fan.kind = FanKind::FourPinStop;
            } else {
                error = "--fan takes 4pin, 3pin or 4pin-stop";
                return std::nullopt;
            }
            continue;
        }
        // Every other name in `known` has been handled above, so an option that gets here is one
        // of `numeric`'s and the lookup finds it.
        const auto n = numeric.find(arg);
        if (!parseInt(value, n->second.second, *n->second.first)) {
            error = "bad value for " + arg + ": " + value;
            return std::nullopt;
        }
    }
    // Checked after the loop, since parseInt only knows a lower bound.
    if (o.junkBytes > kMaxJunkBytes) {
        error = "--junk takes at most " + std::to_string(kMaxJunkBytes) + " bytes";
        return std::nullopt;
    }
    // Equal values pass; only a maximum below the minimum fails.
    if (o.fan.maxRpm < o.fan.minRpm) {
        error = "--max-rpm must not be below --min-rpm";
        return std::nullopt;
    }
    // Applies whatever the --fan kind is. Equal duties fail, as 35 and 35 do.
    if (o.fan.startDuty > 100 || o.fan.stopDuty >= o.fan.startDuty) {
        error = "--stop-duty must be below --start-duty, and --start-duty at most 100";
        return std::nullopt;
    }
    if (o.fan.startBandPercent > 0 &&
        (o.fan.kind != FanKind::FourPinStop || o.fan.startDuty + o.fan.startBandPercent > 105)) {
        error = "--start-band goes with --fan 4pin-stop and ends at 105 % at most";
        return std::nullopt;
    }
    // A recovery time needs a stall to recover from, set by either of the two stall options.
    if (o.fan.recoverAfterSeconds > 0 && !(o.fan.stallAfterSeconds > 0) &&
        !(o.fan.stallEverySeconds > 0)) {
        error = "--recover-after goes with --stall-after or --stall-every";
        return std::nullopt;
    }
    // --stall-every 0.5 fails here, as does --stall-every together with any --stall-after above 0.
    if (o.fan.stallEverySeconds > 0 &&
        (o.fan.stallAfterSeconds > 0 || o.fan.stallEverySeconds < 1)) {
        error =
            "--stall-every takes seconds from 1, and not with --stall-after (a stall at a "
            "given time)";
        return std::nullopt;
    }
    // An --overshoot of 0 needs no inertia; any positive value needs --inertia above 0.
    if (o.fan.overshootPercent > 0 &&
        (o.fan.overshootPercent > 90 || !(o.fan.inertiaSeconds > 0))) {
        error = "--overshoot takes a percentage from 0 to 90 and goes with --inertia";
        return std::nullopt;
    }
    // Both set or both empty; either one alone fails.
    if (o.tapDevice.empty() != o.recordPath.empty()) {
        error = "--tap and --record go together";
        return std::nullopt;
    }
    if (!o.tapDevice.empty() && !o.replayPath.empty()) {
        error = "--tap and --replay cannot be combined";
        return std::nullopt;
    }
    // hostWaitMs cannot show whether --host-wait was given, because its default is a valid value,
    // so the parsed line is asked. --speed 1 without --replay passes, since it equals the default.
    if (o.replayPath.empty() && (o.expect || o.speed != 1.0 || line->has("host-wait"))) {
        error = "--speed, --expect and --host-wait go with --replay";
        return std::nullopt;
    }
    // --seed was parsed as a non-negative int, so seeds above INT_MAX cannot be given.
    o.seed = static_cast<std::uint32_t>(seed);
    return o;
}

}  // namespace fanbench::simulator
