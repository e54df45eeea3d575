/*
 * Declares the simulator's settings, their limits, the usage and help texts, and the parser that
 * fills them. One SimOptions selects one of three modes. It simulates a fan tester with optional
 * faults, or taps a real tester while recording (tapDevice and recordPath together), or replays a
 * recording (replayPath, with speed, expect and hostWaitMs). The parser refuses tap together with
 * replay. kSimUsage and kSimHelp are plain text meant for printing.
 */
#pragma once
// Command line of fantester-sim.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "simulator/fan_model.h"

namespace fanbench::simulator {

// These initialisers are what the parser returns for an empty argument list. The parser enforces
// the ranges, for example comPort and intervalMs at least 1.
struct SimOptions {
    int comPort = 1;
    int intervalMs = 1000;
    // Filled by the fan options: --fan, --min-rpm, --inertia, --stall-after and the others that
    // set fields of `o.fan`.
    FanSpec fan;
    // The fan model is seeded with this value, and the tester's junk-byte generator with one more.
    std::uint32_t seed = 1;
    bool logCommands = false;
    // Faults.
    bool split = false;     // each report in two writes with a pause between
    // Example: 4 gives three random bytes and then the end marker before each frame; the parser
    // caps it at kMaxJunkBytes.
    int junkBytes = 0;      // junk bytes before each report
    // 0 is off. With 3, reports 3, 6, 9 and so on are cut to their first 10 bytes plus an end
    // marker.
    int truncateEvery = 0;  // every K-th report cut short
    // Counted from 1, like truncateEvery. A report hit by both faults keeps the bad byte, since it
    // lies within the first 10.
    int corruptEvery = 0;   // every K-th report with a bad digit byte
    // Example: with 2, the two reports after a duty command still show the old duty, and the third
    // shows the new one.
    int lagReports = 0;     // reports that still show the old duty after a command
    bool silent = false;    // never report
    // Counted over reports actually sent; once the count is reached, run() returns.
    int hangupAfter = 0;    // hang up after K reports
    // Instead of simulating: forward between a real tester and the host, recording both
    // ways (tap), or play a recording back to the host (replay).
    std::string tapDevice;
    // Must be given with tapDevice, and therefore never with replayPath.
    std::string recordPath;
    // A non-empty value turns on replay; speed, expect and an explicit --host-wait are refused
    // without it.
    std::string replayPath;
    // Parsed from 0.01 to 1000.
    double speed = 1.0;     // replay this many times faster
    bool expect = false;    // replay: the host must send the recorded bytes
    // At least 1 when given; the default 5000 matches kHostWaitMs.
    int hostWaitMs = 5000;  // replay: how long a recorded host byte is waited for
    // Set by -h/--help and -V/--version. The parser only records them and still checks every other
    // option.
    bool help = false, version = false;
};

// Upper bound for --junk, checked by the parser after all options are read.
inline constexpr int kMaxJunkBytes = 65536;

// Three forms: the simulator with its fan and fault options, the tap, and the replay.
inline constexpr const char* kSimUsage =
    "Usage: fantester-sim [--com N] [--interval MS] [--fan 4pin|3pin|4pin-stop]\n"
    "         [--stop-duty P] [--start-duty P] [--min-rpm R] [--max-rpm R]\n"
    "         [--noise COUNTS] [--inertia SECONDS] [--overshoot PERCENT]\n"
    "         [--tach-counter] [--start-band PERCENT] [--stall-after SECONDS\n"
    "         [--recover-after SECONDS]] [--stall-every SECONDS] [--drift RPM]\n"
    "         [--seed N] [--log-commands]\n"
    "         [--split] [--junk N] [--truncate-every K] [--corrupt-every K]\n"
    "         [--lag N] [--silent] [--hangup-after K]\n"
    "       fantester-sim [--com N] --tap DEVICE --record FILE\n"
    "       fantester-sim [--com N] --replay FILE [--speed X] [--expect]\n"
    "         [--host-wait MS]\n";

// The long help: the port-map link, each option with its meaning and default, then the fault
// options and the record-and-replay options.
inline constexpr const char* kSimHelp =
    "A simulated fan tester: it serves a pseudo-terminal, links it as COM N in the port\n"
    "map (${XDG_CONFIG_HOME:-~/.config}/fanbench/ports/com<N>) while it runs, takes the\n"
    "command bytes and sends a 16-byte report every interval. It refuses a COM number\n"
    "served by another simulator, or whose entry is a link of the user's own.\n"
    "\n"
    "  --com N            the COM number to serve (default 1)\n"
    "  --interval MS      milliseconds between reports (default 1000)\n"
    "  --fan KIND         the fan (default 4pin): 4pin turns at 0 %; 3pin's tach reads\n"
    "                     low and erratic below 100 %; 4pin-stop starts at rest, stops\n"
    "                     at --stop-duty or below and starts again only at --start-duty\n"
    "                     or above\n"
    "  --stop-duty P      4pin-stop: a turning fan stops at P % or below (default 20)\n"
    "  --start-duty P     4pin-stop: a stopped fan starts at P % or above (default 35)\n"
    "  --min-rpm R        speed at 0 % duty (default 600)\n"
    "  --max-rpm R        speed at 100 % duty (default 2400)\n"
    "  --noise COUNTS     random tach jitter, +- counts of 30 rpm (default 1)\n"
    "  --inertia SECONDS  the fan's time constant: after a duty change its speed moves\n"
    "                     towards the new speed by 63 % in SECONDS, 95 % in three times\n"
    "                     that, up and down (default 0: it jumps at once); the\n"
    "                     tester then counts tach pulses (--tach-counter)\n"
    "  --overshoot PERCENT with --inertia: a fan with a speed controller of its own;\n"
    "                     it overshoots a new speed by PERCENT of the change and swings\n"
    "                     back, the swings dying away with the time constant (default 0)\n"
    "  --tach-counter     count tach pulses (two a revolution) over each report's gate\n"
    "                     and carry the fraction of a count to the next report, as a\n"
    "                     real tester does: a fan at 1005 rpm reads 990 and 1020 in\n"
    "                     turn (default: the speed at the report, rounded to a count)\n"
    "  --start-band PERCENT 4pin-stop: a start from rest is uncertain from --start-duty\n"
    "                     up over PERCENT: each duty command in the band starts it with\n"
    "                     a chance that rises across the band (seeded); above it always\n"
    "                     (default 0)\n"
    "  --stall-after SECONDS the rotor locks SECONDS into the run: its tach reads 0\n"
    "                     (default 0: never)\n"
    "  --recover-after SECONDS a locked rotor turns again SECONDS later (default 0:\n"
    "                     never)\n"
    "  --stall-every SECONDS the rotor locks at random instead, on average once in\n"
    "                     SECONDS of turning (seeded; default 0: never)\n"
    "  --drift RPM        every speed moves by RPM an hour, as a wearing bearing's\n"
    "                     does (default 0)\n"
    "  --seed N           seed of the noise, the starts and the stalls (default 1)\n"
    "  --log-commands     print every byte received from the host\n"
    "Faults, for testing (all off by default):\n"
    "  --split            send each report in two writes with a pause between\n"
    "  --junk N           N junk bytes before each report (at most 65536)\n"
    "  --truncate-every K cut every K-th report short\n"
    "  --corrupt-every K  a bad tach digit in every K-th report\n"
    "  --lag N            N reports still show the old duty after a command\n"
    "  --silent           never report\n"
    "  --hangup-after K   hang up the line after K reports\n"
    "Record and replay:\n"
    "  --tap DEVICE       forward every byte between the real tester on DEVICE (9600 8N1,\n"
    "                     raw) and the host on COM N, both ways\n"
    "  --record FILE      with --tap: write each chunk with its time and direction to\n"
    "                     FILE, a new file (an existing one is never overwritten)\n"
    "  --replay FILE      when a host opens COM N, play the recorded tester's bytes with\n"
    "                     their timing, print what the host sends, and end when the\n"
    "                     recording is done or the host closes the port\n"
    "  --speed X          with --replay: play X times faster (default 1)\n"
    "  --expect           with --replay: the host's bytes must be the recorded ones;\n"
    "                     exit 1 at the first difference\n"
    "  --host-wait MS     with --replay: how long to wait for a byte the recording has\n"
    "                     the host send before the tester's next chunk; a host that\n"
    "                     does not send it by then ends the replay (default 5000)\n"
    "  -h, --help, -V, --version\n";

// Parses the arguments after the program name (options in any order, `--` ends them);
// on error sets `error`, naming the argument, and returns nothing.
std::optional<SimOptions> parseSimOptions(std::span<const char* const> args, std::string& error);

}  // namespace fanbench::simulator
