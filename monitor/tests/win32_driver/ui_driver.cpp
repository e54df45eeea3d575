// A small Win32 UI driver for the monitor's end-to-end tests under wine: it runs in the
// same prefix as Rotalyx.exe, reads one command a line on standard input and answers
// each with one line "ok <text>" or "err <text>" (UTF-8) on standard output.
//
// Windows are named by role: "main" (has the Connect button), "port" (the port list),
// "setting" (the check box), "save" (the system's save dialog), "trend" (the trend
// window), "box" (any other dialog: a message box).
//
//   wait ROLE | gone ROLE           until it is there / gone (10 s)
//   caption ROLE                    its title
//   rect ROLE                       its outer rectangle on the screen: x y width height
//   text ROLE ID                    a control's text; "boxtext" is the message's text
//   click ROLE ID                   a button's click, as the dialog receives it
//   select ROLE ID INDEX            a list's selection, with its change notification
//   cursel|count ROLE ID            a list's selection / number of items
//   item ROLE ID INDEX              a list item's text
//   checked ROLE ID | check ROLE ID 0|1
//   enabled ROLE ID
//   focus ROLE ID                   moves the dialog's focus to the control
//   key ROLE ID enter|escape        a key-down for the control, through its message loop
//   close ROLE                      the close box
//   menu ROLE                       opens its context menu (a right click's message) and
//                                   waits until it shows
//   choose N                        chooses the open menu's N-th item (from 0; separators
//                                   not counted) with the keyboard, as a user can; a menu
//                                   belongs to its process, so its items are not read
//                                   from here
//   dismiss                         closes the open menu with Escape
//   settext ROLE ID TEXT...         a control's text (the save dialog's file name)
//   resize ROLE WIDTH HEIGHT        the window's outer size
//   redpixels ROLE ID               how many pixels of the control, as the screen shows
//                                   it, are a strong red (an alarm's text)
//   quit

#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "wintext/wide_text.h"

namespace {

// The control's pixels as the screen shows them, counted where red stands out.
int redPixels(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    const int width = r.right - r.left, height = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    int red = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const COLORREF c = GetPixel(memory, x, y);
            if (GetRValue(c) >= 150 && GetGValue(c) <= 90 && GetBValue(c) <= 90) ++red;
        }
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return red;
}

}  // namespace

namespace {

using fanbench::wintext::narrow;
using fanbench::wintext::widen;

std::wstring windowText(HWND hwnd) {
    wchar_t buffer[1024] = {};
    SendMessageTimeoutW(hwnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_BLOCK, 5000,
                        nullptr);
    return buffer;
}

bool isDialog(HWND hwnd) {
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    return std::wstring(cls) == L"#32770" && IsWindowVisible(hwnd);
}

std::wstring className(HWND hwnd) {
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    return cls;
}

std::string roleOf(HWND hwnd) {
    if (className(hwnd) == L"RotalyxTrend") return "trend";
    if (GetDlgItem(hwnd, 1007) != nullptr) return "main";
    // The file name box of the save dialog: cmb13 (Explorer style) or edt1.
    if (GetDlgItem(hwnd, 0x47C) != nullptr || GetDlgItem(hwnd, 0x480) != nullptr) return "save";
    if (GetDlgItem(hwnd, 1008) != nullptr) return "port";
    if (GetDlgItem(hwnd, 1011) != nullptr) return "setting";
    return "box";
}

struct Search {
    std::string role;
    HWND found = nullptr;
};

BOOL CALLBACK visit(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<Search*>(lParam);
    const bool candidate =
        isDialog(hwnd) || (className(hwnd) == L"RotalyxTrend" && IsWindowVisible(hwnd));
    if (candidate && roleOf(hwnd) == search->role) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND find(const std::string& role) {
    Search search{role};
    EnumWindows(visit, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND waitFor(const std::string& role, bool present) {
    for (int i = 0; i < 200; ++i) {
        HWND hwnd = find(role);
        if ((hwnd != nullptr) == present) return hwnd;
        Sleep(50);
    }
    return present ? nullptr : find(role);
}

BOOL CALLBACK collectStatic(HWND hwnd, LPARAM lParam) {
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    if (std::wstring(cls) == L"Static") {
        const std::wstring text = windowText(hwnd);
        auto* longest = reinterpret_cast<std::wstring*>(lParam);
        if (text.size() > longest->size()) *longest = text;
    }
    return TRUE;
}

void answer(bool ok, const std::string& text) {
    const std::string line =
        std::string(ok ? "ok" : "err") + (text.empty() ? "" : " ") + text + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
}

bool readLine(std::string& line) {
    line.clear();
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    char c = 0;
    DWORD got = 0;
    while (ReadFile(in, &c, 1, &got, nullptr) && got == 1) {
        if (c == '\n') return true;
        if (c != '\r') line += c;
    }
    return !line.empty();
}

// The open popup menu's window, waited for up to 10 s.
HWND popupMenu() {
    for (int i = 0; i < 200; ++i) {
        HWND popup = FindWindowW(L"#32768", nullptr);
        if (popup != nullptr && IsWindowVisible(popup)) return popup;
        Sleep(50);
    }
    return nullptr;
}

void key(HWND window, WPARAM vk) {
    PostMessageW(window, WM_KEYDOWN, vk, 1);
    PostMessageW(window, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001));
}

void run(const std::string& line) {
    std::istringstream words(line);
    std::string command, role;
    int id = 0;
    words >> command >> role;
    if (command == "dismiss") {
        HWND popup = popupMenu();
        if (popup == nullptr) return answer(false, "no menu open");
        key(popup, VK_ESCAPE);
        for (int i = 0; i < 100 && IsWindowVisible(popup); ++i) Sleep(50);
        return answer(!IsWindowVisible(popup), "");
    }
    if (command == "choose") {
        HWND popup = popupMenu();
        if (popup == nullptr) return answer(false, "no menu open");
        for (int i = 0; i <= std::stoi(role); ++i) key(popup, VK_DOWN);
        key(popup, VK_RETURN);
        for (int i = 0; i < 100 && IsWindowVisible(popup); ++i) Sleep(50);
        return answer(!IsWindowVisible(popup), "");
    }
    if (command == "wait" || command == "gone") {
        HWND hwnd = waitFor(role, command == "wait");
        return answer((hwnd != nullptr) == (command == "wait"), "");
    }
    HWND dialog = waitFor(role, true);
    if (dialog == nullptr) return answer(false, "no " + role + " window");
    if (command == "caption") return answer(true, narrow(windowText(dialog)));
    if (command == "rect") {
        RECT outer{};
        GetWindowRect(dialog, &outer);
        return answer(true, std::to_string(outer.left) + " " + std::to_string(outer.top) + " " +
                                std::to_string(outer.right - outer.left) + " " +
                                std::to_string(outer.bottom - outer.top));
    }
    if (command == "boxtext") {
        std::wstring longest;
        EnumChildWindows(dialog, collectStatic, reinterpret_cast<LPARAM>(&longest));
        return answer(true, narrow(longest));
    }
    if (command == "close") {
        PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        return answer(true, "");
    }
    if (command == "menu") {
        RECT r;
        GetWindowRect(dialog, &r);
        PostMessageW(dialog, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(dialog),
                     MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        return answer(popupMenu() != nullptr, "");
    }
    if (command == "resize") {
        int width = 0, height = 0;
        words >> width >> height;
        SetWindowPos(dialog, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
        RECT client;
        GetClientRect(dialog, &client);
        return answer(true, std::to_string(client.right) + " " + std::to_string(client.bottom));
    }
    words >> id;
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr) return answer(false, "no control " + std::to_string(id));
    if (command == "text") return answer(true, narrow(windowText(control)));
    if (command == "redpixels") return answer(true, std::to_string(redPixels(control)));
    if (command == "settext") {
        std::string text;
        std::getline(words >> std::ws, text);
        const std::wstring wide = widen(text);
        SendMessageW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(wide.c_str()));
        return answer(true, "");
    }
    if (command == "click") {
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                     reinterpret_cast<LPARAM>(control));
        return answer(true, "");
    }
    if (command == "select") {
        int index = 0;
        words >> index;
        SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(control));
        return answer(true, "");
    }
    if (command == "cursel")
        return answer(true, std::to_string(SendMessageW(control, CB_GETCURSEL, 0, 0)));
    if (command == "count")
        return answer(true, std::to_string(SendMessageW(control, CB_GETCOUNT, 0, 0)));
    if (command == "item") {
        int index = 0;
        words >> index;
        wchar_t buffer[256] = {};
        SendMessageW(control, CB_GETLBTEXT, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(buffer));
        return answer(true, narrow(buffer));
    }
    if (command == "checked")
        return answer(true, std::to_string(SendMessageW(control, BM_GETCHECK, 0, 0)));
    if (command == "check") {
        int state = 0;
        words >> state;
        SendMessageW(control, BM_SETCHECK, state != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
        return answer(true, "");
    }
    if (command == "enabled") return answer(true, IsWindowEnabled(control) ? "1" : "0");
    if (command == "focus") {
        SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
        return answer(true, "");
    }
    if (command == "key") {
        std::string key;
        words >> key;
        const WPARAM vk = key == "enter" ? VK_RETURN : VK_ESCAPE;
        PostMessageW(control, WM_KEYDOWN, vk, 1);
        PostMessageW(control, WM_KEYUP, vk, static_cast<LPARAM>(0xC0000001));
        return answer(true, "");
    }
    answer(false, "unknown command " + command);
}

}  // namespace

int main() {
    std::string line;
    while (readLine(line)) {
        if (line == "quit") break;
        if (!line.empty()) run(line);
    }
    return 0;
}
