#pragma once
// The system's own pieces the faces share: the save dialog and the context menus built
// from the core's items.

#include <windows.h>

#include <optional>
#include <span>
#include <string>

#include "monitor/core/monitor_menus.h"

namespace fanbench::monitor::win32 {

// The system's save dialog; the chosen file, nothing when cancelled. `filter` is the
// dialog's filter text with its NULs, such as L"SVG (*.svg)\0*.svg\0". Without
// `confirmOverwrite` an existing file is chosen silently (a log is appended to).
std::optional<std::wstring> askSavePath(HWND owner, const std::string& title,
                                        const std::wstring& defaultName, std::wstring_view filter,
                                        bool confirmOverwrite);

// Shows `items` as a popup menu at `at` (screen coordinates; -1, -1 for the window's
// centre, as a menu opened with the keyboard); the command chosen, or None.
MenuCommand popUpMenu(HWND owner, std::span<const MenuItem> items, POINT at);

}  // namespace fanbench::monitor::win32
