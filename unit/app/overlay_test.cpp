// The overlay's answers to the mouse: what it posts to its owner, the rectangle it keeps, and its frame.
#include <gtest/gtest.h>

#include <vector>

#include "app/overlay.h"

namespace {

// A hidden window of this thread that receives what the overlay posts; the overlay is made once per process.
HWND owner()
{
    static const HWND window = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"BrimletOverlayOwner";
        RegisterClassW(&windowClass);
        const HWND created = CreateWindowExW(WS_EX_TOOLWINDOW, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0,
                                             nullptr, nullptr, windowClass.hInstance, nullptr);
        overlay::create(windowClass.hInstance, created);
        return created;
    }();
    return window;
}

HWND overlayWindow()
{
    for (HWND window = FindWindowExW(nullptr, nullptr, L"OrvantoClipOverlay", nullptr); window;
         window = FindWindowExW(nullptr, window, L"OrvantoClipOverlay", nullptr)) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId())
            return window;
    }
    return nullptr;
}

RECT primaryMonitor()
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcMonitor;
}

bool sameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// A mouse message at a screen point, delivered as the window would get it (client coordinates of the monitor).
void mouse(UINT message, POINT at)
{
    const RECT monitor = primaryMonitor();
    SendMessageW(overlayWindow(), message, 0, MAKELPARAM(at.x - monitor.left, at.y - monitor.top));
}

// What the overlay posted to its owner since the last look.
std::vector<UINT> posted()
{
    std::vector<UINT> messages;
    MSG message;
    while (
        PeekMessageW(&message, owner(), overlay::SelectionDoneMessage, overlay::SelectionCancelledMessage, PM_REMOVE))
        messages.push_back(message.message);
    return messages;
}

class Overlay : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(owner(), nullptr);
        ASSERT_NE(overlayWindow(), nullptr);
        overlay::show(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
        posted();
    }
    void TearDown() override { overlay::hide(); }
};

const std::vector<UINT> Done{overlay::SelectionDoneMessage};
const std::vector<UINT> Cancelled{overlay::SelectionCancelledMessage};

TEST_F(Overlay, ReleaseEndsTheDragWithOneReportAndTheTrimmedRectangle)
{
    mouse(WM_LBUTTONDOWN, {100, 100});
    EXPECT_EQ(GetCapture(), overlayWindow());
    mouse(WM_MOUSEMOVE, {200, 150});
    EXPECT_TRUE(sameRect(overlay::selection(), {100, 100, 200, 150}));
    mouse(WM_LBUTTONUP, {301, 251});
    EXPECT_TRUE(sameRect(overlay::selection(), {100, 100, 300, 250}));
    // The capture the release gives up cancels nothing.
    EXPECT_EQ(posted(), Done);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(IsWindowVisible(overlayWindow()));
    // The ending is what lets the owner trust the report, once.
    EXPECT_FALSE(overlay::takeEnding(overlay::Ending::Cancelled));
    EXPECT_TRUE(overlay::takeEnding(overlay::Ending::Done));
    EXPECT_FALSE(overlay::takeEnding(overlay::Ending::Done));
}

TEST_F(Overlay, ClickWithoutMoveReportsAnEmptyRectangleAtThePoint)
{
    mouse(WM_LBUTTONDOWN, {300, 200});
    mouse(WM_LBUTTONUP, {300, 200});
    EXPECT_EQ(posted(), Done);
    EXPECT_TRUE(sameRect(overlay::selection(), {300, 200, 300, 200}));
}

TEST_F(Overlay, CancelsHideAndKeepTheLastRectangle)
{
    mouse(WM_LBUTTONDOWN, {10, 10});
    mouse(WM_LBUTTONUP, {50, 40});
    const RECT kept = overlay::selection();
    const struct {
        const char* name;
        bool drag;
        void (*cancel)();
    } cases[] = {
        {"right press without a drag", false,
         [] {
             mouse(WM_RBUTTONDOWN, {400, 400});
         }},
        {"right press during a drag", true,
         [] {
             mouse(WM_RBUTTONDOWN, {400, 400});
         }},
        {"another window takes the capture", true, [] { SetCapture(owner()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        overlay::show(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
        posted();
        if (c.drag)
            mouse(WM_LBUTTONDOWN, {300, 300});
        c.cancel();
        EXPECT_EQ(posted(), Cancelled);
        EXPECT_FALSE(overlay::takeEnding(overlay::Ending::Done));
        EXPECT_TRUE(overlay::takeEnding(overlay::Ending::Cancelled));
        EXPECT_FALSE(IsWindowVisible(overlayWindow()));
        if (!c.drag) {
            EXPECT_TRUE(sameRect(overlay::selection(), kept));
        }
        ReleaseCapture();
    }
}

TEST_F(Overlay, WithoutADragMouseMessagesChangeNothing)
{
    mouse(WM_LBUTTONUP, {500, 500});
    mouse(WM_MOUSEMOVE, {600, 600});
    EXPECT_TRUE(posted().empty());
    EXPECT_TRUE(IsWindowVisible(overlayWindow()));
    overlay::hide();
    overlay::hide();
    EXPECT_TRUE(posted().empty());
}

TEST_F(Overlay, FrameIsAClickThroughRingAroundTheRegionUntilTheNextSelection)
{
    overlay::hide();
    const RECT region{300, 200, 700, 460};
    overlay::frame(region);
    const HWND window = overlayWindow();
    RECT placed{};
    GetWindowRect(window, &placed);
    EXPECT_TRUE(sameRect(placed, {298, 198, 702, 462}));
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_EXSTYLE) & (WS_EX_TRANSPARENT | WS_EX_NOACTIVATE),
              WS_EX_TRANSPARENT | WS_EX_NOACTIVATE);
    const HRGN ring = CreateRectRgn(0, 0, 0, 0);
    ASSERT_EQ(GetWindowRgn(window, ring), COMPLEXREGION);
    EXPECT_TRUE(PtInRegion(ring, 0, 0));
    EXPECT_TRUE(PtInRegion(ring, 1, 200));
    EXPECT_TRUE(PtInRegion(ring, 403, 263));
    EXPECT_FALSE(PtInRegion(ring, 2, 2));
    EXPECT_FALSE(PtInRegion(ring, 401, 261));
    mouse(WM_RBUTTONDOWN, {300, 200});
    mouse(WM_LBUTTONDOWN, {300, 200});
    EXPECT_TRUE(posted().empty());
    EXPECT_EQ(GetCapture(), nullptr);

    overlay::show(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY));
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_EXSTYLE) & (WS_EX_TRANSPARENT | WS_EX_NOACTIVATE), 0);
    EXPECT_EQ(GetWindowRgn(window, ring), ERROR);
    GetWindowRect(window, &placed);
    EXPECT_TRUE(sameRect(placed, primaryMonitor()));
    DeleteObject(ring);
}

} // namespace
