#pragma once
// Text that came from outside (file names, table lines) made safe for where it goes:
// a terminal, an XML document, a JSON string.

#include <cstddef>
#include <string>
#include <string_view>

namespace fanbench::safetext {

// Valid UTF-8: every byte that does not belong to a well-formed sequence becomes U+FFFD.
std::string validUtf8(std::string_view bytes);

// A short, printable excerpt for a message: at most `limit` bytes of the input, with
// control characters, backslashes and bytes outside ASCII shown as \xNN, and "..." when
// cut, so no escape sequence reaches the terminal and no huge line fills it.
std::string excerpt(std::string_view bytes, std::size_t limit = 40);

// Character data or an attribute value of XML 1.0: markup characters escaped, and the
// characters XML cannot hold at all (controls other than tab, LF, CR) as U+FFFD.
std::string escapeXml(std::string_view text);

// A JSON string literal, quotes included.
std::string jsonString(std::string_view text);

}  // namespace fanbench::safetext
