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
        // Painted is not yet shown: Wine hands the picture over when this thread waits for messages.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!(shown = onScreen(place)) && std::chrono::steady_clock::now() < end) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageW(&message);
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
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
    bool shown = false;

private:
    static bool onScreen(const RECT& place)
    {
        const HDC screen = GetDC(nullptr);
        const bool green = GetPixel(screen, place.left, place.top) == RGB(0, 255, 0) &&
                           GetPixel(screen, place.right - 1, place.bottom - 1) == RGB(0, 255, 0);
        ReleaseDC(nullptr, screen);
        return green;
    }
    HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
};

// Without a script the stand-in shows the real primary monitor through GDI and writes the clip.
TEST(VideoScreenStandIn, RecordsWhatTheScreenShowsInTheRegion)
{
    const RECT region{100, 60, 164, 108};
    GreenWindow green(region);
    ASSERT_NE(green.window, nullptr);
    ASSERT_TRUE(green.shown) << "the green window is not on the screen";
    standin::playScreen();
    const std::wstring path = L"screen-standin.mp4";
    std::filesystem::remove(path);
    // Stopped once the clip holds a few frames, however long the start takes; a stop before the first frame fails.
    constexpr std::uintmax_t Frames = 3, Header = standin::ClipHeaderSize,
                             Sample = standin::SampleHeaderSize + 64 * 48 * 3 / 2;
    const auto recorded = [&] {
        std::error_code missing;
        return std::filesystem::file_size(path, missing) >= Header + Frames * Sample && !missing;
    };
    const std::string error = videotest::recordUntil(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), region,
                                                     path, recorded, std::chrono::seconds(60));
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
