/*
 * Draws the fan trend in its own top-level window and exports it. paintChart renders a TrendChart,
 * laid out by layoutTrend from the session's samples, with GDI. The window draws it into an
 * off-screen bitmap once a second, and savePng draws it into a DIB section that encodePng turns
 * into PNG bytes through WIC. saveSvg writes the same layout through trendSvg. The context menu
 * toggles whole-session view or saves, and the window only reads the session it refers to.
 */
#include "monitor/win32/trend_window.h"

#include <objbase.h>
#include <wincodec.h>

#include <vector>

#include "monitor/core/monitor_menus.h"
#include "monitor/core/monitor_ui.h"
#include "monitor/win32/system_ui.h"
#include "userfile/user_file.h"
#include "wintext/wide_text.h"

namespace fanbench::monitor::win32 {

using namespace std::string_view_literals;

namespace {

// Registered once per instance; show reuses the class when GetClassInfoExW already finds it.
constexpr wchar_t kClassName[] = L"RotalyxTrend";
constexpr UINT_PTR kRefreshTimer = 1;

COLORREF colour(const char* hex) {
    // The first character is skipped and the rest read as hexadecimal, so "#102030" gives
    // RGB(0x10, 0x20, 0x30).
    const unsigned long v = std::strtoul(hex + 1, nullptr, 16);
    return RGB((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
}

void line(HDC dc, double x1, double y1, double x2, double y2) {
    // Coordinates are truncated toward zero, not rounded.
    MoveToEx(dc, static_cast<int>(x1), static_cast<int>(y1), nullptr);
    LineTo(dc, static_cast<int>(x2), static_cast<int>(y2));
}

// dy moves the baseline down, since every label is drawn baseline-aligned at its y.
void label(HDC dc, const ChartLabel& l, int dy) {
    const UINT align = l.align == ChartLabel::Align::Right  ? TA_RIGHT
                       : l.align == ChartLabel::Align::Left ? TA_LEFT
                                                            : TA_CENTER;
    SetTextAlign(dc, align | TA_BASELINE);
    const std::wstring text = wintext::widen(l.text);
    TextOutW(dc, static_cast<int>(l.at.x), static_cast<int>(l.at.y) + dy, text.c_str(),
             static_cast<int>(text.size()));
}

// Each inner vector is a separate run of points, so gaps stay gaps. A lone point becomes a 3-by-3
// ellipse, as Ellipse excludes its right and bottom edges, using whatever brush the DC holds. An
// empty run draws nothing.
void polylines(HDC dc, const std::vector<std::vector<ChartPoint>>& lines, COLORREF c) {
    HPEN pen = CreatePen(PS_SOLID, 1, c);
    HGDIOBJ old = SelectObject(dc, pen);
    for (const std::vector<ChartPoint>& points : lines) {
        std::vector<POINT> p;
        for (const ChartPoint& q : points)
            p.push_back({static_cast<LONG>(q.x), static_cast<LONG>(q.y)});
        if (p.size() == 1) {
            Ellipse(dc, p[0].x - 1, p[0].y - 1, p[0].x + 2, p[0].y + 2);
        } else if (p.size() > 1) {
            Polyline(dc, p.data(), static_cast<int>(p.size()));
        }
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

template <typename T>
struct Com {
    T* p = nullptr;
    ~Com() {
        if (p != nullptr) p->Release();
    }
    T** operator&() { return &p; }
    T* operator->() const { return p; }
};

// The PNG file's bytes of a top-down 32-bit bitmap, through the system's imaging
// component.
bool encodePng(HBITMAP bitmap, std::string& bytes) {
    Com<IWICImagingFactory> factory;
    // Needs COM initialised on the calling thread, as wWinMain does with CoInitializeEx.
    if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))))
        return false;
    Com<IWICBitmap> source;
    Com<IStream> stream;
    Com<IWICBitmapEncoder> encoder;
    Com<IWICBitmapFrameEncode> frame;
    UINT width = 0, height = 0;
    // SetPixelFormat may change this to the nearest format the encoder takes; the alpha byte of
    // the 32-bit source is ignored when the bitmap is read.
    WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
    // The || chain stops at the first failure, and the holders release whatever was made up to
    // that point.
    if (FAILED(factory->CreateBitmapFromHBITMAP(bitmap, nullptr, WICBitmapIgnoreAlpha, &source)) ||
        FAILED(source->GetSize(&width, &height)) ||
        FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream)) ||
        FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) ||
        FAILED(encoder->Initialize(stream.p, WICBitmapEncoderNoCache)) ||
        FAILED(encoder->CreateNewFrame(&frame, nullptr)) || FAILED(frame->Initialize(nullptr)) ||
        FAILED(frame->SetSize(width, height)) || FAILED(frame->SetPixelFormat(&format)) ||
        FAILED(frame->WriteSource(source.p, nullptr)) || FAILED(frame->Commit()) ||
        FAILED(encoder->Commit()))
        return false;
    HGLOBAL memory = nullptr;
    STATSTG stat{};
    // The stream was made with delete-on-release set, so the memory goes with the stream. The byte
    // count comes from Stat because the memory block can be larger than what was written.
    if (FAILED(GetHGlobalFromStream(stream.p, &memory)) ||
        FAILED(stream->Stat(&stat, STATFLAG_NONAME)))
        return false;
    const void* data = GlobalLock(memory);
    if (data == nullptr) return false;
    bytes.assign(static_cast<const char*>(data), static_cast<std::size_t>(stat.cbSize.QuadPart));
    GlobalUnlock(memory);
    return true;
}

}  // namespace

// Draws in layers: white background, grid lines, duty marks, plot frame, labels, then the lines
// clipped to the plot. The rpm lines are drawn last, so they lie over the duty lines. Every pen
// and the font are put back, so the DC is left as it came.
void paintChart(HDC dc, const TrendChart& c, HFONT font) {
    const RECT all{0, 0, static_cast<LONG>(c.width), static_cast<LONG>(c.height)};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    HPEN grid = CreatePen(PS_SOLID, 1, RGB(0xdd, 0xdd, 0xdd));
    HPEN marks = CreatePen(PS_SOLID, 1, RGB(0xcc, 0xcc, 0xcc));
    HGDIOBJ oldPen = SelectObject(dc, grid);
    for (const double y : c.rpmGrid) line(dc, c.plotLeft, y, c.plotRight, y);
    SelectObject(dc, marks);
    for (const double x : c.dutyMarks) line(dc, x, c.plotTop, x, c.plotBottom);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(NULL_BRUSH));
    // Rectangle leaves out its right and bottom edges, hence the + 1 so the frame lands on
    // plotRight and plotBottom.
    Rectangle(dc, static_cast<int>(c.plotLeft), static_cast<int>(c.plotTop),
              static_cast<int>(c.plotRight) + 1, static_cast<int>(c.plotBottom) + 1);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // Tick labels are centred on their value; the time labels hang below the axis.
    const int middle = static_cast<int>(metrics.tmAscent / 2) - 1;
    SetTextColor(dc, RGB(0, 0, 0));
    for (const ChartLabel& l : c.rpmTicks) label(dc, l, middle);
    for (const ChartLabel& l : c.dutyTicks) label(dc, l, middle);
    for (const ChartLabel& l : c.timeTicks) label(dc, l, 0);
    label(dc, c.timeTitle, 0);
    SetTextColor(dc, colour(kTrendRpmColour));
    label(dc, c.rpmTitle, 0);
    SetTextColor(dc, colour(kTrendDutyColour));
    label(dc, c.dutyTitle, 0);
    // The lines are clipped to the plot box so points beyond the axes do not spill into the
    // labels.
    HRGN clip = CreateRectRgn(static_cast<int>(c.plotLeft), static_cast<int>(c.plotTop),
                              static_cast<int>(c.plotRight), static_cast<int>(c.plotBottom));
    SelectClipRgn(dc, clip);
    polylines(dc, c.dutyLines, colour(kTrendDutyColour));
    polylines(dc, c.rpmLines, colour(kTrendRpmColour));
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldFont);
    DeleteObject(grid);
    DeleteObject(marks);
}

TrendWindow::TrendWindow(HINSTANCE instance, const MonitorSession& session)
    : instance_(instance), session_(session) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // The system's message font, owned here and deleted in the destructor.
    font_ = CreateFontIndirectW(&metrics.lfMessageFont);
}

TrendWindow::~TrendWindow() {
    if (hwnd_ != nullptr) DestroyWindow(hwnd_);
    if (font_ != nullptr) DeleteObject(font_);
}

// The first call registers the class if needed, creates the window and starts its refresh timer;
// later calls only show it and bring it forward.
void TrendWindow::show() {
    if (hwnd_ == nullptr) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        if (!GetClassInfoExW(instance_, kClassName, &wc)) {
            wc.lpfnWndProc = windowProc;
            wc.hInstance = instance_;
            wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
            wc.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(IDI_ROTALYX));
            wc.lpszClassName = kClassName;
            RegisterClassExW(&wc);
        }
        RECT frame{0, 0, 720, 400};
        // Turns the wanted 720-by-400 client area into the outer size CreateWindowExW needs.
        AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
        hwnd_ = CreateWindowExW(0, kClassName, wintext::widen(ui::kTrendTitle).c_str(),
                                WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                nullptr, instance_, this);
        if (hwnd_ == nullptr) return;
        keepOnItsScreen(hwnd_);
        // Once a second while shown, for the new samples and the moving time axis.
        SetTimer(hwnd_, kRefreshTimer, 1000, nullptr);
    }
    ShowWindow(hwnd_, SW_SHOWNORMAL);
    SetForegroundWindow(hwnd_);
}

// The system's cascade can put a new window partly below the screen's edge: it is moved
// into the work area of the monitor it is on.
void TrendWindow::keepOnItsScreen(HWND hwnd) {
    RECT placed{};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetWindowRect(hwnd, &placed) ||
        !GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const RECT& work = monitor.rcWork;
    const ui::Rect was{placed.left, placed.top, placed.right - placed.left,
                       placed.bottom - placed.top};
    const ui::Rect fits = ui::keepOnScreen(
        was, {work.left, work.top, work.right - work.left, work.bottom - work.top});
    // The window is moved only when keepOnScreen changed its rectangle.
    if (fits == was) return;
    SetWindowPos(hwnd, nullptr, fits.x, fits.y, fits.w, fits.h, SWP_NOZORDER | SWP_NOACTIVATE);
}

TrendChart TrendWindow::chart(int width, int height) const {
    // wholeSession_ chooses between the whole session and the layout's default span, and the size
    // is the client area's.
    return layoutTrend(session_.trend(), session_.sessionSeconds(), wholeSession_, width, height);
}

// WM_NCCREATE is where the pointer passed to CreateWindowExW first appears; anything sent earlier,
// such as WM_GETMINMAXINFO, goes to DefWindowProcW.
LRESULT CALLBACK TrendWindow::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<TrendWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
    // Set on the first message, because CreateWindowExW has not yet returned the handle while
    // creation messages are being handled.
    if (self->hwnd_ == nullptr) self->hwnd_ = hwnd;
    return self->handle(message, wParam, lParam);
}

LRESULT TrendWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(hwnd_, &paint);
            RECT client;
            GetClientRect(hwnd_, &client);
            // Drawn off screen, then copied: no flicker at each second's redraw.
            HDC memory = CreateCompatibleDC(dc);
            // A bitmap of the client area's size, made new for each paint so it always matches the
            // current size.
            HBITMAP bitmap = CreateCompatibleBitmap(dc, client.right, client.bottom);
            HGDIOBJ old = SelectObject(memory, bitmap);
            paintChart(memory, chart(client.right, client.bottom), font_);
            BitBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, SRCCOPY);
            SelectObject(memory, old);
            DeleteObject(bitmap);
            DeleteDC(memory);
            EndPaint(hwnd_, &paint);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;  // WM_PAINT covers every pixel
        case WM_SIZE:
            // The layout depends on the size, so a resize redraws everything.
            InvalidateRect(hwnd_, nullptr, FALSE);
            return 0;
        case WM_TIMER:
            // The timer keeps running while the window is hidden, but it causes no repaint then.
            if (IsWindowVisible(hwnd_)) InvalidateRect(hwnd_, nullptr, FALSE);
            return 0;
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            // The smallest outer size the user can drag the window to.
            info->ptMinTrackSize = {420, 260};
            return 0;
        }
        case WM_CONTEXTMENU:
            contextMenu({static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
            return 0;
        case WM_CLOSE:
            ShowWindow(hwnd_, SW_HIDE);  // kept with its setting for the next "Trend…"
            return 0;
        case WM_DESTROY:
            KillTimer(hwnd_, kRefreshTimer);
            return 0;
    }
    return DefWindowProcW(hwnd_, message, wParam, lParam);
}

void TrendWindow::contextMenu(POINT at) {
    const std::vector<MenuItem> items = trendWindowMenu(wholeSession_);
    switch (popUpMenu(hwnd_, items, at)) {
        case MenuCommand::WholeSession:
            // Toggles the span and redraws at once.
            wholeSession_ = !wholeSession_;
            InvalidateRect(hwnd_, nullptr, FALSE);
            break;
        case MenuCommand::SaveSvg:
            askAndSave(true);
            break;
        case MenuCommand::SavePng:
            askAndSave(false);
            break;
        default:
            break;
    }
}

void TrendWindow::askAndSave(bool svg) {
    // Both formats ask before replacing an existing file, unlike the log path.
    const std::optional<std::wstring> path =
        svg ? askSavePath(hwnd_, std::string(ui::kMenuSaveSvg), L"trend.svg",
                          L"SVG (*.svg)\0*.svg\0"sv, true)
            : askSavePath(hwnd_, std::string(ui::kMenuSavePng), L"trend.png",
                          L"PNG (*.png)\0*.png\0"sv, true);
    if (!path) return;
    // Any Outcome that tests false is shown as a message box with its failure sentence.
    if (const Outcome saved = svg ? saveSvg(*path) : savePng(*path); !saved) {
        MessageBoxW(hwnd_, wintext::widen(saved.failure().sentence()).c_str(),
                    wintext::widen(ui::kTrendTitle).c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
}

Outcome TrendWindow::saveSvg(const std::wstring& path) const {
    // Without a window, the export uses the window's first client size of 720 by 400.
    RECT client{0, 0, 720, 400};
    if (hwnd_ != nullptr) GetClientRect(hwnd_, &client);
    const std::string svg =
        trendSvg(chart(client.right, client.bottom), std::string(ui::kTrendTitle));
    return userfile::replaceContents(std::filesystem::path(path), svg);
}

Outcome TrendWindow::savePng(const std::wstring& path) const {
    RECT client{0, 0, 720, 400};
    if (hwnd_ != nullptr) GetClientRect(hwnd_, &client);
    // The window's picture, drawn anew into a bitmap of the client area's size.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = client.right;
    // A negative height makes the DIB top-down, as encodePng expects.
    info.bmiHeader.biHeight = -client.bottom;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (bitmap == nullptr) {
        DeleteDC(memory);
        return Failure{"draw", wintext::narrow(path), "no bitmap of the window's size", {}};
    }
    HGDIOBJ old = SelectObject(memory, bitmap);
    paintChart(memory, chart(client.right, client.bottom), font_);
    // GDI may still hold drawing calls in its batch; flushing makes the bits complete before WIC
    // reads them.
    GdiFlush();
    // The bitmap is taken out of the memory DC before encoding.
    SelectObject(memory, old);
    DeleteDC(memory);
    std::string bytes;
    const bool encoded = encodePng(bitmap, bytes);
    DeleteObject(bitmap);
    if (!encoded)
        return Failure{"encode", wintext::narrow(path), "the picture could not be made a PNG", {}};
    // Replaces the file's contents with the PNG bytes.
    return userfile::replaceContents(std::filesystem::path(path), bytes);
}

}  // namespace fanbench::monitor::win32
