#pragma once
// The port and setting dialogs: modal, from their dialog resources, with the normal
// dialog keys (Enter presses the focused button, else OK; Escape cancels).

#include <windows.h>

#include <optional>

#include "monitor/core/monitor_view.h"

namespace fanbench::monitor::win32 {

std::optional<PortChoice> runPortDialog(HINSTANCE instance, HWND owner, PortChoice current);
std::optional<int> runSettingDialog(HINSTANCE instance, HWND owner, int current);

// Fills a drop-down list from the layout header's items.
void fillList(HWND dialog, int id);

}  // namespace fanbench::monitor::win32
