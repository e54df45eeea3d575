#pragma once
// GNU-style command lines for every program: options anywhere among the arguments,
// `--` ends them, `--name=value` and `--name value` alike, `-x` short forms; a negative
// number is an argument, not an option.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fanbench::cli {

struct Option {
    std::string_view name;  // the long name without "--"
    char shortName = 0;     // 0: none
    bool takesValue = false;
};

struct CommandLine {
    // In the order given; a repeated option appears as often as it was given.
    std::vector<std::pair<std::string, std::string>> options;
    std::vector<std::string> positional;

    bool has(std::string_view name) const;
    // The last value given for the option.
    std::optional<std::string> value(std::string_view name) const;
    // Every value given for the option, in order.
    std::vector<std::string> values(std::string_view name) const;
};

// Parses `args` (args[0] the program's name). On an unknown option or a missing value
// returns nothing and sets `error` to a sentence naming the argument, such as
// "unknown option '--upddown'; did you mean --updown?" or "option '--log' needs a value".
std::optional<CommandLine> parseCommandLine(std::span<const std::string> args,
                                            std::span<const Option> options, std::string& error);

// "PROGRAM: ERROR\nTry 'PROGRAM --help'.\n", the usage error's text for standard error.
std::string usageError(std::string_view program, std::string_view error);

// `text` with every line wider than `columns` characters broken at spaces; a broken line
// goes on under its own text: as far in as the line after it when that one is further in
// (an option's description), else under an option's description ("  --log FILE  text"),
// else under its first word.
std::string wrapHelp(std::string_view text, std::size_t columns = 80);

// Whole-text integer conversion: digits with an optional sign, nothing else.
std::optional<long long> parseInteger(std::string_view text);

}  // namespace fanbench::cli
