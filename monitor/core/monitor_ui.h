#pragma once
// The monitor's windows in one place: resource and control IDs, the dialog-unit layout
// of every control, and every text the user reads. Both faces build from it and the
// tests name controls through it. The Win32 resource compiler includes this header for
// the IDs only, so they are plain macros; everything else is C++.

#define IDI_ROTALYX 128
#define IDD_MONITOR 102
#define IDD_COMPORT 133
#define IDD_SETTING 135

#define IDC_SPEED 1000
#define IDC_DUTY 1001
#define IDC_FANTYPE 1002
#define IDC_DUTY_LIST 1003
#define IDC_FANTYPE_LIST 1004
#define IDC_SEND 1005
#define IDC_EXIT 1006
#define IDC_CONNECT 1007
#define IDC_PORT_LIST 1008
#define IDC_BAUD_LIST 1009
#define IDC_SETTING 1010
#define IDC_IGNORE_ROTATION 1011
#define IDC_STATUS 1012

#ifndef RC_INVOKED

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "outcome/outcome.h"

namespace fanbench::monitor::ui {

// Controls by what they are, for code and tests.
inline constexpr int kSpeedDisplay = IDC_SPEED;
inline constexpr int kDutyDisplay = IDC_DUTY;
inline constexpr int kFanTypeDisplay = IDC_FANTYPE;
inline constexpr int kDutyList = IDC_DUTY_LIST;
inline constexpr int kFanTypeList = IDC_FANTYPE_LIST;
inline constexpr int kSendButton = IDC_SEND;
inline constexpr int kExitButton = IDC_EXIT;
inline constexpr int kConnectButton = IDC_CONNECT;
inline constexpr int kPortList = IDC_PORT_LIST;
inline constexpr int kBaudList = IDC_BAUD_LIST;
inline constexpr int kSettingButton = IDC_SETTING;
inline constexpr int kIgnoreRotationCheck = IDC_IGNORE_ROTATION;
inline constexpr int kStatusLine = IDC_STATUS;
inline constexpr int kOkButton = 1;      // the system's IDOK
inline constexpr int kCancelButton = 2;  // the system's IDCANCEL
inline constexpr int kNoId = -1;         // labels and group boxes

// Texts, UTF-8.
inline constexpr std::string_view kAppTitle = "Rotalyx";
inline constexpr std::string_view kDialogFont = "ＭＳ Ｐゴシック";
inline constexpr int kDialogFontPoints = 9;
inline constexpr std::string_view kConnect = "Connect";
inline constexpr std::string_view kDisconnect = "Disconnect";
inline constexpr std::string_view kAskClosePort = "ポートを閉じますか？";
inline constexpr std::string_view kAskExit = "終了しますか？";
inline constexpr std::string_view kPortDoesNotOpen = "A port does not open.";
inline constexpr std::string_view kNoReceive = "No Receive.";

// The widest status line a report can give ("hh:mm:ss" and 14 bytes in hex), for the
// faces to make room for it whatever font stands in for the dialog font.
inline constexpr std::string_view kWidestStatus =
    "00:00:00 DD DD DD DD DD DD DD DD DD DD DD DD DD DD";

// The status line once the device of a connection is gone: "COM<n> is gone: ...".
std::string deviceGoneText(int portNumber);
// The status line while another adapter holds the lost device's name.
std::string otherDeviceText(int portNumber);
// The status line while the port map entry a connection was made through is missing
// (the built-in port that now answers to the number is not reopened instead).
std::string entryMissingText(int portNumber);
// The status line when COM<n> cannot be opened, or may not be reopened: the device
// tried and why, as Dutyramp says it.
std::string openFailureText(int portNumber, const Failure& failure);
// The message when the setting could not be written.
std::string settingNotSavedText(const Failure& failure);

// The monitor window's context menu (Qt face), and its messages.
inline constexpr std::string_view kMenuStartLog = "Log reports to file…";
inline constexpr std::string_view kMenuStopLog = "Stop logging";
inline constexpr std::string_view kMenuLoggingTo = "Logging to ";
inline constexpr std::string_view kMenuTrend = "Trend…";
inline constexpr std::string_view kTrendTitle = "Rotalyx trend";
inline constexpr std::string_view kMenuWholeSession = "Whole session";
inline constexpr std::string_view kMenuSaveSvg = "Save as SVG…";
inline constexpr std::string_view kMenuSavePng = "Save as PNG…";

// "Rotalyx" disconnected, "Rotalyx COM<n>" connected.
std::string connectedTitle(int portNumber);

// The large value font: the dialog font with this cell height and average width.
inline constexpr int kValueFontHeight = 25;
inline constexpr int kValueFontWidth = 10;

enum class Kind {
    GroupBox,
    Label,       // left-aligned static text
    Display,     // right-aligned, vertically centred, sunken
    StatusLine,  // left-aligned, vertically centred, sunken
    Button,      // plain push button
    DefaultButton,
    DropDown,  // drop-down list with a vertical scroll bar; h is the dropped height
    DropDownDisabled,
    CheckBox,  // automatic check box
};

struct Rect {
    int x, y, w, h;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Where a window of `window`'s size goes so that all of it is in `area` (the screen's
// work area): moved as little as it takes, and made smaller only where the area is.
Rect keepOnScreen(Rect window, Rect area);

struct Control {
    int id;
    Kind kind;
    std::string_view text;
    Rect rect;
};

struct Dialog {
    int resource;
    std::string_view caption;
    int width, height;
    std::span<const Control> controls;  // in control (and tab) order
};

inline constexpr Control kMonitorControls[] = {
    {kNoId, Kind::GroupBox, "FAN Status", {4, 4, 109, 90}},
    {kNoId, Kind::Label, "FAN type", {12, 23, 29, 8}},
    {kFanTypeDisplay, Kind::Display, "", {47, 18, 45, 18}},
    {kNoId, Kind::Label, "Pin", {95, 26, 10, 8}},
    {kNoId, Kind::Label, "PWM duty", {12, 47, 30, 8}},
    {kDutyDisplay, Kind::Display, "", {47, 42, 45, 18}},
    {kNoId, Kind::Label, "%", {95, 50, 8, 8}},
    {kNoId, Kind::Label, "Speed", {12, 71, 19, 8}},
    {kSpeedDisplay, Kind::Display, "", {47, 66, 45, 18}},
    {kNoId, Kind::Label, "rpm", {95, 74, 12, 8}},
    {kConnectButton, Kind::Button, "Connect", {118, 14, 50, 14}},
    {kExitButton, Kind::Button, "Exit", {118, 73, 50, 14}},
    {kNoId, Kind::GroupBox, "Setting", {4, 105, 165, 55}},
    {kNoId, Kind::Label, "Fan type", {12, 123, 27, 8}},
    {kFanTypeList, Kind::DropDown, "", {12, 136, 40, 61}},
    {kNoId, Kind::Label, "PWM duty", {64, 123, 30, 8}},
    {kDutyList, Kind::DropDown, "", {64, 136, 40, 248}},
    {kSendButton, Kind::Button, "Send", {118, 136, 40, 14}},
    {kSettingButton, Kind::Button, "Setting", {118, 44, 50, 14}},
    {kStatusLine, Kind::StatusLine, "", {4, 170, 165, 10}},
};
inline constexpr Dialog kMonitorDialog{IDD_MONITOR, "Rotalyx", 173, 184, kMonitorControls};

inline constexpr Control kComPortControls[] = {
    {kOkButton, Kind::DefaultButton, "OK", {110, 7, 50, 14}},
    {kCancelButton, Kind::Button, "ｷｬﾝｾﾙ", {110, 27, 50, 14}},
    {kPortList, Kind::DropDown, "", {50, 7, 48, 256}},
    {kBaudList, Kind::DropDownDisabled, "", {50, 28, 48, 274}},
    {kNoId, Kind::Label, "Port Number", {7, 9, 38, 8}},
    {kNoId, Kind::Label, "Baud Rate", {7, 30, 32, 8}},
};
inline constexpr Dialog kComPortDialog{IDD_COMPORT, "ComPort", 167, 48, kComPortControls};

inline constexpr Control kSettingControls[] = {
    {kOkButton, Kind::DefaultButton, "OK", {170, 7, 50, 14}},
    {kCancelButton, Kind::Button, "ｷｬﾝｾﾙ", {170, 31, 50, 14}},
    {kIgnoreRotationCheck, Kind::CheckBox, "3PinファンはDuty100%のみ回転数を有効", {7, 7, 133, 10}},
};
inline constexpr Dialog kSettingDialog{IDD_SETTING, "ﾀﾞｲｱﾛｸﾞ", 227, 52, kSettingControls};

inline constexpr std::array<Dialog, 3> kDialogs = {kMonitorDialog, kComPortDialog, kSettingDialog};

// The keyboard rule, for both faces: a dialog with a default button (the port and the
// setting dialog) takes Enter, which presses the focused button, else the default one,
// and Escape, which cancels. The main window has none: there Enter and Escape go
// nowhere, with no button pressed (not even the focused one) and no closing.
constexpr bool takesEnterAndEscape(const Dialog& dialog) {
    for (const Control& c : dialog.controls)
        if (c.kind == Kind::DefaultButton) return true;
    return false;
}

// List items, index = position.
inline constexpr std::array<std::string_view, 2> kFanTypeItems = {"3Pin", "4Pin"};
inline constexpr int kDutyItemCount = 21;  // "0%" .. "100%", index n is n x 5 %
inline constexpr int kPortItemCount = 20;  // "COM1" .. "COM20", index i is port i + 1
// The port list's COM numbers: the 20 above, then every further one that exists here
// (`existing`) and the last port used, in order. Items map to these numbers, not to
// indices: item 20 may be COM22.
std::vector<int> portListNumbers(std::span<const int> existing, int lastPort);
std::string dutyItem(int index);
std::string portItem(int index);
std::string baudItem(int index);  // the baud rate table's entry as text
// The items of the drop-down list `id`, in order; empty for any other control.
std::vector<std::string> listItems(int id);

const Control* findControl(const Dialog& dialog, int id);

}  // namespace fanbench::monitor::ui

#endif  // RC_INVOKED
