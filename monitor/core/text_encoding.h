#pragma once
// The encodings a Windows profile (INI) file comes in, told by its byte-order mark:
// UTF-8 with or without one, UTF-16 little- or big-endian. Decoding gives UTF-8 to
// work on; encoding gives back the file's own encoding, byte for byte where unchanged.

#include <optional>
#include <string>

namespace fanbench::monitor {

enum class TextEncoding { Utf8, Utf8WithBom, Utf16Le, Utf16Be };

struct DecodedText {
    TextEncoding encoding = TextEncoding::Utf8;
    std::string utf8;  // without the byte-order mark
};

// Nothing for what cannot be written back as it came: UTF-32, or UTF-16 that is cut or
// has an unpaired surrogate. Bytes without a mark pass through as they are.
std::optional<DecodedText> decodeText(const std::string& bytes);

std::string encodeText(const DecodedText& text);

}  // namespace fanbench::monitor
