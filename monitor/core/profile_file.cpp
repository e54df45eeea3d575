/*
 * Reads and edits INI-style setting files without the system's profile functions. Both entry
 * points read the file within a size limit, decode it to UTF-8 and split it into lines that keep
 * their own endings. They then find the first matching section and key, ignoring case. Reading
 * turns the value into an integer. Writing edits one line or inserts new ones, then joins the
 * lines so every other byte stays as it was, encodes the text back and replaces the file.
 */
#include "monitor/core/profile_file.h"

#include "monitor/core/text_encoding.h"
#include "userfile/user_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

namespace fanbench::monitor {

namespace {

// A setting file is a few lines; anything much larger is not one.
constexpr std::size_t kSizeLimit = 4 << 20;

std::string_view trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// One line of the file, its ending kept apart so the file can be rebuilt byte for byte.
struct Line {
    std::string text;
    std::string ending;
};

struct Document {
    std::vector<Line> lines;
    std::string newline = "\n";  // what new lines get: the file's first ending, if any
};

Document parse(const std::string& content) {
    Document doc;
    std::string_view rest = content;
    bool endingSeen = false;
    while (!rest.empty()) {
        // A line ends in CR LF, LF or a lone CR (old Mac files).
        const std::size_t end = rest.find_first_of("\r\n");
        Line line;
        if (end == std::string_view::npos) {
            line.text = rest;
            rest = {};
        } else {
            // Example: "a\r\nb\rc" gives "a" ending in CR LF, "b" ending in a lone CR and "c" with
            // no ending; a CR as the last byte is a lone CR.
            const bool crlf = rest[end] == '\r' && end + 1 < rest.size() && rest[end + 1] == '\n';
            line.text = rest.substr(0, end);
            line.ending = crlf ? "\r\n" : std::string(1, rest[end]);
            rest.remove_prefix(end + line.ending.size());
            // New lines copy the first ending seen; a file with none, or no file, keeps "\n".
            if (!endingSeen) doc.newline = line.ending;
            endingSeen = true;
        }
        doc.lines.push_back(std::move(line));
    }
    return doc;
}

std::optional<std::string_view> sectionName(std::string_view line) {
    line = trim(line);
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    const std::size_t close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // Anything after "]" is ignored and the name is trimmed, so "[ Fan ] x" names "Fan".
    return trim(line.substr(1, close - 1));
}

// Where `key` of `section` is: the section's header line, its last content line and
// the key's line (npos where missing).
struct Location {
    std::size_t header = std::string::npos;
    std::size_t lastInSection = std::string::npos;
    std::size_t keyLine = std::string::npos;
};

Location locate(const Document& doc, std::string_view section, std::string_view key) {
    Location where;
    bool inSection = false;
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        const std::string_view text = doc.lines[i].text;
        if (const auto name = sectionName(text)) {
            // Once the section is found, the next header ends the search, so a later section of
            // the same name is never read.
            if (where.header != std::string::npos) break;  // the first matching section counts
            inSection = sameName(*name, section);
            if (inSection) where.header = where.lastInSection = i;
            continue;
        }
        // Lines above the first header belong to no section and never match.
        if (!inSection) continue;
        // Comment lines count as content here, so an inserted key goes after them but before the
        // blank lines that end the section.
        if (!trim(text).empty()) where.lastInSection = i;
        const std::string_view t = trim(text);
        if (t.empty() || t.front() == ';') continue;
        const std::size_t eq = t.find('=');
        if (eq != std::string_view::npos && sameName(trim(t.substr(0, eq)), key)) {
            where.keyLine = i;
            break;
        }
    }
    return where;
}

std::string valueOf(std::string_view line) {
    std::string_view v = trim(line.substr(line.find('=') + 1));
    // Matching quotes of either kind are stripped, so "12" in quotes gives 12; a value with two
    // different marks stays as it is.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        v = v.substr(1, v.size() - 2);
    }
    return std::string(v);
}

int leadingInteger(const std::string& value) {
    errno = 0;
    // strtol reads only the leading number: "42 rpm" gives 42 and "abc" gives 0. Results beyond
    // int are clamped to INT_MAX or INT_MIN.
    const long n = std::strtol(value.c_str(), nullptr, 10);
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}

}  // namespace

int readProfileInt(const std::string& path, const std::string& section, const std::string& key,
                   int fallback) {
    const userfile::ReadResult file = userfile::readRegular(path, kSizeLimit);
    // A missing, refused or undecodable file, an absent key and an empty value all give fallback;
    // a value that is not a number gives 0 instead.
    if (file.status != userfile::ReadResult::Status::Read) return fallback;
    const std::optional<DecodedText> text = decodeText(file.bytes);
    if (!text) return fallback;
    const Document doc = parse(text->utf8);
    const Location where = locate(doc, section, key);
    if (where.keyLine == std::string::npos) return fallback;
    const std::string value = valueOf(doc.lines[where.keyLine].text);
    if (value.empty()) return fallback;
    return leadingInteger(value);
}

Outcome writeProfileString(const std::string& path, const std::string& section,
                           const std::string& key, const std::string& value) {
    const userfile::ReadResult file = userfile::readRegular(path, kSizeLimit);
    // Only a regular file, or none, is ever written: a folder, a FIFO or a huge file of
    // that name is left as it is.
    if (file.status == userfile::ReadResult::Status::Refused)
        return Failure{"write", path, "it is not a regular file of a setting's size",
                       std::make_error_code(std::errc::not_supported)};
    DecodedText text;
    // Any status other than Read or Refused starts from empty text.
    if (file.status == userfile::ReadResult::Status::Read) {
        std::optional<DecodedText> decoded = decodeText(file.bytes);
        if (!decoded)  // an encoding we cannot write back: leave it alone
            return Failure{"write", path, "its text encoding cannot be written back",
                           std::make_error_code(std::errc::illegal_byte_sequence)};
        text = std::move(*decoded);
    }
    Document doc = parse(text.utf8);
    const Location where = locate(doc, section, key);

    if (where.keyLine != std::string::npos) {
        std::string& line = doc.lines[where.keyLine].text;
        // Everything up to the "=" stays, keeping the key's spelling and spacing: "Ignore = 1"
        // written with 0 becomes "Ignore =0".
        line = line.substr(0, line.find('=') + 1) + value;
    } else {
        // A last line with no ending gets one first, or the appended line would join it.
        if (!doc.lines.empty() && doc.lines.back().ending.empty())
            doc.lines.back().ending = doc.newline;
        Line keyLine{key + "=" + value, doc.newline};
        if (where.header != std::string::npos) {
            // The key goes after the section's last non-blank line, or right after its header when
            // the section is empty.
            doc.lines.insert(doc.lines.begin() + static_cast<long>(where.lastInSection) + 1,
                             keyLine);
        } else {
            // With no such section, a new header and the key go at the end of the file.
            doc.lines.push_back({"[" + section + "]", doc.newline});
            doc.lines.push_back(keyLine);
        }
    }

    std::string out;
    for (const Line& line : doc.lines) out += line.text + line.ending;
    text.utf8 = std::move(out);
    // Only the decoded text's utf8 was replaced before encodeText converts it back.
    return userfile::replaceContents(path, encodeText(text));
}

}  // namespace fanbench::monitor
