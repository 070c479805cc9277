#include "app/overlay.h"

#include <dwmapi.h>
#include <windowsx.h>

#include <algorithm>
#include <stdexcept>

namespace overlay {
namespace {

constexpr wchar_t OverlayClass[] = L"OrvantoClipOverlay";
constexpr DWORD SelectionStyle = WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
constexpr DWORD FrameStyle = SelectionStyle | WS_EX_NOACTIVATE | WS_EX_TRANSPARENT;
constexpr BYTE SelectionAlpha = 180;
constexpr BYTE FrameAlpha = 255;
constexpr COLORREF SelectionFill = RGB(24, 24, 24);
constexpr COLORREF FrameFill = RGB(255, 64, 64);
constexpr int FrameWidth = 2;
constexpr wchar_t Instructions[] =
    L"Drag a region on this monitor. Esc cancels.\nRelease to record; Esc stops. Max 3840 x 2160.";

HWND window;
HWND owner;
bool selecting;
bool dragging;
POINT anchor;
RECT selectionRect;
RECT monitorRect;
Ending ending = Ending::None;

// Signed: while the mouse is captured, points left of or above the window arrive negative.
POINT screenPoint(LPARAM lParam)
{
    return {GET_X_LPARAM(lParam) + monitorRect.left, GET_Y_LPARAM(lParam) + monitorRect.top};
}

// Off the screen before the caller tells anyone: DwmFlush waits for the next present.
void hideWindow()
{
    dragging = false;
    selecting = false;
    if (GetCapture() == window)
        ReleaseCapture();
    ShowWindow(window, SW_HIDE);
    DwmFlush();
}

void beginDrag(LPARAM lParam)
{
    dragging = true;
    anchor = screenPoint(lParam);
    selectionRect = {anchor.x, anchor.y, anchor.x, anchor.y};
    SetCapture(window);
}

void finishDrag(LPARAM lParam)
{
    // Cleared before the capture goes, so the WM_CAPTURECHANGED that follows cancels nothing.
    dragging = false;
    selectionRect = selectionFrom(anchor, screenPoint(lParam), monitorRect);
    ReleaseCapture();
    hideWindow();
    ending = Ending::Done;
    PostMessageW(owner, SelectionDoneMessage, 0, 0);
}

void cancel()
{
    hideWindow();
    ending = Ending::Cancelled;
    PostMessageW(owner, SelectionCancelledMessage, 0, 0);
}

void paint()
{
    PAINTSTRUCT paintStruct;
    const HDC dc = BeginPaint(window, &paintStruct);
    RECT client;
    GetClientRect(window, &client);
    const HBRUSH fill = CreateSolidBrush(selecting ? SelectionFill : FrameFill);
    FillRect(dc, &client, fill);
    DeleteObject(fill);
    if (selecting) {
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        RECT textArea{24, 24, client.right - 24, 110};
        DrawTextW(dc, Instructions, -1, &textArea, DT_WORDBREAK);
        if (dragging) {
            RECT outline = selectionRect;
            OffsetRect(&outline, -monitorRect.left, -monitorRect.top);
            FrameRect(dc, &outline, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        }
    }
    EndPaint(window, &paintStruct);
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PAINT: paint(); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEMOVE:
        if (dragging) {
            selectionRect = selectionFrom(anchor, screenPoint(lParam), monitorRect);
            InvalidateRect(window, nullptr, FALSE);
        }
        return 0;
    case WM_LBUTTONDOWN:
        if (selecting)
            beginDrag(lParam);
        return 0;
    case WM_LBUTTONUP:
        if (dragging)
            finishDrag(lParam);
        return 0;
    case WM_RBUTTONDOWN:
        if (selecting)
            cancel();
        return 0;
    case WM_CAPTURECHANGED:
        if (dragging)
            cancel();
        return 0;
    default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

} // namespace

RECT selectionFrom(POINT anchor, POINT point, const RECT& monitor)
{
    RECT rect{std::clamp(std::min(point.x, anchor.x), monitor.left, monitor.right),
              std::clamp(std::min(point.y, anchor.y), monitor.top, monitor.bottom),
              std::clamp(std::max(point.x, anchor.x), monitor.left, monitor.right),
              std::clamp(std::max(point.y, anchor.y), monitor.top, monitor.bottom)};
    // NV12 needs even sizes; only the right and bottom edges give way.
    rect.right -= (rect.right - rect.left) % 2;
    rect.bottom -= (rect.bottom - rect.top) % 2;
    return rect;
}

void create(HINSTANCE instance, HWND ownerWindow)
{
    owner = ownerWindow;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_CROSS);
    windowClass.lpszClassName = OverlayClass;
    if (!RegisterClassW(&windowClass))
        throw std::runtime_error("Overlay class registration failed");
    window =
        CreateWindowExW(SelectionStyle, OverlayClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (!window)
        throw std::runtime_error("Overlay creation failed");
    SetWindowDisplayAffinity(window, WDA_EXCLUDEFROMCAPTURE);
}

void show(HMONITOR monitor)
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info))
        throw std::runtime_error("Monitor unavailable");
    selecting = true;
    ending = Ending::None;
    monitorRect = info.rcMonitor;
    dragging = false;
    SetWindowLongPtrW(window, GWL_EXSTYLE, SelectionStyle);
    SetWindowRgn(window, nullptr, FALSE);
    SetLayeredWindowAttributes(window, 0, SelectionAlpha, LWA_ALPHA);
    SetWindowPos(window, HWND_TOPMOST, monitorRect.left, monitorRect.top, monitorRect.right - monitorRect.left,
                 monitorRect.bottom - monitorRect.top, SWP_SHOWWINDOW);
    SetForegroundWindow(window);
    InvalidateRect(window, nullptr, TRUE);
}

RECT selection()
{
    return selectionRect;
}

bool takeEnding(Ending expected)
{
    if (ending != expected)
        return false;
    ending = Ending::None;
    return true;
}

void frame(RECT region)
{
    const int width = region.right - region.left;
    const int height = region.bottom - region.top;
    selecting = false;
    SetWindowLongPtrW(window, GWL_EXSTYLE, FrameStyle);
    SetLayeredWindowAttributes(window, 0, FrameAlpha, LWA_ALPHA);
    // A ring in window coordinates whose hole is exactly the recorded region.
    const HRGN ring = CreateRectRgn(0, 0, width + 2 * FrameWidth, height + 2 * FrameWidth);
    const HRGN hole = CreateRectRgn(FrameWidth, FrameWidth, width + FrameWidth, height + FrameWidth);
    CombineRgn(ring, ring, hole, RGN_DIFF);
    DeleteObject(hole);
    if (!SetWindowRgn(window, ring, FALSE))
        DeleteObject(ring);
    SetWindowPos(window, HWND_TOPMOST, region.left - FrameWidth, region.top - FrameWidth, width + 2 * FrameWidth,
                 height + 2 * FrameWidth, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(window, nullptr, TRUE);
}

void hide()
{
    hideWindow();
}

} // namespace overlay
