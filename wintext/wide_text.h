#pragma once
// UTF-8 (the programs' texts, arguments and file names) to and from UTF-16 (the W
// functions of Windows).

#include <string>
#include <string_view>

namespace fanbench::wintext {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

}  // namespace fanbench::wintext
