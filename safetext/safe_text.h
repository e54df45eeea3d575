#pragma once
// Text that came from outside (file names, table lines) made safe for where it goes:
// a terminal, an XML document, a JSON string.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fanbench::safetext {

// Valid UTF-8: every byte that does not belong to a well-formed sequence becomes U+FFFD.
std::string validUtf8(std::string_view bytes);

// A short, printable excerpt for a message: at most `limit` bytes of the input, with
// control characters, backslashes and bytes outside ASCII shown as \xNN, and "..." when
// cut, so no escape sequence reaches the terminal and no huge line fills it.
std::string excerpt(std::string_view bytes, std::size_t limit = 40);

// A name as written (a fan's id, a file's name), for a terminal or a tab-separated line:
// valid UTF-8 kept whole; control characters (C0, DEL, C1) and bytes that belong to no
// UTF-8 sequence shown as \xNN, so none moves the cursor, forges a line or a column.
std::string printable(std::string_view bytes);

// Why `text` cannot be a name (a fan id, a model, a note): a control character or a byte
// that is not UTF-8; nothing when it can.
std::optional<std::string> nameProblem(std::string_view text);

// Character data or an attribute value of XML 1.0: markup characters escaped, and the
// characters XML cannot hold at all (controls other than tab, LF, CR) as U+FFFD.
std::string escapeXml(std::string_view text);

// A JSON string literal, quotes included.
std::string jsonString(std::string_view text);

}  // namespace fanbench::safetext
