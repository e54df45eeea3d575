#pragma once
// The port a user names on a command line: a COM number as they write it ("3", "COM3",
// "com3"), or, where the platform has device paths, the device itself ("/dev/ttyUSB0").

#include <optional>
#include <string>
#include <string_view>

namespace fanbench::seriallink {

struct PortChoice {
    int number = 0;          // the COM number; 0 when a device path was given
    std::string devicePath;  // the device given directly; empty for a COM number

    // How messages name the port: "COM3", or the path as given.
    std::string name() const;
};

// Nothing for anything else (0, a negative number, other text); `error` then says what
// was given and what ComPort takes.
std::optional<PortChoice> parsePortChoice(std::string_view text, std::string& error);

// What a port argument may be here, for messages: "a COM number from 1 (3 or COM3) ...".
std::string portChoiceForms();

// Whether `text` names a device directly on this platform.
bool isDevicePath(std::string_view text);

}  // namespace fanbench::seriallink
