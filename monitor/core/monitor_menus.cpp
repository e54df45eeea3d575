/*
 * Builds the two context menus as plain MenuItem lists that a face turns into real menus.
 */
#include "monitor/core/monitor_menus.h"

#include "monitor/core/monitor_ui.h"

namespace fanbench::monitor {

std::vector<MenuItem> mainWindowMenu(bool logging, const std::string& logPath) {
    std::vector<MenuItem> items;
    // While logging, a disabled item shows the log's file before Stop.
    if (logging) {
        items.push_back({MenuCommand::None, std::string(ui::kMenuLoggingTo) + logPath, false});
        items.push_back({MenuCommand::StopLog, std::string(ui::kMenuStopLog)});
    } else {
        items.push_back({MenuCommand::StartLog, std::string(ui::kMenuStartLog)});
    }
    items.push_back({MenuCommand::Trend, std::string(ui::kMenuTrend)});
    return items;
}

std::vector<MenuItem> trendWindowMenu(bool wholeSession) {
    // The default-constructed item is the separator, since its text is empty; Whole session starts
    // checked when wholeSession is true.
    return {{MenuCommand::WholeSession, std::string(ui::kMenuWholeSession), true, wholeSession},
            {},
            {MenuCommand::SaveSvg, std::string(ui::kMenuSaveSvg)},
            {MenuCommand::SavePng, std::string(ui::kMenuSavePng)}};
}

}  // namespace fanbench::monitor
