#pragma once
// UTF-8 (the core's texts) to and from UTF-16 (the W functions).

#include <string>
#include <string_view>

namespace fanbench::monitor::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace fanbench::monitor::win32
