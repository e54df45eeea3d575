#pragma once
// The context menus of the monitor's windows, the same in both faces: which items, in
// which order, with which texts and states. A face builds its menu from these and hands
// the chosen command back.

#include <string>
#include <vector>

namespace fanbench::monitor {

enum class MenuCommand { None, StartLog, StopLog, Trend, WholeSession, SaveSvg, SavePng };

struct MenuItem {
    MenuCommand command = MenuCommand::None;
    std::string text;  // empty for a separator
    bool enabled = true;
    bool checked = false;
};

// The main window's: start the report log, or say which file it goes to and stop it;
// then the trend.
std::vector<MenuItem> mainWindowMenu(bool logging, const std::string& logPath);

// The trend window's: the time window, then saving.
std::vector<MenuItem> trendWindowMenu(bool wholeSession);

}  // namespace fanbench::monitor
