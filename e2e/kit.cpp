#include "e2e/kit.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "e2e/menu.h"

using namespace std::chrono_literals;
using namespace drive;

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

std::string windowClass(HWND window)
{
    wchar_t name[128] = {};
    if (!window || !GetClassNameW(window, name, 128))
        return "no window";
    return "a window of class " + narrow(name);
}

RECT primaryMonitor()
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcMonitor;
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
                sendToTray(recorder, message, 0, stray);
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

bool selecting(HWND overlay)
{
    return visible(overlay) && sameRect(windowRect(overlay), primaryMonitor()) &&
           (GetWindowLongPtrW(overlay, GWL_EXSTYLE) & WS_EX_TRANSPARENT) == 0;
}

void expectSelecting(const Recorder& recorder, const std::string& when)
{
    const HWND overlay = recorder.overlayWindow();
    expect(waitFor([&] { return selecting(overlay); }, Patience),
           "the overlay does not cover the monitor " + when +
               (visible(overlay) ? "; it is at " : "; it is hidden at ") + describe(windowRect(overlay)));
}

void expectHidden(const Recorder& recorder, const std::string& when)
{
    expect(waitFor([&] { return !visible(recorder.overlayWindow()); }, Patience), "the overlay is still shown " + when);
}

void expectStays(const std::function<void()>& handled, const std::function<bool()>& condition, const std::string& what)
{
    handled();
    bool held = true;
    waitFor([&] { return !(held = condition()); }, 800ms);
    expect(held, what);
}

std::function<void()> queueHandled(const Recorder& recorder)
{
    return [&recorder] { awaitQueueTaken(recorder.trayWindow()); };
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
    expect(waitFor([&] { return GetForegroundWindow() == window; }, Patience), "the key window cannot take the focus");
}

bool KeyWitness::sendInFront(bool upOnly)
{
    SetForegroundWindow(window);
    expect(waitFor([&] { return GetForegroundWindow() == window; }, Patience), "the key window cannot take the focus");
    sendKeys({VK_ESCAPE}, upOnly);
    // Input goes to the window in front when it is queued, before SendInput returns.
    const bool held = GetForegroundWindow() == window;
    pause(100ms);
    return held;
}

void KeyWitness::pressEscape()
{
    const auto end = std::chrono::steady_clock::now() + Patience;
    for (;;) {
        const int downs = count;
        const int ups = releaseCount;
        const bool held = sendInFront(false);
        if (held || (count == downs + 1 && releaseCount == ups + 1))
            return;
        expect(count == downs && releaseCount == ups, "the foreground moved to " + windowClass(GetForegroundWindow()) +
                                                          " while Escape reached the key window in part");
        expect(std::chrono::steady_clock::now() < end,
               "the key window kept losing the foreground to " + windowClass(GetForegroundWindow()));
    }
}

void KeyWitness::unseen(bool upOnly)
{
    expect(sendInFront(upOnly), "the foreground moved to " + windowClass(GetForegroundWindow()) +
                                    " while Escape was pressed, so a key that passed the recorder might not show");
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
    expect(waitFor([] { return OpenClipboard(nullptr) != FALSE; }, Patience), "cannot open the clipboard");
    EmptyClipboard();
    CloseClipboard();
}

HWND openTrayMenu(const Recorder& recorder)
{
    PostMessageW(recorder.trayWindow(), TrayCallbackMessage, 1, WM_RBUTTONUP);
    HWND popup = nullptr;
    expect(
        waitFor([&] { return (popup = recorder.window(L"#32768", nullptr)) != nullptr && visible(popup); }, Patience),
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

void expectCleanExit(const Recorder& recorder)
{
    expect(recorder.exited(Patience), "the recorder did not end after Exit");
    expect(recorder.exitCode() == 0, "the recorder ended with " + std::to_string(recorder.exitCode()));
}

// "Exit" is the last item: Up from no selection reaches it.
void exitFromMenu(const Recorder& recorder)
{
    chooseFromMenu(recorder, {VK_UP, VK_RETURN});
    expectCleanExit(recorder);
}

HWND waitForSettings(const Recorder& recorder)
{
    HWND dialog = nullptr;
    waitFor([&] { return (dialog = recorder.window(nullptr, SettingsTitle)) != nullptr && visible(dialog); }, Patience);
    expect(dialog != nullptr, "the Settings dialog did not open");
    return dialog;
}

void closeSettings(const Recorder& recorder, HWND dialog)
{
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    expect(waitFor([&] { return recorder.window(nullptr, SettingsTitle) == nullptr; }, Patience),
           "the Settings dialog did not close");
}

void expectNoSettings(const Recorder& recorder, const std::function<void()>& handled, const std::string& when)
{
    expectStays(
        handled, [&] { return recorder.window(nullptr, SettingsTitle) == nullptr; },
        "the Settings dialog opened " + when);
}

LRESULT sendToTray(const Recorder& recorder, UINT message, WPARAM wParam, LPARAM lParam)
{
    DWORD_PTR answer = 0;
    const bool answered =
        SendMessageTimeoutW(recorder.trayWindow(), message, wParam, lParam, SMTO_BLOCK, PatienceMs, &answer) != 0;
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

} // namespace kit
