/*
 * A port argument is tried first as a device path, then as a number of at least 1, with an
 * optional com prefix in any letter case.
 */
#include "seriallink/port_choice.h"

#include <charconv>

namespace fanbench::seriallink {

namespace {

std::optional<int> positiveNumber(std::string_view text) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || value < 1)
        return std::nullopt;
    return value;
}

bool startsWithCom(std::string_view text) {
    if (text.size() < 3) return false;
    for (std::size_t i = 0; i < 3; ++i)
        if ((text[i] | 0x20) != "com"[i]) return false;
    return true;
}

}  // namespace

std::string PortChoice::name() const {
    return devicePath.empty() ? "COM" + std::to_string(number) : devicePath;
}

std::optional<PortChoice> parsePortChoice(std::string_view text, std::string& error) {
    if (isDevicePath(text)) return PortChoice{0, std::string(text)};
    // "COM3" leaves "3", giving 3; "COM" alone or "COM0" fails.
    if (const auto n = positiveNumber(startsWithCom(text) ? text.substr(3) : text))
        return PortChoice{*n, {}};
    error = "ComPort takes " + portChoiceForms() + ", not '" + std::string(text) + "'";
    return std::nullopt;
}

}  // namespace fanbench::seriallink
