/*
 * Converts between a file's bytes and UTF-8 text. decodeText reads the byte-order mark, strips it,
 * turns UTF-16 into UTF-8 and records the encoding in DecodedText. encodeText puts the same mark
 * back and converts back, so for the input it accepts, a decode followed by an encode returns the
 * same bytes. Bytes without a mark are taken as UTF-8 unchecked.
 */
#include "monitor/core/text_encoding.h"

#include <cstdint>
#include <string_view>

namespace fanbench::monitor {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
constexpr std::string_view kUtf32LeBom{"\xFF\xFE\x00\x00", 4};

// UTF-8 uses 1 to 4 bytes chosen by the code point's range; for example, U+00E9 becomes 0xC3 0xA9.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Returns nothing for an odd byte count, a high surrogate without a low one after it, or a lone
// low surrogate.
std::optional<std::string> utf16ToUtf8(std::string_view bytes, bool littleEndian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    auto unit = [&](std::size_t i) {
        const auto a = static_cast<std::uint8_t>(bytes[i]);
        const auto b = static_cast<std::uint8_t>(bytes[i + 1]);
        return static_cast<std::uint32_t>(littleEndian ? (a | b << 8) : (a << 8 | b));
    };
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        std::uint32_t cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // Both bytes of the low unit, at i+2 and i+3, must lie inside the input.
            if (i + 3 >= bytes.size()) return std::nullopt;
            const std::uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return std::nullopt;
        }
        appendUtf8(out, cp);
    }
    return out;
}

// Our own UTF-8 (from utf16ToUtf8 or an edit of it) back to UTF-16.
std::string utf8ToUtf16(std::string_view text, bool littleEndian) {
    std::string out;
    auto put = [&](std::uint32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += littleEndian ? lo : hi;
        out += littleEndian ? hi : lo;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        // The lead byte alone sets the length: below 0x80 one byte, below 0xE0 two, below 0xF0
        // three, else four. The mask then keeps its payload bits (0x1F, 0x0F or 0x07).
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        std::uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            cp = cp << 6 | (static_cast<std::uint8_t>(text[i + k]) & 0x3F);
        i += static_cast<std::size_t>(extra) + 1;
        // Code points above 0xFFFF are split back into a surrogate pair, the reverse of
        // utf16ToUtf8.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            put(0xD800 + (cp >> 10));
            put(0xDC00 + (cp & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

}  // namespace

std::optional<DecodedText> decodeText(const std::string& bytes) {
    const std::string_view b = bytes;
    // The UTF-32 LE mark begins with the UTF-16 LE one, so it is tested first or the file would be
    // read as UTF-16.
    if (b.substr(0, kUtf32LeBom.size()) == kUtf32LeBom) return std::nullopt;
    if (b.substr(0, kUtf8Bom.size()) == kUtf8Bom)
        return DecodedText{TextEncoding::Utf8WithBom, std::string(b.substr(kUtf8Bom.size()))};
    for (const bool little : {true, false}) {
        if (b.substr(0, 2) != (little ? kUtf16LeBom : kUtf16BeBom)) continue;
        std::optional<std::string> utf8 = utf16ToUtf8(b.substr(2), little);
        if (!utf8) return std::nullopt;
        return DecodedText{little ? TextEncoding::Utf16Le : TextEncoding::Utf16Be,
                           std::move(*utf8)};
    }
    return DecodedText{TextEncoding::Utf8, bytes};
}

std::string encodeText(const DecodedText& text) {
    switch (text.encoding) {
        case TextEncoding::Utf8:
            return text.utf8;
        case TextEncoding::Utf8WithBom:
            return std::string(kUtf8Bom) + text.utf8;
        case TextEncoding::Utf16Le:
            return std::string(kUtf16LeBom) + utf8ToUtf16(text.utf8, true);
        case TextEncoding::Utf16Be:
            return std::string(kUtf16BeBom) + utf8ToUtf16(text.utf8, false);
    }
    // Reached only for a value outside the enumerators; it falls back to the plain UTF-8 text.
    return text.utf8;
}

}  // namespace fanbench::monitor
