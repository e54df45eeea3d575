#pragma once
// Dutyramp's command line: what the user asked for, or the usage error to show.

#include <optional>
#include <span>
#include <string>

#include "seriallink/port_choice.h"
#include "sweep/hold_sequencer.h"
#include "sweep/run_recording.h"
#include "sweep/start_test_sequencer.h"
#include "sweep/sweep_sequencer.h"

namespace fanbench::sweep {

struct DutyrampArguments {
    enum class Action { Sweep, Help, Version, ListPorts };
    Action action = Action::Sweep;
    // What the run measures: the sweep, how reliably the fan starts, or a hold.
    enum class Measure { Sweep, StartTest, Hold };
    Measure measure = Measure::Sweep;
    StartTestOptions startTest;
    HoldOptions hold;
    seriallink::PortChoice port;
    int waitSec = 0;
    SweepOptions options;
    std::string logPath;    // empty: no report log
    bool recorded = false;  // --fan: the run goes into the results store
    RunDescription record;
};

// Nothing on a usage error; `error` is then the text for standard error (lines ending
// in "\r\n", the last pointing to --help).
std::optional<DutyrampArguments> parseDutyrampArguments(std::span<const std::string> args,
                                                        std::string& error);

// The --help text.
std::string dutyrampHelp();

}  // namespace fanbench::sweep
