/*
 * Builds the texts the windows show from plain numbers: titles, status lines, drop-down items and
 * the port list's COM numbers. It also finds a control in a dialog table and fits a window into a
 * screen area. Each function works only from its arguments and the header's constants, so both
 * faces and the tests get the same strings.
 */
#include "monitor/core/monitor_ui.h"

#include <algorithm>

#include "monitor/core/monitor_state.h"

namespace fanbench::monitor::ui {

std::string connectedTitle(int portNumber) {
    return std::string(kAppTitle) + " COM" + std::to_string(portNumber);
}

std::string deviceGoneText(int portNumber) {
    return "COM" + std::to_string(portNumber) + " is gone: reopening it when it is back.";
}

std::string otherDeviceText(int portNumber) {
    return "COM" + std::to_string(portNumber) + " is another adapter now: waiting.";
}

std::string entryMissingText(int portNumber) {
    return "COM" + std::to_string(portNumber) + "'s link is missing: waiting for it.";
}

std::string openFailureText(int portNumber, const Failure& failure) {
    return "COM" + std::to_string(portNumber) + ": " + failure.detail();
}

std::string settingNotSavedText(const Failure& failure) {
    return "The setting was not saved (" + failure.describe() +
           "); it holds until the program ends.";
}

// Index n shows n times 5 percent, so index 20 gives "100%".
std::string dutyItem(int index) {
    return std::to_string(index * 5) + "%";
}

std::string portItem(int index) {
    return "COM" + std::to_string(index + 1);
}

// Example: existing {3, 22, 25} and lastPort 21 sort to {3, 21, 22, 25}; 3 is not above 20, so the
// result is 1..20, 21, 22, 25. Comparing with the last number kept also drops a duplicate, as when
// lastPort is also in existing.
std::vector<int> portListNumbers(std::span<const int> existing, int lastPort) {
    std::vector<int> numbers;
    for (int i = 0; i < kPortItemCount; ++i) numbers.push_back(i + 1);
    std::vector<int> further(existing.begin(), existing.end());
    further.push_back(lastPort);
    std::sort(further.begin(), further.end());
    for (const int n : further)
        if (n > numbers.back()) numbers.push_back(n);
    return numbers;
}

std::string baudItem(int index) {
    // at() throws std::out_of_range for an index outside the table instead of reading past it.
    return std::to_string(kBaudRateTable.at(static_cast<std::size_t>(index)));
}

std::vector<std::string> listItems(int id) {
    std::vector<std::string> items;
    switch (id) {
        case kFanTypeList:
            items.assign(kFanTypeItems.begin(), kFanTypeItems.end());
            break;
        case kDutyList:
            for (int i = 0; i < kDutyItemCount; ++i) items.push_back(dutyItem(i));
            break;
        case kPortList:
            for (int i = 0; i < kPortItemCount; ++i) items.push_back(portItem(i));
            break;
        case kBaudList:
            for (std::size_t i = 0; i < kBaudRateTable.size(); ++i)
                items.push_back(baudItem(static_cast<int>(i)));
            break;
        default:
            break;
    }
    return items;
}

const Control* findControl(const Dialog& dialog, int id) {
    for (const Control& c : dialog.controls) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

// Shrinking to the area first keeps each clamp's upper bound at or above its lower one. For
// example, a 400-wide window at x 1800 in a 1920-wide area starting at 0 moves to x 1520.
Rect keepOnScreen(Rect window, Rect area) {
    const int w = std::min(window.w, area.w), h = std::min(window.h, area.h);
    const int x = std::clamp(window.x, area.x, area.x + area.w - w);
    const int y = std::clamp(window.y, area.y, area.y + area.h - h);
    return {x, y, w, h};
}

}  // namespace fanbench::monitor::ui
