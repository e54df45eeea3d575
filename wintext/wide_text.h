#pragma once
// UTF-8 (the programs' texts, arguments and file names) to and from UTF-16 (the W
// functions of Windows).

#include <string>
#include <string_view>

namespace fanbench::wintext {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's text for a Win32 error code (GetLastError), in UTF-8, without the
// trailing period and line break; "error N" when the system has none.
std::string systemErrorText(unsigned long error);

}  // namespace fanbench::wintext
