// The Windows face's resource script against the layout header both faces build from:
// every dialog's size and caption, and every control's kind, ID, text and rectangle, in
// order, so the two cannot drift apart.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <vector>

#include "monitor/core/monitor_ui.h"

namespace fanbench::monitor::ui {
// gtest finds PrintTo next to the printed type, so it sits in Rect's namespace to show a failing
// rectangle as x, y, w, h.
void PrintTo(const Rect& r, std::ostream* os) {
    *os << r.x << ", " << r.y << ", " << r.w << ", " << r.h;
}
}  // namespace fanbench::monitor::ui

namespace fanbench::monitor {
namespace {

// One control as read from the script, in the same terms as ui::Control so the two can be compared
// field by field.
struct ScriptControl {
    ui::Kind kind;
    int id;
    std::string text;
    ui::Rect rect;
};

struct ScriptDialog {
    int width = 0, height = 0;
    std::string caption;
    std::vector<ScriptControl> controls;
};

// Maps each ID symbol in the script to the header's value; a symbol missing here makes at() throw,
// which fails the test.
const std::map<std::string, int> kIds = {
    {"-1", ui::kNoId},
    {"IDOK", 1},
    {"IDCANCEL", 2},
    {"IDC_SPEED", IDC_SPEED},
    {"IDC_DUTY", IDC_DUTY},
    {"IDC_FANTYPE", IDC_FANTYPE},
    {"IDC_DUTY_LIST", IDC_DUTY_LIST},
    {"IDC_FANTYPE_LIST", IDC_FANTYPE_LIST},
    {"IDC_SEND", IDC_SEND},
    {"IDC_EXIT", IDC_EXIT},
    {"IDC_CONNECT", IDC_CONNECT},
    {"IDC_PORT_LIST", IDC_PORT_LIST},
    {"IDC_BAUD_LIST", IDC_BAUD_LIST},
    {"IDC_SETTING", IDC_SETTING},
    {"IDC_IGNORE_ROTATION", IDC_IGNORE_ROTATION},
    {"IDC_STATUS", IDC_STATUS},
};
const std::map<std::string, int> kDialogIds = {
    {"IDD_MONITOR", IDD_MONITOR}, {"IDD_COMPORT", IDD_COMPORT}, {"IDD_SETTING", IDD_SETTING}};

// For example, "OK", IDOK, 10, 20 splits into OK, IDOK, 10 and 20.
std::vector<std::string> splitArguments(const std::string& text) {
    // Commas outside quotes separate; quotes are kept off the texts.
    std::vector<std::string> parts(1);
    bool quoted = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    for (std::string& p : parts) {
        // Trims spaces only; an all-space part becomes empty because erase(0, npos) clears it and
        // the next erase then starts at 0.
        p.erase(0, p.find_first_not_of(' '));
        p.erase(p.find_last_not_of(' ') + 1);
    }
    return parts;
}

// Reads four arguments starting at first as x, y, w, h; too few arguments throw from at(), and a
// non-number throws from stoi.
ui::Rect rectAt(const std::vector<std::string>& a, std::size_t first) {
    return {std::stoi(a.at(first)), std::stoi(a.at(first + 1)), std::stoi(a.at(first + 2)),
            std::stoi(a.at(first + 3))};
}

// Reads the script line by line as a small state machine. A DIALOGEX header opens a dialog by its
// resource ID, CAPTION and control lines fill it, and a bare END closes it, so lines outside a
// dialog are ignored.
std::map<int, ScriptDialog> parseScript(const std::string& path) {
    std::ifstream in(path);
    // A non-fatal check, so a missing script yields an empty map and the size assertion in the
    // test reports it.
    EXPECT_TRUE(in) << path;
    std::map<int, ScriptDialog> dialogs;
    ScriptDialog* current = nullptr;
    const std::regex header(R"(^(IDD_\w+) DIALOGEX 0, 0, (\d+), (\d+))");
    const std::regex control(
        R"(^\s+(GROUPBOX|LTEXT|RTEXT|PUSHBUTTON|DEFPUSHBUTTON|COMBOBOX|CONTROL)\s+(.*)$)");
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, header)) {
            current = &dialogs[kDialogIds.at(m[1])];
            current->width = std::stoi(m[2]);
            current->height = std::stoi(m[3]);
        } else if (current != nullptr && line.rfind("CAPTION \"", 0) == 0) {
            // 9 is the length of CAPTION plus the space and opening quote; the caption runs to the
            // last quote on the line.
            current->caption = line.substr(9, line.rfind('"') - 9);
        } else if (current != nullptr && line == "END") {
            current = nullptr;
        } else if (current != nullptr && std::regex_match(line, m, control)) {
            const std::string word = m[1];
            const std::vector<std::string> a = splitArguments(m[2]);
            ScriptControl c{};
            // COMBOBOX arguments are the ID, four rectangle values, then the style at index 5,
            // which decides whether the kind is disabled.
            if (word == "COMBOBOX") {
                c = {a.at(5).find("WS_DISABLED") != std::string::npos ? ui::Kind::DropDownDisabled
                                                                      : ui::Kind::DropDown,
                     kIds.at(a.at(0)), "", rectAt(a, 1)};
            } else if (word == "CONTROL") {
                EXPECT_NE(a.at(3).find("BS_AUTOCHECKBOX"), std::string::npos) << line;
                // CONTROL lists text, ID, class and style before the rectangle, so the rectangle
                // starts at index 4.
                c = {ui::Kind::CheckBox, kIds.at(a.at(1)), a.at(0), rectAt(a, 4)};
            } else {
                // The other words take text and ID, then the rectangle from index 2; an LTEXT with
                // more than six arguments carries an extra style and counts as the status line.
                ui::Kind kind = ui::Kind::Label;
                if (word == "GROUPBOX") kind = ui::Kind::GroupBox;
                if (word == "RTEXT") kind = ui::Kind::Display;
                if (word == "LTEXT" && a.size() > 6) kind = ui::Kind::StatusLine;  // sunken
                if (word == "PUSHBUTTON") kind = ui::Kind::Button;
                if (word == "DEFPUSHBUTTON") kind = ui::Kind::DefaultButton;
                c = {kind, kIds.at(a.at(1)), a.at(0), rectAt(a, 2)};
            }
            current->controls.push_back(c);
        }
    }
    return dialogs;
}

TEST(ResourceScript, DialogsMatchTheLayoutHeader) {
    const auto script = parseScript(FANBENCH_SOURCE_DIR "/monitor/win32/rotalyx.rc");
    // Equal counts plus a lookup of each header dialog mean the script has exactly those dialogs,
    // since the map holds one entry per resource ID.
    ASSERT_EQ(script.size(), ui::kDialogs.size());
    for (const ui::Dialog& dialog : ui::kDialogs) {
        SCOPED_TRACE(dialog.resource);
        const ScriptDialog& s = script.at(dialog.resource);
        EXPECT_EQ(s.caption, dialog.caption);
        EXPECT_EQ(s.width, dialog.width);
        EXPECT_EQ(s.height, dialog.height);
        ASSERT_EQ(s.controls.size(), dialog.controls.size());
        // Controls are matched by position, so a reordering in either file fails even when the
        // sets agree.
        for (std::size_t i = 0; i < s.controls.size(); ++i) {
            SCOPED_TRACE(i);
            const ui::Control& expected = dialog.controls[i];
            EXPECT_EQ(s.controls[i].id, expected.id);
            EXPECT_EQ(s.controls[i].kind, expected.kind);
            EXPECT_EQ(s.controls[i].text, expected.text);
            EXPECT_EQ(s.controls[i].rect, expected.rect);
        }
    }
}

}  // namespace
// The keyboard rule both faces follow: Enter and Escape go nowhere in the main window.
TEST(ResourceScript, OnlyTheDialogsWithADefaultButtonTakeEnterAndEscape) {
    EXPECT_FALSE(ui::takesEnterAndEscape(ui::kMonitorDialog));
    EXPECT_TRUE(ui::takesEnterAndEscape(ui::kComPortDialog));
    EXPECT_TRUE(ui::takesEnterAndEscape(ui::kSettingDialog));
}

}  // namespace fanbench::monitor
