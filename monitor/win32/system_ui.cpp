/*
 * Wraps two shared pieces of the system UI. askSavePath runs the system's save dialog with a fixed
 * wide buffer. popUpMenu builds a temporary popup menu from the core's MenuItem list, shows it,
 * and turns the chosen id back into a MenuCommand.
 */
#include "monitor/win32/system_ui.h"

#include <commdlg.h>

#include <vector>

#include "wintext/wide_text.h"

namespace fanbench::monitor::win32 {

namespace {
// Menu commands are the core's numbers, past 0 (which TrackPopupMenu returns for none).
constexpr UINT kMenuBase = 0x100;
}  // namespace

std::optional<std::wstring> askSavePath(HWND owner, const std::string& title,
                                        const std::wstring& defaultName, std::wstring_view filter,
                                        bool confirmOverwrite) {
    // 32768 wide characters fit long paths; the default name is cut so one NUL always ends it.
    std::vector<wchar_t> file(32768, L'\0');
    defaultName.copy(file.data(), std::min(defaultName.size(), file.size() - 1));
    const std::wstring caption = wintext::widen(title);
    const std::wstring filterText(filter);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filterText.c_str();
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = caption.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                   (confirmOverwrite ? OFN_OVERWRITEPROMPT : 0);
    // Gives nothing both when the dialog is cancelled and when it fails.
    if (!GetSaveFileNameW(&dialog)) return std::nullopt;
    return std::wstring(file.data());
}

MenuCommand popUpMenu(HWND owner, std::span<const MenuItem> items, POINT at) {
    HMENU menu = CreatePopupMenu();
    for (const MenuItem& item : items) {
        // An item with empty text becomes a separator.
        if (item.text.empty()) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        const UINT flags = MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED) |
                           (item.checked ? MF_CHECKED : MF_UNCHECKED);
        AppendMenuW(menu, flags, kMenuBase + static_cast<UINT>(item.command),
                    wintext::widen(item.text).c_str());
    }
    if (at.x == -1 && at.y == -1) {
        RECT r;
        GetWindowRect(owner, &r);
        at = {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // With TPM_RETURNCMD the chosen id is returned, and 0 means nothing was chosen. TPM_NONOTIFY
    // keeps WM_COMMAND out of the owner. Command 3 travels as id 0x103 and comes back as 3.
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(
        menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, owner, nullptr));
    DestroyMenu(menu);
    return chosen >= kMenuBase ? static_cast<MenuCommand>(chosen - kMenuBase) : MenuCommand::None;
}

}  // namespace fanbench::monitor::win32
