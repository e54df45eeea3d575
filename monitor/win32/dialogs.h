#pragma once
// The port and setting dialogs: modal, from their dialog resources, with the normal
// dialog keys (Enter presses the focused button, else OK; Escape cancels).

#include <windows.h>

#include <optional>
#include <span>
#include <string>

#include "monitor/core/monitor_view.h"

namespace fanbench::monitor::win32 {

std::optional<PortChoice> runPortDialog(HINSTANCE instance, HWND owner, PortChoice current,
                                        std::span<const std::string> portItems);
std::optional<int> runSettingDialog(HINSTANCE instance, HWND owner, int current);

// Where the dialog's font is wider than the template's (another font took its place),
// left-aligned labels and check boxes grow to the right to show their whole text.
void growTextsToFit(HWND dialog);

// Widens `control` (and the dialog with it) until `text` fits inside its frame.
void widenToFit(HWND dialog, int control, const std::wstring& text);

// Fills a drop-down list from the layout header's items.
void fillList(HWND dialog, int id);

}  // namespace fanbench::monitor::win32
