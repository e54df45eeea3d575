#include "cli/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <charconv>
#include <mutex>

namespace fanbench::cli {

namespace {

// getopt_long keeps its position in globals.
std::mutex gGetoptLock;

// getopt_long takes an unambiguous prefix for a long name ("--up" for "--updown"); here
// a long option must be spelt whole: a typo must not pick an option by chance.
const Option* findLong(std::string_view name, std::span<const Option> options) {
    for (const Option& o : options)
        if (o.name == name) return &o;
    return nullptr;
}

const Option* findShort(char name, std::span<const Option> options) {
    for (const Option& o : options)
        if (o.shortName != 0 && o.shortName == name) return &o;
    return nullptr;
}

// The first argument before "--" that looks like a long option but names none exactly.
std::optional<std::string> inexactLongName(std::span<const std::string> args,
                                           std::span<const Option> options) {
    for (std::size_t i = 1; i < args.size() && args[i] != "--"; ++i) {
        const std::string& arg = args[i];
        if (arg.size() > 2 && arg.starts_with("--")) {
            const std::string_view name = std::string_view(arg).substr(2, arg.find('=') - 2);
            const Option* o = findLong(name, options);
            if (o == nullptr) return arg;
            if (o->takesValue && arg.find('=') == std::string::npos) ++i;  // its value
        } else if (arg.size() == 2 && arg[0] == '-') {
            if (const Option* o = findShort(arg[1], options); o != nullptr && o->takesValue) ++i;
        }
    }
    return std::nullopt;
}

// Edits (a letter added, dropped, changed, or two swapped) between two names.
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// "; did you mean --updown?" for a misspelt long option close to one name.
std::string suggestionFor(std::string_view written, std::span<const Option> options) {
    const std::string_view name = written.substr(2, written.find('=') - 2);
    const Option* best = nullptr;
    std::size_t bestDistance = 3;  // two edits at most, and fewer than half the name
    for (const Option& o : options) {
        const std::size_t distance = editDistance(name, o.name);
        if (distance < bestDistance && distance * 2 < o.name.size()) {
            best = &o;
            bestDistance = distance;
        }
    }
    return best ? "; did you mean --" + std::string(best->name) + "?" : std::string();
}

}  // namespace

bool CommandLine::has(std::string_view name) const {
    return std::any_of(options.begin(), options.end(),
                       [&](const auto& o) { return o.first == name; });
}

std::optional<std::string> CommandLine::value(std::string_view name) const {
    std::optional<std::string> last;
    for (const auto& o : options)
        if (o.first == name) last = o.second;
    return last;
}

std::vector<std::string> CommandLine::values(std::string_view name) const {
    std::vector<std::string> all;
    for (const auto& o : options)
        if (o.first == name) all.push_back(o.second);
    return all;
}

std::optional<CommandLine> parseCommandLine(std::span<const std::string> args,
                                            std::span<const Option> options, std::string& error) {
    if (const auto inexact = inexactLongName(args, options)) {
        error = "unknown option '" + *inexact + "'" + suggestionFor(*inexact, options);
        return std::nullopt;
    }

    std::vector<std::string> names;  // long options' names, NUL-terminated for getopt
    std::vector<option> table;
    std::string shortSpec = ":";  // ':' first: a missing value is reported as ':'
    names.reserve(options.size());
    for (std::size_t i = 0; i < options.size(); ++i) {
        names.emplace_back(options[i].name);
        table.push_back(option{names.back().c_str(),
                               options[i].takesValue ? required_argument : no_argument, nullptr,
                               static_cast<int>(256 + i)});
        if (options[i].shortName != 0) {
            shortSpec += options[i].shortName;
            if (options[i].takesValue) shortSpec += ':';
        }
    }
    table.push_back(option{nullptr, 0, nullptr, 0});

    // A negative number is an argument, not a cluster of digit options: getopt sees a
    // stand-in, and the argument gets its text back among the positional ones.
    std::vector<std::string> copies(args.begin(), args.end());
    std::vector<std::pair<std::string, std::string>> negatives;
    for (std::size_t i = 1; i < copies.size() && copies[i] != "--"; ++i) {
        if (copies[i].size() > 1 && copies[i][0] == '-' && parseInteger(copies[i])) {
            negatives.emplace_back("\x1f" + std::to_string(i), copies[i]);
            copies[i] = negatives.back().first;
        }
    }
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(copies.size());

    CommandLine out;
    const std::lock_guard lock(gGetoptLock);
    optind = 0;  // a full restart, in glibc and in mingw-w64 alike
    opterr = 0;
    for (;;) {
        const int previous = optind == 0 ? 1 : optind;
        const int c = getopt_long(argc, argv.data(), shortSpec.c_str(), table.data(), nullptr);
        if (c == -1) break;
        // The argument getopt stopped at: the one before optind, or at optind while it
        // walks a cluster of short options.
        const std::string offending =
            optind > previous && optind - 1 < argc ? argv[optind - 1] : argv[previous];
        if (c == '?') {
            error = optopt != 0 && optopt < 256
                        ? "unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'"
                        : "unknown option '" + offending + "'";
            return std::nullopt;
        }
        if (c == ':') {
            const std::string name =
                optopt != 0 && optopt < 256
                    ? "-" + std::string(1, static_cast<char>(optopt))
                    : (optopt >= 256 ? "--" + std::string(options[optopt - 256].name) : offending);
            error = "option '" + name + "' needs a value";
            return std::nullopt;
        }
        const Option* found = c >= 256 ? &options[static_cast<std::size_t>(c - 256)]
                                       : findShort(static_cast<char>(c), options);
        if (found == nullptr) {
            error = "unknown option '" + offending + "'";
            return std::nullopt;
        }
        out.options.emplace_back(std::string(found->name),
                                 found->takesValue && optarg != nullptr ? optarg : "");
    }
    for (int i = optind; i < argc; ++i) out.positional.emplace_back(argv[i]);
    for (auto& [standIn, text] : negatives) {
        for (auto& option : out.options)
            if (option.second == standIn) option.second = text;
        for (std::string& p : out.positional)
            if (p == standIn) p = text;
    }
    return out;
}

namespace {

// Characters, not bytes: a UTF-8 sequence is one column.
std::size_t columnsOf(std::string_view text) {
    std::size_t n = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// Where a broken line's continuation starts: after an option column's two or more spaces,
// else after the line's indentation.
std::size_t hangOf(std::string_view line) {
    const std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string_view::npos) return 0;
    const std::size_t gap = line.find("  ", indent);
    if (gap != std::string_view::npos && gap < 40) {
        const std::size_t text = line.find_first_not_of(' ', gap);
        if (text != std::string_view::npos) return text;
    }
    return indent;
}

}  // namespace

std::string wrapHelp(std::string_view text, std::size_t columns) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    const auto indentOf = [](const std::string& line) {
        return std::min(line.find_first_not_of(' '), line.size());
    };
    std::string out;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        std::string line = lines[l];
        const std::string* next = l + 1 < lines.size() ? &lines[l + 1] : nullptr;
        // A line the text goes on under already (an option's next line) sets the hang.
        const std::size_t indent = indentOf(line);
        const bool continued = next != nullptr && !next->empty() && indentOf(*next) > indent &&
                               indentOf(*next) < line.size();
        const std::size_t hang = continued ? indentOf(*next) : hangOf(line);
        // The next line goes on with this one's text: it stands under the hang, and is
        // not an option of its own.
        const bool carries = next != nullptr && !next->empty() && indentOf(*next) == hang &&
                             hang < next->size() && (*next)[hang] != '-';
        while (columnsOf(line) > columns) {
            // The last space that keeps the piece within `columns`, past the hang.
            std::size_t cut = std::string::npos, seen = 0;
            for (std::size_t i = 0; i < line.size() && seen <= columns; ++i) {
                if (line[i] == ' ' && i > hang) cut = i;
                if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++seen;
            }
            if (cut == std::string::npos) break;  // one word wider than the line
            out += line.substr(0, cut) + "\n";
            const std::size_t restAt = line.find_first_not_of(' ', cut);
            const std::string rest = restAt == std::string::npos ? "" : line.substr(restAt);
            // The words left over go on in the paragraph's next line, when it goes on.
            if (carries) {
                lines[l + 1] = std::string(hang, ' ') + rest + " " + next->substr(hang);
                line.clear();
                break;
            }
            line = std::string(hang, ' ') + rest;
        }
        if (!line.empty() || lines[l].empty()) out += line + "\n";
    }
    return out;
}

std::string usageError(std::string_view program, std::string_view error) {
    std::string text;
    text.append(program).append(": ").append(error).append("\n");
    text.append("Try '").append(program).append(" --help'.\n");
    return text;
}

std::optional<long long> parseInteger(std::string_view text) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    if (begin != end && *begin == '+') ++begin;
    long long value = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    if (begin == end || ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace fanbench::cli
