#pragma once
// The trend window of Rotalyx.exe: the core's chart stroked with GDI, redrawn once a
// second while shown, saved as SVG (the core's writer) or PNG (through WIC).

#include <windows.h>

#include <string>

#include "monitor/core/monitor_session.h"
#include "monitor/core/trend_chart.h"

namespace fanbench::monitor::win32 {

class TrendWindow {
  public:
    TrendWindow(HINSTANCE instance, const MonitorSession& session);
    ~TrendWindow();
    TrendWindow(const TrendWindow&) = delete;
    TrendWindow& operator=(const TrendWindow&) = delete;

    // Shows it (made on first use) in front.
    void show();
    bool wholeSession() const { return wholeSession_; }

    Outcome saveSvg(const std::wstring& path) const;
    Outcome savePng(const std::wstring& path) const;

  private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static void keepOnItsScreen(HWND hwnd);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    TrendChart chart(int width, int height) const;
    void contextMenu(POINT at);
    void askAndSave(bool svg);

    HINSTANCE instance_;
    const MonitorSession& session_;
    HWND hwnd_ = nullptr;
    HFONT font_ = nullptr;
    bool wholeSession_ = false;
};

// Strokes `chart` onto `dc` with `font` for its labels.
void paintChart(HDC dc, const TrendChart& chart, HFONT font);

}  // namespace fanbench::monitor::win32
