#include "video/capture.h"

#include "standins/video/standin.h"
#include "standins/video/standin_clip.h"
#include "unit/video/timed_recording.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

// A green window at a known place on the real screen.
class GreenWindow {
public:
    explicit GreenWindow(RECT place)
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hbrBackground = brush;
        windowClass.lpszClassName = L"VideoScreenTestGreen";
        RegisterClassW(&windowClass);
        window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, windowClass.lpszClassName, L"", WS_POPUP, place.left,
                                 place.top, place.right - place.left, place.bottom - place.top, nullptr, nullptr,
                                 windowClass.hInstance, nullptr);
        ShowWindow(window, SW_SHOWNOACTIVATE);
        UpdateWindow(window);
        MSG message;
        for (int round = 0; round < 20; ++round) {
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            Sleep(10);
        }
    }
    GreenWindow(const GreenWindow&) = delete;
    GreenWindow& operator=(const GreenWindow&) = delete;
    ~GreenWindow()
    {
        DestroyWindow(window);
        DeleteObject(brush);
    }
    HWND window = nullptr;

private:
    HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
};

// Without a script the stand-in shows the real primary monitor through GDI and writes the clip.
TEST(VideoScreenStandIn, RecordsWhatTheScreenShowsInTheRegion)
{
    const RECT region{100, 60, 164, 108};
    GreenWindow green(region);
    ASSERT_NE(green.window, nullptr);
    standin::playScreen();
    const std::wstring path = L"screen-standin.mp4";
    std::filesystem::remove(path);
    const std::string error = videotest::recordFor(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), region,
                                                   path, std::chrono::milliseconds(300));
    ASSERT_EQ(error, "");
    const standin::Clip clip = standin::readClip(path);
    EXPECT_EQ(clip.width, 64u);
    EXPECT_EQ(clip.height, 48u);
    ASSERT_FALSE(clip.samples.empty());
    EXPECT_EQ(clip.samples[0].time, 0);
    for (const auto& sample : clip.samples) {
        ASSERT_EQ(sample.bytes.size(), 64u * 48 * 3 / 2);
        for (std::size_t i = 0; i < 64 * 48; ++i)
            ASSERT_EQ(sample.bytes[i], 144) << i; // green luma
        for (std::size_t i = 64 * 48; i < sample.bytes.size(); i += 2) {
            ASSERT_EQ(sample.bytes[i], 54) << i;
            ASSERT_EQ(sample.bytes[i + 1], 34) << i;
        }
    }
}

} // namespace
