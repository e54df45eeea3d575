/*
 * Converts between UTF-8 and UTF-16 with the Windows calls, each in two passes: one to measure the
 * result and one to fill it. It also turns a system error number into readable text.
 */
#include "wintext/wide_text.h"

#include <windows.h>

namespace fanbench::wintext {

std::wstring widen(std::string_view utf8) {
    // An empty input returns at once, since the conversion call treats a zero length as an error.
    if (utf8.empty()) return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

std::string systemErrorText(unsigned long error) {
    wchar_t text[512] = {};
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, text, static_cast<DWORD>(std::size(text)), nullptr);
    // FormatMessageW returns 0 on failure, which gives empty text here.
    std::string s = narrow(std::wstring_view(text, n));
    // Strips trailing line breaks, spaces and full stops: "Access is denied.\r\n" becomes "Access
    // is denied". Text that ends up empty gives "error " and the number.
    while (!s.empty() &&
           (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '.'))
        s.pop_back();
    return s.empty() ? "error " + std::to_string(error) : s;
}

}  // namespace fanbench::wintext
