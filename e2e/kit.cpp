#include "e2e/kit.h"

#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "e2e/menu.h"
#include "standins/video/finalize_gate.h"
#include "video/nv12.h"

using namespace std::chrono_literals;
using namespace drive;
using notices::Notice;

namespace kit {
namespace {

constexpr UINT RecordingDoneMessage = WM_APP + 2;
constexpr UINT SelectionDoneMessage = WM_APP + 10;
constexpr UINT SelectionCancelledMessage = WM_APP + 11;

std::string hex(DWORD value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

RECT primaryMonitor()
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcMonitor;
}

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

// What another program may put where the recorder's worker puts its outcome record: none, a small and a large value.
constexpr LPARAM StrayRecords[] = {0, 0x30, static_cast<LPARAM>(0x7FF6DEADBEE0)};

// Any program can post the tray window its worker's "recording done" message, or the overlay's "selection done" and
// "selection cancelled". Each stray one is posted and sent: the recorder must answer at once (no wait on a running
// worker) and live on; the caller checks the state.
void sendStrays(const Recorder& recorder, std::initializer_list<UINT> messages, const std::string& when)
{
    const HWND tray = recorder.trayWindow();
    for (const UINT message : messages)
        for (const LPARAM stray : StrayRecords)
            PostMessageW(tray, message, 0, stray);
    for (const UINT message : messages)
        for (const LPARAM stray : StrayRecords) {
            try {
                sendToTray(recorder, message, 0, 5s, stray);
            } catch (const Failure& failure) {
                throw Failure("a stray message " + when + ": " + failure.what());
            }
        }
}

} // namespace

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool visible(HWND window)
{
    return IsWindowVisible(window) != FALSE;
}

bool framing(HWND overlay, const RECT& region)
{
    return visible(overlay) && sameRect(windowRect(overlay), grown(region, 2)) &&
           (GetWindowLongPtrW(overlay, GWL_EXSTYLE) & WS_EX_TRANSPARENT) != 0;
}

bool selecting(HWND overlay)
{
    return visible(overlay) && sameRect(windowRect(overlay), primaryMonitor()) &&
           (GetWindowLongPtrW(overlay, GWL_EXSTYLE) & WS_EX_TRANSPARENT) == 0;
}

void expectSelecting(const Recorder& recorder, const std::string& when)
{
    const HWND overlay = recorder.overlayWindow();
    expect(waitFor([&] { return selecting(overlay); }, 5s),
           "the overlay does not cover the monitor " + when +
               (visible(overlay) ? "; it is at " : "; it is hidden at ") + describe(windowRect(overlay)));
}

void expectHidden(const Recorder& recorder, const std::string& when)
{
    expect(waitFor([&] { return !visible(recorder.overlayWindow()); }, 10s), "the overlay is still shown " + when);
}

void expectStays(const std::function<bool()>& condition, const std::string& what)
{
    bool held = true;
    waitFor([&] { return !(held = condition()); }, 800ms);
    expect(held, what);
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
    waitFor([&] { return (shown = notices::read(folder)).size() >= seen + count; }, 10s);
    std::vector<Notice> fresh(shown.begin() + static_cast<std::ptrdiff_t>(std::min(seen, shown.size())), shown.end());
    seen = shown.size();
    return fresh;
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
    pause(200ms);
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

KeyWitness::KeyWitness()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"BrimletE2EKeys";
    RegisterClassW(&windowClass);
    window = CreateWindowExW(0, windowClass.lpszClassName, L"keys", WS_POPUP | WS_VISIBLE, 1500, 800, 100, 100, nullptr,
                             nullptr, windowClass.hInstance, nullptr);
    expect(window != nullptr, "cannot create the key window");
    count = 0;
    releaseCount = 0;
    SetForegroundWindow(window);
    SetFocus(window);
    expect(waitFor([&] { return GetForegroundWindow() == window; }, 2s), "the key window cannot take the focus");
}

LRESULT CALLBACK KeyWitness::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN && wParam == VK_ESCAPE)
        ++count;
    if (message == WM_KEYUP && wParam == VK_ESCAPE)
        ++releaseCount;
    return DefWindowProcW(window, message, wParam, lParam);
}

void emptyClipboard()
{
    expect(waitFor([] { return OpenClipboard(nullptr) != FALSE; }, 2s), "cannot open the clipboard");
    EmptyClipboard();
    CloseClipboard();
}

HWND openTrayMenu(const Recorder& recorder)
{
    PostMessageW(recorder.trayWindow(), TrayCallbackMessage, 1, WM_RBUTTONUP);
    HWND popup = nullptr;
    expect(waitFor([&] { return (popup = recorder.window(L"#32768", nullptr)) != nullptr && visible(popup); }, 5s),
           "the tray menu did not open");
    return popup;
}

void pressEach(std::initializer_list<WORD> keys)
{
    for (WORD key : keys)
        pressKeys({key});
}

void chooseFromMenu(const Recorder& recorder, std::initializer_list<WORD> keys)
{
    openTrayMenu(recorder);
    pressEach(keys);
}

void expectCleanExit(const Recorder& recorder, std::chrono::milliseconds limit)
{
    expect(recorder.exited(limit), "the recorder did not end after Exit");
    expect(recorder.exitCode() == 0, "the recorder ended with " + std::to_string(recorder.exitCode()));
}

// "Exit" is the last item: Up from no selection reaches it.
void exitFromMenu(const Recorder& recorder, std::chrono::milliseconds limit)
{
    chooseFromMenu(recorder, {VK_UP, VK_RETURN});
    expectCleanExit(recorder, limit);
}

HWND waitForSettings(const Recorder& recorder)
{
    HWND dialog = nullptr;
    waitFor([&] { return (dialog = recorder.window(nullptr, SettingsTitle)) != nullptr && visible(dialog); }, 10s);
    expect(dialog != nullptr, "the Settings dialog did not open");
    return dialog;
}

void closeSettings(const Recorder& recorder, HWND dialog)
{
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    expect(waitFor([&] { return recorder.window(nullptr, SettingsTitle) == nullptr; }, 5s),
           "the Settings dialog did not close");
}

void expectNoSettings(const Recorder& recorder, const std::string& when)
{
    expectStays([&] { return recorder.window(nullptr, SettingsTitle) == nullptr; },
                "the Settings dialog opened " + when);
}

LRESULT sendToTray(const Recorder& recorder, UINT message, WPARAM wParam, std::chrono::milliseconds limit,
                   LPARAM lParam)
{
    DWORD_PTR answer = 0;
    const bool answered = SendMessageTimeoutW(recorder.trayWindow(), message, wParam, lParam, SMTO_BLOCK,
                                              static_cast<UINT>(limit.count()), &answer) != 0;
    const std::string what = "message " + std::to_string(message);
    expect(answered || !recorder.exited(5s), "the recorder ended with " + hex(recorder.exitCode()) + " on " + what);
    expect(answered, "the tray window did not answer " + what + " in time");
    return static_cast<LRESULT>(answer);
}

void sendStrayOutcomes(const Recorder& recorder, const std::string& when)
{
    sendStrays(recorder, {RecordingDoneMessage}, when);
}

void sendStrayEnds(const Recorder& recorder, const std::string& when)
{
    sendStrays(recorder, {RecordingDoneMessage, SelectionDoneMessage, SelectionCancelledMessage}, when);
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
    expect(waitFor([&] { return !visible(recorder.window(L"#32768", nullptr)); }, 5s), "the tray menu did not close");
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
