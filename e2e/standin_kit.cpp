#include "e2e/standin_kit.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <iterator>

#include "e2e/menu.h"
#include "standins/video/finalize_gate.h"
#include "standins/video/standin_clip.h"
#include "video/nv12.h"

using namespace drive;
using notices::Notice;

namespace kit {
namespace {

RECT grown(RECT rect, int by)
{
    InflateRect(&rect, by, by);
    return rect;
}

// Every screen pixel's own colour, so that a shifted or cut region shows.
std::uint32_t patternPixel(LONG x, LONG y)
{
    return static_cast<std::uint32_t>(((x * 7) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 | (((x + y) * 3) & 0xFF));
}

std::vector<std::uint32_t> patternPixels(const RECT& area)
{
    std::vector<std::uint32_t> pixels;
    for (LONG y = area.top; y < area.bottom; ++y) {
        for (LONG x = area.left; x < area.right; ++x)
            pixels.push_back(patternPixel(x, y));
    }
    return pixels;
}

std::string place(POINT point)
{
    return std::to_string(point.x) + "," + std::to_string(point.y);
}

// The partial file of the clip being recorded, or an empty path.
std::filesystem::path partialClip(const std::filesystem::path& recordings)
{
    for (const std::wstring& name : filesIn(recordings)) {
        if (name.ends_with(L".mp4.partial.mp4"))
            return recordings / name;
    }
    return {};
}

// What a partial stand-in clip holds so far: its whole frames and, when asked, the newest one's bytes.
struct Recorded {
    std::uint64_t frames = 0;
    std::vector<std::uint8_t> newest;
};

Recorded readRecorded(const std::filesystem::path& partial, const RECT& region, bool withNewest)
{
    constexpr std::uint64_t ClipHeader = standin::ClipHeaderSize;
    constexpr std::uint64_t SampleHeader = standin::SampleHeaderSize;
    const auto frameBytes = static_cast<std::uint64_t>(region.right - region.left) *
                            static_cast<std::uint64_t>(region.bottom - region.top) * 3 / 2;
    Recorded recorded;
    // The recorder writes on while this reads, and renames the file once it is finished.
    const UniqueHandle file(CreateFileW(partial.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        0, nullptr));
    LARGE_INTEGER size{};
    if (file.get() == INVALID_HANDLE_VALUE || !GetFileSizeEx(file.get(), &size) ||
        static_cast<std::uint64_t>(size.QuadPart) < ClipHeader)
        return recorded;
    recorded.frames = (static_cast<std::uint64_t>(size.QuadPart) - ClipHeader) / (SampleHeader + frameBytes);
    if (!withNewest || recorded.frames == 0)
        return recorded;
    LARGE_INTEGER at{};
    at.QuadPart =
        static_cast<LONGLONG>(ClipHeader + (recorded.frames - 1) * (SampleHeader + frameBytes) + SampleHeader);
    recorded.newest.resize(frameBytes);
    DWORD read = 0;
    if (!SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) ||
        !ReadFile(file.get(), recorded.newest.data(), static_cast<DWORD>(frameBytes), &read, nullptr) ||
        read != frameBytes)
        recorded.newest.clear();
    return recorded;
}

} // namespace

bool framing(HWND overlay, const RECT& region)
{
    return visible(overlay) && sameRect(windowRect(overlay), grown(region, 2)) &&
           (GetWindowLongPtrW(overlay, GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0;
}

void expectRedFrame(const RECT& region)
{
    const RECT& r = region;
    const POINT ring[] = {{r.left - 1, r.top - 1}, {r.left - 2, r.bottom + 1}, {r.right + 1, r.bottom}};
    POINT pale{};
    const auto allRed = [&] {
        for (const POINT point : ring) {
            if (screenPixel(point) != FrameRed) {
                pale = point;
                return false;
            }
        }
        return true;
    };
    const bool red = waitFor(allRed, Patience);
    expect(red, "the frame is not red at " + place(pale));
}

std::filesystem::path awaitRecordedFrames(const Profile& profile, const RECT& region, std::size_t count)
{
    std::filesystem::path partial;
    std::uint64_t frames = 0;
    const bool recorded = waitFor(
        [&] {
            partial = partialClip(profile.recordings());
            frames = partial.empty() ? 0 : readRecorded(partial, region, false).frames;
            return frames >= count;
        },
        Patience);
    expect(recorded, partial.empty()
                         ? "no partial file while recording"
                         : "the recording holds " + std::to_string(frames) + " frames, not " + std::to_string(count) +
                               ", after " + std::to_string(Patience.count()) + " s");
    return partial;
}

void awaitRecordedPattern(const Profile& profile, const RECT& region)
{
    const std::vector<std::uint8_t> pattern = patternNv12(region);
    const std::filesystem::path partial = awaitRecordedFrames(profile, region, 1);
    expect(waitFor([&] { return readRecorded(partial, region, true).newest == pattern; }, Patience),
           "no recorded frame shows the pattern over " + describe(region) + " after " +
               std::to_string(Patience.count()) + " s");
}

std::string noticesText(const std::vector<Notice>& shown)
{
    std::string text;
    for (const Notice& notice : shown) {
        const char* icon = notice.icon == NIIF_ERROR ? "error" : notice.icon == NIIF_WARNING ? "warning" : "info";
        text += std::string(text.empty() ? "" : "; ") + "[" + icon + "] " + narrow(notice.text);
    }
    return text.empty() ? "none" : text;
}

std::vector<Notice> Notices::next(std::size_t count)
{
    std::vector<Notice> shown;
    waitFor([&] { return (shown = notices::read(folder)).size() >= seen + count; }, Patience);
    std::vector<Notice> fresh(shown.begin() + static_cast<std::ptrdiff_t>(std::min(seen, shown.size())), shown.end());
    seen = shown.size();
    if (!fresh.empty()) {
        balloonDue = true;
        last = fresh.back();
    }
    return fresh;
}

void Notices::awaitBalloon()
{
    if (!balloonDue)
        return;
    const auto shown = [] {
        for (HWND tip = FindWindowExW(nullptr, nullptr, TOOLTIPS_CLASSW, nullptr); tip;
             tip = FindWindowExW(nullptr, tip, TOOLTIPS_CLASSW, nullptr)) {
            if (visible(tip) && (GetWindowLongPtrW(tip, GWL_STYLE) & TTS_BALLOON))
                return true;
        }
        return false;
    };
    expect(waitFor(shown, Patience), "Wine showed no balloon for the notice " + narrow(last.text));
    balloonDue = false;
}

void Notices::expectNext(const std::vector<Notice>& expected, const std::string& when)
{
    const std::vector<Notice> fresh = next(expected.size());
    expect(fresh == expected, "the notices " + when + " were " + noticesText(fresh));
}

Pattern::Pattern(const RECT& area, bool topmost)
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"BrimletE2EPattern";
    RegisterClassW(&windowClass);
    const DWORD style = topmost ? WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW : 0;
    window = CreateWindowExW(style, windowClass.lpszClassName, L"pattern", WS_POPUP, area.left, area.top,
                             area.right - area.left, area.bottom - area.top, nullptr, nullptr, windowClass.hInstance,
                             nullptr);
    expect(window != nullptr, "cannot create the pattern window");
    SetWindowPos(window, topmost ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    // Painted is not yet shown: Wine hands the picture to the X server when this thread next waits.
    const POINT corners[] = {{area.left, area.top}, {area.right - 1, area.bottom - 1}};
    expect(waitFor(
               [&] {
                   return std::all_of(std::begin(corners), std::end(corners), [](POINT point) {
                       const std::uint32_t pixel = patternPixel(point.x, point.y);
                       return screenPixel(point) == RGB(pixel >> 16 & 0xFF, pixel >> 8 & 0xFF, pixel & 0xFF);
                   });
               },
               Patience),
           "the pattern is not on the screen at " + describe(area));
}

LRESULT CALLBACK Pattern::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
        return DefWindowProcW(window, message, wParam, lParam);
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(window, &paint);
    const RECT area = windowRect(window);
    const LONG width = area.right - area.left;
    const LONG height = area.bottom - area.top;
    const std::vector<std::uint32_t> pixels = patternPixels(area);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    SetDIBitsToDevice(dc, 0, 0, width, height, 0, 0, 0, height, pixels.data(), &info, DIB_RGB_COLORS);
    EndPaint(window, &paint);
    return 0;
}

std::vector<std::uint8_t> patternNv12(const RECT& region)
{
    const auto width = static_cast<std::uint32_t>(region.right - region.left);
    const auto height = static_cast<std::uint32_t>(region.bottom - region.top);
    const std::vector<std::uint32_t> pixels = patternPixels(region);
    std::vector<std::uint8_t> nv12(static_cast<size_t>(width) * height * 3 / 2);
    video::bgraToNv12(reinterpret_cast<const std::uint8_t*>(pixels.data()), static_cast<int>(width * 4),
                      static_cast<int>(width), static_cast<int>(height), nv12.data());
    return nv12;
}

FinalizeGate::FinalizeGate() : event(CreateEventW(nullptr, TRUE, FALSE, name().c_str()))
{
    expect(event && GetLastError() != ERROR_ALREADY_EXISTS, "cannot create the finalize gate");
    expect(SetEnvironmentVariableW(standin::FinalizeGateVariable, name().c_str()), "cannot name the gate");
}

FinalizeGate::~FinalizeGate()
{
    release();
    SetEnvironmentVariableW(standin::FinalizeGateVariable, nullptr);
}

void expectOpenMenu(const Recorder& recorder, const std::wstring& items, const std::string& when)
{
    const std::wstring shown = menuItems(openTrayMenu(recorder));
    expect(shown == items, "the tray menu " + when + " shows " + narrow(shown));
}

void closeMenu(const Recorder& recorder)
{
    pressKeys({VK_ESCAPE});
    expect(waitFor([&] { return !visible(recorder.window(L"#32768", nullptr)); }, Patience),
           "the tray menu did not close");
}

int menusShown(const Recorder& recorder)
{
    int shown = 0;
    for (HWND menu = FindWindowExW(nullptr, nullptr, L"#32768", nullptr); menu;
         menu = FindWindowExW(nullptr, menu, L"#32768", nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(menu, &owner);
        shown += owner == recorder.id() && visible(menu);
    }
    return shown;
}

} // namespace kit
