/*
 * Turns Rotalyx's command-line arguments into a MonitorArguments and builds its --help text. The
 * generic cli parser runs first, then this code adds its own two checks, and every error goes
 * through cli::usageError. The help text joins fixed usage lines with paragraphs wrapped to 80
 * columns that name the port mapping and where the setting file lives for this process.
 */
#include "monitor/core/monitor_arguments.h"

#include "cli/command_line.h"
#include "monitor/core/settings_location.h"
#include "seriallink/port_map.h"

namespace fanbench::monitor {

namespace {

// Only --log carries a value; -h and -V are the short forms of help and version, as the usage line
// shows.
const cli::Option kOptions[] = {{"log", 0, true}, {"trend"}, {"help", 'h'}, {"version", 'V'}};

// Breaks a paragraph into lines of at most 80 columns at blanks.
std::string wrapped(const std::string& paragraph) {
    std::string text, line;
    std::size_t start = 0;
    while (start < paragraph.size()) {
        std::size_t end = paragraph.find(' ', start);
        if (end == std::string::npos) end = paragraph.size();
        const std::string word = paragraph.substr(start, end - start);
        // A word joins the line only while line, blank and word fit in 80 columns: a 78-column
        // line and a 2-letter word make 81, so the line goes out first. A word longer than 80
        // still gets a line of its own, unbroken.
        if (!line.empty() && line.size() + 1 + word.size() > 80) {
            text += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    // The last line always ends in a newline; an empty paragraph gives just "\n".
    return text + line + "\n";
}

}  // namespace

std::optional<MonitorArguments> parseMonitorArguments(std::span<const std::string> args,
                                                      std::string& error) {
    const auto line = cli::parseCommandLine(args, kOptions, error);
    // Only the first problem is reported: a stray positional argument wins over an empty --log.
    if (line && !line->positional.empty())
        error = "unexpected argument '" + line->positional[0] +
                "': the port is chosen in the window (Connect)";
    else if (line && line->has("log") && line->value("log")->empty())
        error = "--log needs a file name";
    // Parser errors and the two checks above get the same usage wrapping.
    if (!line || !error.empty()) {
        error = cli::usageError("Rotalyx", error);
        return std::nullopt;
    }
    MonitorArguments a;
    // Help wins over version when both are given; the log path and trend flag are still filled in.
    if (line->has("help"))
        a.action = MonitorArguments::Action::Help;
    else if (line->has("version"))
        a.action = MonitorArguments::Action::Version;
    a.logPath = line->value("log").value_or("");
    a.trend = line->has("trend");
    return a;
}

std::string monitorHelp() {
    return cli::wrapHelp(
        "Usage: Rotalyx [--log FILE] [--trend] [-h|--help] [-V|--version]\n"
        "Live monitor of a PC fan on the fan tester: Connect to a COM port (9600 baud), watch\n"
        "fan type, duty and speed, Send a fan type and duty, and change the one Setting.\n"
        "\n"
        "  --log FILE  append one line per accepted report to FILE (tab-separated: local\n"
        "              time, COM number, fan type code, duty %, rpm, bytes 1 to 14 in hex);\n"
        "              the window's context menu starts and stops logging too\n"
        "  --trend     open the trend window (rpm and duty against time) at start\n"
        "\n" +
        wrapped("COM n opens " + seriallink::describePortNumbers() + ".") + "\n" +
        wrapped("The setting (IgnoreRotation in section [Setting]) is kept in " +
                std::string(kSettingsFileName) + ": " + settingsRule()) +
        "Here that is:\n  " + settingsPath().string() + "\n");
}

}  // namespace fanbench::monitor
