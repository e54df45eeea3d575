/*
 * Tests the GNU-style command-line parser, the help-text wrapper and the whole-text integer
 * conversion against fixed expectations. Each parser case gives the arguments, the expected result
 * written through `describe`, and the expected error sentence. A case with an empty error must
 * parse, and any other case must be refused with that exact sentence. The wrapping tests pass
 * small widths so that a short text shows each breaking rule.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

namespace fanbench::cli {
namespace {

// Five options: `--log` and `-o/--output` take values, `-h` is the only short flag, and `--updown`
// and `--json` are long-only flags.
const Option kOptions[] = {
    {"updown"}, {"log", 0, true}, {"help", 'h'}, {"output", 'o', true}, {"json"},
};

struct Case {
    std::vector<std::string> args;
    // For example "log=f;updown=;|23 2 ": a flag has an empty value, and every positional argument
    // is followed by one space, so no positionals gives a bare "|".
    std::string parsed;  // "name=value;..." then "|" and the positional arguments
    std::string error;   // empty when it parses
};

// Renders a parse result in the form that `Case::parsed` expects, options in the order they were
// parsed.
std::string describe(const CommandLine& c) {
    std::string text;
    for (const auto& [name, value] : c.options) text += name + "=" + value + ";";
    text += "|";
    for (const std::string& p : c.positional) text += p + " ";
    return text;
}

// The cases cover options placed after positionals, `--`, attached short values, a value that
// looks like an option, a lone "-", negative numbers, and the refused forms (a near miss, a
// prefix, a missing value, a value on a flag).
TEST(CommandLine, ParsesGnuStyleAndNamesTheArgumentItRefuses) {
    const Case cases[] = {
        {{"p", "23", "2"}, "|23 2 ", ""},
        {{"p", "23", "2", "--log", "f", "--updown"}, "log=f;updown=;|23 2 ", ""},
        {{"p", "--log=f", "23", "-o", "x.svg", "2"}, "log=f;output=x.svg;|23 2 ", ""},
        {{"p", "-ox.svg", "--", "--json", "-h"}, "output=x.svg;|--json -h ", ""},
        {{"p", "-h"}, "help=;|", ""},
        {{"p", "--log", "--json"}, "log=--json;|", ""},  // a value may look like an option
        {{"p", "-"}, "|- ", ""},                         // standard input, not an option
        {{"p", "--upddown", "23", "2"}, "", "unknown option '--upddown'; did you mean --updown?"},
        {{"p", "--up", "23", "2"}, "", "unknown option '--up'"},  // no prefixes
        {{"p", "23", "2", "--log"}, "", "option '--log' needs a value"},
        {{"p", "23", "-o"}, "", "option '-o' needs a value"},
        {{"p", "-x"}, "", "unknown option '-x'"},
        {{"p", "-1", "--json", "-20"}, "json=;|-1 -20 ", ""},  // numbers, not options
        {{"p", "--log", "-5"}, "log=-5;|", ""},
        {{"p", "--json=yes"}, "", "unknown option '--json=yes'"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto parsed = parseCommandLine(c.args, kOptions, error);
        // Labels a failing case with its last argument, since the program name "p" comes first in
        // every case.
        SCOPED_TRACE(c.args.back());
        if (c.error.empty()) {
            // The parser's error is streamed so that an unexpected refusal shows its reason, and
            // ASSERT stops before `*parsed` could dereference an empty result.
            ASSERT_TRUE(parsed) << error;
            EXPECT_EQ(describe(*parsed), c.parsed);
        } else {
            EXPECT_FALSE(parsed);
            EXPECT_EQ(error, c.error);
        }
    }
}

// `value` yields the last of the repeated `--log` values ("b"), `values` yields both in order, and
// `has` is false for an option that was never given.
TEST(CommandLine, KeepsRepeatedOptionsInOrder) {
    std::string error;
    const std::vector<std::string> args{"p", "--log", "a", "--log", "b"};
    const auto parsed = parseCommandLine(args, kOptions, error);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->value("log"), "b");
    EXPECT_EQ(parsed->values("log"), (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(parsed->has("json"));
}

// Help texts fit 80 columns: a long line is broken at spaces and goes on under its own
// text; what fits, a blank line and a word wider than the line are left as they are.
TEST(WrapHelp, BreaksLongLinesUnderTheirText) {
    // The first line is about 90 characters wide at a width of 40, so its breaks go to column 11,
    // where the line after it starts, and not to column 2, where it starts itself.
    const std::string option =
        "  --settle wait at each step until the fan has settled: the step's reports of the "
        "commanded duty\n"
        "           are fitted\n";
    EXPECT_EQ(wrapHelp(option, 40),
              "  --settle wait at each step until the\n"
              "           fan has settled: the step's\n"
              "           reports of the commanded duty\n"
              "           are fitted\n");
    // This line has no indented next line, so the break goes under the description at column 14,
    // after "--log FILE" and its two spaces.
    EXPECT_EQ(wrapHelp("  --log FILE  append every report to FILE\n", 30),
              "  --log FILE  append every\n"
              "              report to FILE\n");
    // Plain text wraps to column 0, under its first word, and the blank line passes through
    // unchanged.
    EXPECT_EQ(wrapHelp("Usage: x\n\nplain text that is far too long for its line\n", 20),
              "Usage: x\n\nplain text that is\nfar too long for its\nline\n");
    // The path has no space to break at, so it stays wider than 10 columns.
    EXPECT_EQ(wrapHelp("  /a/very/long/path/that/cannot/break\n", 10),
              "  /a/very/long/path/that/cannot/break\n");
    // "ファン ファン" is 7 characters but 19 bytes, so a width counted in bytes would break after the
    // first word.
    EXPECT_EQ(wrapHelp("ファン ファン ファン\n", 7), "ファン ファン\nファン\n")
        << "characters, not bytes";
    // A line of exactly 80 characters fits the default width and is left alone.
    for (const std::string& line : {std::string(80, 'x')})
        EXPECT_EQ(wrapHelp(line + "\n"), line + "\n");
}

// Empty text, a fraction, trailing or leading characters, a value beyond long long and a lone sign
// are all refused.
TEST(CommandLine, IntegersAreWholeTexts) {
    EXPECT_EQ(parseInteger("23"), 23);
    EXPECT_EQ(parseInteger("+7"), 7);
    EXPECT_EQ(parseInteger("-4"), -4);
    for (const char* bad : {"", "2.5", "3x", " 3", "COM3", "99999999999999999999", "+", "-"})
        EXPECT_FALSE(parseInteger(bad)) << bad;
}

}  // namespace
}  // namespace fanbench::cli
