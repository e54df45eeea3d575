/*
 * Runs the port and setting dialogs modally and fits their controls to the font actually used.
 * Each run function keeps a state struct on its stack and hands its address to DialogBoxParamW.
 * The dialog procedure stores that address in DWLP_USER on WM_INITDIALOG, fills and selects the
 * controls from it, and writes the user's choices back only on OK. growTextsToFit and widenToFit
 * measure text with the control's own font and only ever enlarge controls, keeping their left
 * edge.
 */
#include "monitor/win32/dialogs.h"

#include "monitor/core/monitor_ui.h"
#include "wintext/wide_text.h"

namespace fanbench::monitor::win32 {

using wintext::narrow;
using wintext::widen;

namespace {

struct PortState {
    PortChoice choice;
    std::span<const std::string> portItems;
};

INT_PTR CALLBACK portProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Zero until WM_INITDIALOG stores it; only the two handled messages read it.
    auto* state = reinterpret_cast<PortState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            state = reinterpret_cast<PortState*>(lParam);
            growTextsToFit(dialog);
            for (const std::string& item : state->portItems)
                SendDlgItemMessageW(dialog, ui::kPortList, CB_ADDSTRING, 0,
                                    reinterpret_cast<LPARAM>(widen(item).c_str()));
            // The lists are filled before CB_SETCURSEL so the stored indexes point at existing
            // items.
            fillList(dialog, ui::kBaudList);
            SendDlgItemMessageW(dialog, ui::kBaudList, CB_SETCURSEL,
                                static_cast<WPARAM>(state->choice.baudSelection), 0);
            SendDlgItemMessageW(dialog, ui::kPortList, CB_SETCURSEL,
                                static_cast<WPARAM>(state->choice.portSelection), 0);
            return TRUE;  // the first tab stop, OK, gets the focus
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                    // CB_GETCURSEL gives -1 when nothing is chosen, and that is stored as it is;
                    // Cancel leaves the choice as passed in, and the caller then returns nothing.
                    state->choice.baudSelection = static_cast<int>(
                        SendDlgItemMessageW(dialog, ui::kBaudList, CB_GETCURSEL, 0, 0));
                    state->choice.portSelection = static_cast<int>(
                        SendDlgItemMessageW(dialog, ui::kPortList, CB_GETCURSEL, 0, 0));
                    EndDialog(dialog, IDOK);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, IDCANCEL);
                    return TRUE;
            }
            // Other commands end up returning FALSE, leaving them to the default dialog handling.
            break;
    }
    return FALSE;
}

struct SettingState {
    int checked;
};

INT_PTR CALLBACK settingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* state = reinterpret_cast<SettingState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            state = reinterpret_cast<SettingState*>(lParam);
            growTextsToFit(dialog);
            // Only 1 turns the rule on, so only 1 shows as checked.
            CheckDlgButton(dialog, ui::kIgnoreRotationCheck,
                           state->checked == 1 ? BST_CHECKED : BST_UNCHECKED);
            return TRUE;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                    // Any value other than 1 comes back as 0: passing 2 shows unchecked, and OK
                    // then yields 0.
                    state->checked =
                        IsDlgButtonChecked(dialog, ui::kIgnoreRotationCheck) == BST_CHECKED ? 1 : 0;
                    EndDialog(dialog, IDOK);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, IDCANCEL);
                    return TRUE;
            }
            break;
    }
    return FALSE;
}

// Only left-aligned, non-sunken Static labels and auto check boxes are measured; other controls
// and empty texts are left alone.
BOOL CALLBACK growOne(HWND control, LPARAM) {
    wchar_t cls[16] = {};
    GetClassNameW(control, cls, 16);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    const bool label = lstrcmpiW(cls, L"Static") == 0 && (style & SS_TYPEMASK) == SS_LEFT &&
                       (style & SS_SUNKEN) == 0;
    const bool checkBox =
        lstrcmpiW(cls, L"Button") == 0 && (style & BS_TYPEMASK) == BS_AUTOCHECKBOX;
    if (!label && !checkBox) return TRUE;
    wchar_t text[256] = {};
    const int length = GetWindowTextW(control, text, 256);
    if (length == 0) return TRUE;
    HDC dc = GetDC(control);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font);
    SIZE extent{};
    GetTextExtentPoint32W(dc, text, length, &extent);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    // A check box also needs room for its box plus 6 pixels: text 120 wide with a 13-pixel check
    // mark gives 139.
    const int needed = extent.cx + (checkBox ? GetSystemMetrics(SM_CXMENUCHECK) + 6 : 0);
    RECT area;
    GetWindowRect(control, &area);
    // Only grows: with SWP_NOMOVE the left edge stays and the control widens to the right, never
    // shrinking.
    if (needed > area.right - area.left) {
        SetWindowPos(control, nullptr, 0, 0, needed, area.bottom - area.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return TRUE;
}

}  // namespace

void growTextsToFit(HWND dialog) {
    EnumChildWindows(dialog, growOne, 0);
}

void widenToFit(HWND dialog, int id, const std::wstring& text) {
    HWND control = GetDlgItem(dialog, id);
    HDC dc = GetDC(control);
    HGDIOBJ old =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    RECT outer, inner;
    GetWindowRect(control, &outer);
    GetClientRect(control, &inner);
    // Compared with the client width, with 2 pixels to spare: text 200 wide in a 180-wide client
    // gives 22, added to both the control's and the dialog's outer width.
    const int missing = extent.cx + 2 - (inner.right - inner.left);
    if (missing <= 0) return;
    SetWindowPos(control, nullptr, 0, 0, outer.right - outer.left + missing,
                 outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT frame;
    GetWindowRect(dialog, &frame);
    SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left + missing,
                 frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void fillList(HWND dialog, int id) {
    // Each item from ui::listItems(id) is converted with widen and appended with CB_ADDSTRING.
    for (const std::string& item : ui::listItems(id)) {
        SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0,
                            reinterpret_cast<LPARAM>(widen(item).c_str()));
    }
}

// The state lives in this frame for the whole modal loop, so its address in lParam stays valid;
// any result but IDOK, including a failed dialog, gives no choice.
std::optional<PortChoice> runPortDialog(HINSTANCE instance, HWND owner, PortChoice current,
                                        std::span<const std::string> portItems) {
    PortState state{current, portItems};
    if (DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_COMPORT), owner, portProc,
                        reinterpret_cast<LPARAM>(&state)) != IDOK)
        return std::nullopt;
    return state.choice;
}

std::optional<int> runSettingDialog(HINSTANCE instance, HWND owner, int current) {
    // Works as runPortDialog does, returning the check state as 1 or 0 after OK.
    SettingState state{current};
    if (DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_SETTING), owner, settingProc,
                        reinterpret_cast<LPARAM>(&state)) != IDOK)
        return std::nullopt;
    return state.checked;
}

}  // namespace fanbench::monitor::win32
