/*
 * Every function here except excerpt walks its input by the length sequenceLength gives for the
 * next well-formed UTF-8 sequence, where 0 means the byte starts none. On that walk they build
 * text for a terminal, a name check, XML and JSON. excerpt works byte by byte.
 */
#include "safetext/safe_text.h"

#include <cstdint>
#include <cstdio>

namespace fanbench::safetext {

namespace {
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of `s`, 0 when there is none.
std::size_t sequenceLength(std::string_view s) {
    // Bytes are read unsigned so that the range tests below compare values from 0x80 to 0xFF
    // correctly.
    const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    const std::uint8_t c = b(0);
    if (c < 0x80) return 1;
    std::size_t n = 0;
    // Narrowing the second byte rejects overlong forms (E0 below A0, F0 below 90), surrogates
    // after ED, and code points past U+10FFFF after F4. Bytes 0x80 to 0xC1 and F5 and up never
    // start a sequence. For example, E0 80 80 gives 0.
    std::uint8_t lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the input also gives 0.
    if (s.size() < n || b(1) < lo || b(1) > hi) return 0;
    for (std::size_t i = 2; i < n; ++i) {
        if (b(i) < 0x80 || b(i) > 0xBF) return 0;
    }
    return n;
}
}  // namespace

std::string validUtf8(std::string_view bytes) {
    std::string out;
    while (!bytes.empty()) {
        const std::size_t n = sequenceLength(bytes);
        if (n == 0) {
            out += kReplacement;
            // Only one byte is replaced, so a valid sequence starting at the next byte is kept.
            bytes.remove_prefix(1);
        } else {
            out += bytes.substr(0, n);
            bytes.remove_prefix(n);
        }
    }
    return out;
}

std::string excerpt(std::string_view bytes, std::size_t limit) {
    std::string out;
    // The limit counts input bytes; each escaped byte takes four output characters.
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        const auto c = static_cast<std::uint8_t>(bytes[i]);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    if (bytes.size() > limit) out += "...";
    return out;
}

namespace {

// The code point of a well-formed sequence of `n` bytes.
std::uint32_t codePoint(std::string_view sequence) {
    const auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(sequence[i]); };
    switch (sequence.size()) {
        case 1:
            return b(0);
        case 2:
            return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
        case 3:
            return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
        default:
            return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) |
                   (b(3) & 0x3Fu);
    }
}

bool isControl(std::uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

std::string hexOf(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<std::uint8_t>(c));
        out += hex;
    }
    return out;
}

}  // namespace

std::string printable(std::string_view bytes) {
    std::string out;
    while (!bytes.empty()) {
        const std::size_t n = sequenceLength(bytes);
        // A byte that starts no sequence is taken alone, so the walk always advances.
        const std::string_view sequence = bytes.substr(0, n == 0 ? 1 : n);
        // A control code point is shown as all of its bytes, so U+0085 becomes \xC2\x85.
        out += n == 0 || isControl(codePoint(sequence)) ? hexOf(sequence) : std::string(sequence);
        bytes.remove_prefix(sequence.size());
    }
    return out;
}

std::optional<std::string> nameProblem(std::string_view text) {
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t n = sequenceLength(rest);
        // Only the first problem found is reported.
        if (n == 0) return "holds a byte that is not UTF-8 (" + hexOf(rest.substr(0, 1)) + ")";
        if (isControl(codePoint(rest.substr(0, n))))
            return "holds a control character (" + hexOf(rest.substr(0, n)) +
                   "): a tab, a line break or an escape would break the listings";
        rest.remove_prefix(n);
    }
    return std::nullopt;
}

std::string escapeXml(std::string_view text) {
    std::string out;
    // Running validUtf8 first means every byte from 0x80 up belongs to a valid sequence and falls
    // to the default branch unchanged.
    for (char c : validUtf8(text)) {
        const auto u = static_cast<std::uint8_t>(c);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                if ((u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F) {
                    out += kReplacement;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (char c : validUtf8(text)) {
        const auto u = static_cast<std::uint8_t>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

}  // namespace fanbench::safetext
