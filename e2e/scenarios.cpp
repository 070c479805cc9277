// End-to-end scenarios of the recorder, run against the real program from outside.
//   recorder_e2e <scenario> <recorder executable>
// "poses" is no test: scripts/screenshot-recorder.sh photographs the overlay while it holds still.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "e2e/drive.h"
#include "e2e/menu.h"
#include "standins/notices/notices.h"
#include "standins/video/finalize_gate.h"
#include "standins/video/standin_clip.h"
#include "storage/storage.h"
#include "video/nv12.h"

using namespace std::chrono_literals;
using namespace drive;
using notices::Notice;

namespace {

constexpr UINT TrayCallbackMessage = WM_APP + 1;
constexpr UINT RecordingDoneMessage = WM_APP + 2;
constexpr UINT SelectionDoneMessage = WM_APP + 10;
constexpr UINT SelectionCancelledMessage = WM_APP + 11;
constexpr wchar_t InstanceMutex[] = L"Local\\OrvantoBrimlet-v1";
constexpr wchar_t SettingsTitle[] = L"Vidirez Aruv - Settings";
constexpr COLORREF FrameRed = RGB(255, 64, 64);
constexpr wchar_t Finishing[] = L"Finishing clip\u2026";
constexpr wchar_t Copied[] = L"Copied \u2014 paste the video file.";
// Where the driver paints its pattern; every recorded region lies inside it.
constexpr RECT PatternArea{40, 60, 760, 560};

constexpr char DefaultConfig[] = "; Use tray Settings to change the shortcut.\r\n"
                                 "; Modifiers: Alt=1 Ctrl=2 Shift=4 Win=8; add them.\r\n"
                                 "; Key: Windows virtual-key decimal (7=55, F8=119).\r\n"
                                 "[hotkey]\r\n"
                                 "modifiers=6\r\n"
                                 "key=55\r\n";

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

std::string hex(DWORD value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

std::string fileText(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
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

// The overlay must keep its state for a while: a refused request changes nothing.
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

// The balloon notices that a recorder on the video stand-in logs, taken in the order it showed them.
class Notices {
public:
    explicit Notices(const Profile& profile) : folder(profile.dataFolder().parent_path()) {}

    // Waits for the next `count` notices; returns them with any that came meanwhile.
    std::vector<Notice> next(std::size_t count)
    {
        std::vector<Notice> shown;
        waitFor([&] { return (shown = notices::read(folder)).size() >= seen + count; }, 10s);
        std::vector<Notice> fresh(shown.begin() + static_cast<std::ptrdiff_t>(std::min(seen, shown.size())),
                                  shown.end());
        seen = shown.size();
        return fresh;
    }

    void expectNext(const std::vector<Notice>& expected, const std::string& when)
    {
        const std::vector<Notice> fresh = next(expected.size());
        expect(fresh == expected, "the notices " + when + " were " + noticesText(fresh));
    }

private:
    std::filesystem::path folder;
    std::size_t seen = 0;
};

const std::vector<Notice> FinishedAndCopied{{NIIF_INFO, Finishing}, {NIIF_INFO, Copied}};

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

// A window of the driver that shows the pattern where it lies. A topmost one over a recorded region stands in for a
// moving desktop: Wine clips windows below the red frame by its whole rectangle, so only a window above it shows.
class Pattern {
public:
    Pattern(const RECT& area, bool topmost)
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"BrimletE2EPattern";
        RegisterClassW(&windowClass);
        const DWORD style = topmost ? WS_EX_TOPMOST | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW : 0;
        window = CreateWindowExW(style, windowClass.lpszClassName, L"pattern", WS_POPUP, area.left, area.top,
                                 area.right - area.left, area.bottom - area.top, nullptr, nullptr,
                                 windowClass.hInstance, nullptr);
        expect(window != nullptr, "cannot create the pattern window");
        SetWindowPos(window, topmost ? HWND_TOPMOST : HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        pause(200ms);
    }
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;
    ~Pattern() { DestroyWindow(window); }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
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
    HWND window = nullptr;
};

// The pattern over a region as the recorder's converter turns it into a frame.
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

// A focused window of the driver that counts the Escape key's downs and ups.
class KeyWitness {
public:
    KeyWitness()
    {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"BrimletE2EKeys";
        RegisterClassW(&windowClass);
        window = CreateWindowExW(0, windowClass.lpszClassName, L"keys", WS_POPUP | WS_VISIBLE, 1500, 800, 100, 100,
                                 nullptr, nullptr, windowClass.hInstance, nullptr);
        expect(window != nullptr, "cannot create the key window");
        count = 0;
        releaseCount = 0;
        SetForegroundWindow(window);
        SetFocus(window);
        expect(waitFor([&] { return GetForegroundWindow() == window; }, 2s), "the key window cannot take the focus");
    }
    KeyWitness(const KeyWitness&) = delete;
    KeyWitness& operator=(const KeyWitness&) = delete;
    ~KeyWitness() { DestroyWindow(window); }
    int escapes() const { return count; }
    int releases() const { return releaseCount; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_KEYDOWN && wParam == VK_ESCAPE)
            ++count;
        if (message == WM_KEYUP && wParam == VK_ESCAPE)
            ++releaseCount;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    static inline int count = 0;
    static inline int releaseCount = 0;
    HWND window = nullptr;
};

void emptyClipboard()
{
    expect(waitFor([] { return OpenClipboard(nullptr) != FALSE; }, 2s), "cannot open the clipboard");
    EmptyClipboard();
    CloseClipboard();
}

// Opens the tray menu as the shell's right-click callback does; returns its popup window.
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

// Chooses a tray menu command by keyboard.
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
void exitFromMenu(const Recorder& recorder, std::chrono::milliseconds limit = 10s)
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

struct Drag {
    POINT from;
    POINT to;
    RECT region; // what the overlay makes of the drag
};

// A drag from the top left to the bottom right of a region that needs no trimming.
Drag across(const RECT& region)
{
    return {{region.left, region.top}, {region.right, region.bottom}, region};
}

// From the shortcut to the red frame around the dragged region; returns the overlay.
HWND beginRecording(const Recorder& recorder, const Drag& drag)
{
    pressShortcut();
    expectSelecting(recorder, "after the shortcut");
    drive::drag(drag.from, drag.to);
    const HWND overlay = recorder.overlayWindow();
    expect(waitFor([&] { return framing(overlay, drag.region); }, 5s),
           "no red frame around " + describe(drag.region) + "; the overlay is at " + describe(windowRect(overlay)));
    return overlay;
}

void startup(const std::filesystem::path& recorderFile)
{
    Profile profile(L"startup");
    {
        Recorder recorder(recorderFile);
        const HWND tray = recorder.trayWindow();
        expect(!visible(tray), "the tray window is visible");
        expect(fileText(profile.dataFolder() / L"config.ini") == DefaultConfig,
               "config.ini is not the 180-byte default");
        expect(std::filesystem::is_directory(profile.recordings()), "no Recordings folder");

        expect(runToEnd(recorderFile, L"", 10s) == 0, "a second copy did not end with 0");
        const HWND dialog = waitForSettings(recorder);
        // A further copy while Settings is open only brings it forward.
        expect(runToEnd(recorderFile, L"--settings", 10s) == 0, "a third copy did not end with 0");
        expect(recorder.window(nullptr, SettingsTitle) == dialog, "a second Settings dialog opened");
        closeSettings(recorder, dialog);

        exitFromMenu(recorder);
    }
    // An existing config.ini is never rewritten, and only the exact word opens Settings.
    const std::string ownConfig = "[hotkey]\nmodifiers=3\nkey=56\n; mine\n";
    std::ofstream(profile.dataFolder() / L"config.ini", std::ios::binary) << ownConfig;
    for (const wchar_t* ignored : {L"--Settings", L"\"--settings\"", L"--settings x"}) {
        Recorder recorder(recorderFile, ignored);
        recorder.trayWindow();
        expectNoSettings(recorder, "for the command line " + narrow(ignored));
        exitFromMenu(recorder);
    }
    Recorder recorder(recorderFile, L"--settings");
    closeSettings(recorder, waitForSettings(recorder));
    expect(fileText(profile.dataFolder() / L"config.ini") == ownConfig, "an existing config.ini was changed");
    PostMessageW(recorder.trayWindow(), WM_CLOSE, 0, 0);
    expectCleanExit(recorder, 10s);

    // An invalid shortcut registers nothing, and the tray menu still records.
    std::ofstream(profile.dataFolder() / L"config.ini", std::ios::binary) << "[hotkey]\nmodifiers=6\nkey=0\n";
    Recorder unregistered(recorderFile);
    unregistered.trayWindow();
    expectStays([] { return !shortcutHeld(); }, "an invalid config.ini registered a shortcut");
    chooseFromMenu(unregistered, {VK_DOWN, VK_RETURN});
    expectSelecting(unregistered, "after Record region");
    pressKeys({VK_ESCAPE});
    expectHidden(unregistered, "after Escape");
    exitFromMenu(unregistered);
}

// One recording from the shortcut to the clip on the clipboard; returns the published clip.
std::filesystem::path recordOnce(const Recorder& recorder, const Profile& profile, Notices& notices, const Drag& drag)
{
    emptyClipboard();
    const HWND overlay = beginRecording(recorder, drag);
    const RECT& r = drag.region;
    for (POINT ring : {POINT{r.left - 1, r.top - 1}, POINT{r.left - 2, r.bottom + 1}, POINT{r.right + 1, r.bottom}}) {
        expect(screenPixel(ring) == FrameRed,
               "the frame is not red at " + std::to_string(ring.x) + "," + std::to_string(ring.y));
    }
    expect(screenPixel({r.left, r.top}) != FrameRed && screenPixel({r.right - 1, r.bottom - 1}) != FrameRed,
           "the frame reaches into the region");
    std::filesystem::path dropped;
    {
        const Pattern screen(r, true);
        pause(600ms);
        pressKeys({VK_ESCAPE});
    }
    expect(waitFor([&] { return !(dropped = clipboardDrop()).empty(); }, 15s), "no clip reached the clipboard");
    expect(!visible(overlay), "the frame outlived the recording");
    notices.expectNext(FinishedAndCopied, "of a recording");

    const std::filesystem::path clip = profile.recordings() / dropped.filename();
    expect(clip::ownedName(clip.filename().native()), "the clip's name is not an owned name: " + narrow(clip.native()));
    expect(dropped == storage::physicalPath(clip, true), "the drop does not name the clip's physical path");
    const auto ledgerNames = ledger(profile.recordings());
    expect(!ledgerNames.empty() && ledgerNames.back() == clip.filename().native(),
           "the ledger does not end with the clip");

    const standin::Clip frames = standin::readClip(clip);
    const auto width = static_cast<std::uint32_t>(r.right - r.left);
    const auto height = static_cast<std::uint32_t>(r.bottom - r.top);
    expect(frames.width == width && frames.height == height, "the clip's size is not the region's");
    expect(!frames.samples.empty(), "the clip holds no frame");
    expect(frames.samples.back().bytes == patternNv12(r), "the last frame does not show the region " + describe(r));
    return clip;
}

void expectOnlyClips(const Profile& profile, const std::vector<std::filesystem::path>& clips)
{
    std::vector<std::wstring> expected{L"completed.txt"};
    std::vector<std::wstring> names;
    for (const auto& clip : clips)
        names.push_back(clip.filename().native());
    expected.insert(expected.end(), names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    expect(filesIn(profile.recordings()) == expected, "the Recordings folder does not hold exactly the newest clips");
    expect(ledger(profile.recordings()) == names, "the ledger does not list the newest clips, oldest first");
}

void recordings(const std::filesystem::path& recorderFile)
{
    Profile profile(L"recordings");
    Notices notices(profile);
    const Pattern background(PatternArea, false);
    Recorder recorder(recorderFile);
    recorder.awaitShortcut();
    // Reversed, odd-sized and smallest drags among them; each region lies on the pattern.
    const Drag drags[] = {
        {{100, 100}, {421, 301}, {100, 100, 420, 300}}, {{421, 301}, {100, 100}, {100, 100, 420, 300}},
        {{200, 200}, {216, 216}, {200, 200, 216, 216}}, {{50, 70}, {151, 171}, {50, 70, 150, 170}},
        {{700, 500}, {300, 250}, {300, 250, 700, 500}}, {{40, 60}, {760, 560}, {40, 60, 760, 560}},
    };
    std::vector<std::filesystem::path> clips;
    for (const Drag& drag : drags) {
        try {
            clips.push_back(recordOnce(recorder, profile, notices, drag));
        } catch (const Failure& failure) {
            throw Failure("recording " + std::to_string(clips.size() + 1) + ": " + failure.what());
        }
    }
    expect(!std::filesystem::exists(clips.front()), "the oldest of six clips was kept");
    expectOnlyClips(profile, {clips.begin() + 1, clips.end()});

    // Retention that cannot rewrite the ledger only warns: the clip stays, unlisted, and still reaches the clipboard.
    const std::filesystem::path blocked = profile.recordings() / L"completed.txt.new";
    std::filesystem::create_directory(blocked);
    const auto listed = ledger(profile.recordings());
    emptyClipboard();
    beginRecording(recorder, across({100, 100, 260, 220}));
    pressKeys({VK_ESCAPE});
    std::filesystem::path dropped;
    expect(waitFor([&] { return !(dropped = clipboardDrop()).empty(); }, 15s),
           "a clip whose retention failed was not handed off");
    const std::filesystem::path kept = profile.recordings() / dropped.filename();
    expect(clip::ownedName(kept.filename().native()) && std::filesystem::exists(kept),
           "a clip whose retention failed is not in Recordings");
    expect(ledger(profile.recordings()) == listed, "a failed retention changed the ledger");
    std::filesystem::remove(blocked);
    // The warning outlasts the hand-off: the notice that ends it repeats the warning.
    const std::vector<Notice> warned = notices.next(3);
    const std::wstring retention = L"Clip saved; retention warning: ";
    expect(warned.size() == 3 && warned[0] == Notice{NIIF_INFO, Finishing} && warned[1].icon == NIIF_ERROR &&
               warned[1].text.starts_with(retention) && warned[1].text.size() > retention.size() &&
               warned[2] == Notice{NIIF_WARNING, Copied + (L"\n" + warned[1].text)},
           "the notices of a failed retention were " + noticesText(warned));

    // A file that takes the clip's name while it is recorded is never replaced: the recording fails instead, and
    // its partial file goes.
    emptyClipboard();
    beginRecording(recorder, across({100, 100, 260, 220}));
    std::filesystem::path partial;
    expect(waitFor(
               [&] {
                   for (const std::wstring& name : filesIn(profile.recordings())) {
                       if (name.ends_with(L".mp4.partial.mp4"))
                           partial = profile.recordings() / name;
                   }
                   return !partial.empty();
               },
               5s),
           "no partial file while recording");
    const std::filesystem::path squatted = profile.recordings() / partial.stem().stem(); // less ".partial.mp4"
    std::ofstream(squatted, std::ios::binary) << "mine";
    const auto before = filesIn(profile.recordings());
    pressKeys({VK_ESCAPE});
    expect(waitFor([&] { return !std::filesystem::exists(partial); }, 15s), "the partial file survived");
    expectHidden(recorder, "after a failed publish");
    expect(fileText(squatted) == "mine", "the publish replaced a file of the clip's name");
    std::filesystem::path seen;
    waitFor([&] { return !(seen = clipboardDrop()).empty(); }, 1500ms);
    expect(seen.empty(), "a clip that was not published reached the clipboard: " + narrow(seen.native()));
    auto after = filesIn(profile.recordings());
    after.push_back(partial.filename().native());
    std::sort(after.begin(), after.end());
    expect(after == before, "a failed publish left or took a file");
    notices.expectNext({{NIIF_INFO, Finishing}, {NIIF_ERROR, L"Cannot publish completed MP4"}}, "of a failed publish");
    pressShortcut();
    expectSelecting(recorder, "after a failed publish");
    pressKeys({VK_ESCAPE});
    expectHidden(recorder, "after Escape");
    exitFromMenu(recorder);
}

void refusals(const std::filesystem::path& recorderFile)
{
    Profile profile(L"refusals");
    Notices notices(profile);
    Recorder recorder(recorderFile);
    recorder.awaitShortcut();

    pressShortcut();
    expectSelecting(recorder, "after the shortcut");
    drag({100, 100}, {114, 140}); // 14 wide
    expectHidden(recorder, "after a region under 16 pixels");
    expectStays([&] { return !visible(recorder.overlayWindow()); }, "a too small region was framed");
    notices.expectNext({{NIIF_ERROR, L"Choose a region from 16\u00D716 to 3840\u00D72160 on one monitor."}},
                       "after a region under 16 pixels");

    chooseFromMenu(recorder, {VK_DOWN, VK_RETURN}); // "Record region"
    expectSelecting(recorder, "after Record region");
    pressKeys({VK_ESCAPE});
    expectHidden(recorder, "after Escape");

    // The shell's reports of a single click do nothing; a double click begins a selection.
    for (const LPARAM click : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEMOVE})
        PostMessageW(recorder.trayWindow(), TrayCallbackMessage, 1, click);
    expectStays([&] { return !visible(recorder.overlayWindow()); }, "a single click on the icon began a selection");
    PostMessageW(recorder.trayWindow(), TrayCallbackMessage, 1, WM_LBUTTONDBLCLK);
    expectSelecting(recorder, "after a double click on the icon");
    drive::moveMouse({300, 300});
    mouseButton(MOUSEEVENTF_LEFTDOWN);
    moveMouse({400, 400});
    rightClick({400, 400});
    mouseButton(MOUSEEVENTF_LEFTUP);
    expectHidden(recorder, "after a right-click");
    expect(filesIn(profile.recordings()).empty(), "a refused selection left a file");

    // While recording, neither the shortcut nor a second copy interrupts it.
    const RECT region{300, 300, 400, 400};
    const HWND overlay = beginRecording(recorder, across(region));
    pressShortcut();
    expectStays([&] { return framing(overlay, region); }, "the shortcut interrupted a recording");
    expect(runToEnd(recorderFile, L"", 10s) == 0, "a second copy did not end with 0");
    expectNoSettings(recorder, "during a recording");
    // The Escape that stops a recording reaches no other program; once stopped, Escape is free again.
    emptyClipboard();
    {
        const KeyWitness witness;
        pressKeys({VK_ESCAPE});
        expect(waitFor([] { return !clipboardDrop().empty(); }, 15s), "the recording was not handed off");
        expect(witness.escapes() == 0, "the Escape that stopped the recording reached another program");
        pressKeys({VK_ESCAPE});
        expect(waitFor([&] { return witness.escapes() == 1; }, 5s), "Escape does not reach programs after a recording");
    }
    notices.expectNext({{NIIF_INFO, L"Finish the current capture before opening Settings."},
                        {NIIF_INFO, Finishing},
                        {NIIF_INFO, Copied}},
                       "of a recording that a second copy asked for Settings");

    // While Settings is open, the shortcut starts nothing.
    expect(runToEnd(recorderFile, L"", 10s) == 0, "a second copy did not end with 0");
    const HWND dialog = waitForSettings(recorder);
    pressShortcut();
    expectStays([&] { return !visible(overlay); }, "the shortcut began a selection while Settings was open");
    closeSettings(recorder, dialog);
    pressShortcut();
    expectSelecting(recorder, "after Settings closed");
    // Closing during a selection abandons it and ends at once.
    PostMessageW(recorder.trayWindow(), WM_CLOSE, 0, 0);
    expectCleanExit(recorder, 10s);
    expect(filesIn(profile.recordings()).size() == 2, "an abandoned selection left a file");
}

void exitWhileRecording(const std::filesystem::path& recorderFile)
{
    Profile profile(L"exit");
    Notices notices(profile);
    Recorder recorder(recorderFile);
    recorder.awaitShortcut();
    emptyClipboard();
    beginRecording(recorder, across({500, 300, 900, 600}));
    pause(500ms);
    exitFromMenu(recorder, 20s);
    const auto names = ledger(profile.recordings());
    expect(names.size() == 1, "Exit during a recording did not publish one clip");
    const std::filesystem::path clip = profile.recordings() / names.front();
    expectOnlyClips(profile, {clip});
    expect(clipboardDrop() == storage::physicalPath(clip, true), "the clip was not handed off before the end");
    notices.expectNext(FinishedAndCopied, "of a recording ended by Exit");
}

// The hand-off retries for about two seconds: a clipboard held for one second still gets the clip, one held for
// three seconds does not, and the clip stays in Recordings either way.
void busyClipboard(const std::filesystem::path& recorderFile)
{
    Profile profile(L"clipboard");
    Notices notices(profile);
    Recorder recorder(recorderFile);
    recorder.awaitShortcut();
    std::vector<std::filesystem::path> clips;
    for (const auto held : {1000ms, 3000ms}) {
        emptyClipboard();
        beginRecording(recorder, across({600, 400, 840, 560}));
        pause(300ms);
        expect(OpenClipboard(nullptr) != FALSE, "cannot hold the clipboard");
        pressKeys({VK_ESCAPE});
        pause(held);
        CloseClipboard();
        const bool retriesLeft = held < 2000ms;
        std::filesystem::path dropped;
        expect(waitFor([&] { return !(dropped = clipboardDrop()).empty(); }, retriesLeft ? 10s : 1500ms) == retriesLeft,
               retriesLeft ? "a briefly held clipboard did not get the clip" : "the hand-off outlived its retries");
        const Notice ended = retriesLeft ? Notice{NIIF_INFO, Copied}
                                         : Notice{NIIF_ERROR, L"Clip saved, but file or clipboard access failed. Open "
                                                              L"recent clips to copy it manually."};
        notices.expectNext({{NIIF_INFO, Finishing}, ended}, "of a hand-off to a busy clipboard");
        const auto names = ledger(profile.recordings());
        expect(names.size() == clips.size() + 1, "the clip was not published");
        clips.push_back(profile.recordings() / names.back());
        pressShortcut();
        expectSelecting(recorder, "after the hand-off ended");
        pressKeys({VK_ESCAPE});
        expectHidden(recorder, "after Escape");
    }
    expectOnlyClips(profile, clips);

    // Closing during the hand-off waits for it to end, then ends the program.
    emptyClipboard();
    beginRecording(recorder, across({600, 400, 840, 560}));
    pause(300ms);
    expect(OpenClipboard(nullptr) != FALSE, "cannot hold the clipboard");
    pressKeys({VK_ESCAPE});
    expect(waitFor([&] { return ledger(profile.recordings()).size() == clips.size() + 1; }, 10s),
           "the clip was not published");
    clips.push_back(profile.recordings() / ledger(profile.recordings()).back());
    PostMessageW(recorder.trayWindow(), WM_CLOSE, 0, 0);
    const bool outlived = !recorder.exited(500ms);
    CloseClipboard();
    expect(outlived, "the recorder ended before its hand-off");
    expectCleanExit(recorder, 10s);
    expect(clipboardDrop() == storage::physicalPath(clips.back(), true), "the clip was not handed off before the end");
    notices.expectNext(FinishedAndCopied, "of a hand-off that Exit waited for");
}

LRESULT sendToTray(const Recorder& recorder, UINT message, WPARAM wParam, std::chrono::milliseconds limit,
                   LPARAM lParam = 0)
{
    DWORD_PTR answer = 0;
    const bool answered = SendMessageTimeoutW(recorder.trayWindow(), message, wParam, lParam, SMTO_BLOCK,
                                              static_cast<UINT>(limit.count()), &answer) != 0;
    const std::string what = "message " + std::to_string(message);
    expect(answered || !recorder.exited(5s), "the recorder ended with " + hex(recorder.exitCode()) + " on " + what);
    expect(answered, "the tray window did not answer " + what + " in time");
    return static_cast<LRESULT>(answer);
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

void sendStrayOutcomes(const Recorder& recorder, const std::string& when)
{
    sendStrays(recorder, {RecordingDoneMessage}, when);
}

void sendStrayEnds(const Recorder& recorder, const std::string& when)
{
    sendStrays(recorder, {RecordingDoneMessage, SelectionDoneMessage, SelectionCancelledMessage}, when);
}

// Windows ending the session during a recording: the clip is on disk before the end is acknowledged; an end that is
// then cancelled still leaves the recording stopped and handed off.
void sessionEnd(const std::filesystem::path& recorderFile)
{
    Profile profile(L"session");
    Notices notices(profile);
    Recorder recorder(recorderFile);
    recorder.awaitShortcut();
    std::vector<std::filesystem::path> clips;
    for (BOOL const ending : {TRUE, FALSE}) {
        emptyClipboard();
        beginRecording(recorder, across({200, 200, 520, 440}));
        pause(400ms);
        expect(sendToTray(recorder, WM_QUERYENDSESSION, 0, 1s) == 1, "the recorder refused the end of the session");
        sendToTray(recorder, WM_ENDSESSION, ending, 20s);
        if (ending) {
            const auto names = ledger(profile.recordings());
            expect(names.size() == 1, "the clip was not published before WM_ENDSESSION returned");
            clips.push_back(profile.recordings() / names.front());
            expectOnlyClips(profile, clips);
        }
        std::filesystem::path dropped;
        expect(waitFor([&] { return !(dropped = clipboardDrop()).empty(); }, 15s),
               "the stopped recording was not handed off");
        if (!ending)
            clips.push_back(profile.recordings() / dropped.filename());
        expect(dropped == storage::physicalPath(clips.back(), true), "the drop does not name the clip");
        notices.expectNext({{NIIF_INFO, Copied}}, "of a recording stopped by the end of the session");
    }
    expectOnlyClips(profile, clips);
    exitFromMenu(recorder);
}

// Waits for a message box of the recorder with the given title, closes it and returns its text.
std::wstring dismissBox(const Recorder& recorder, const wchar_t* title)
{
    HWND box = nullptr;
    expect(waitFor([&] { return (box = recorder.window(L"#32770", title)) != nullptr; }, 15s),
           "no box titled " + narrow(title));
    wchar_t text[300] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 300);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return text;
}

// A copy that finds the instance mutex held by a copy without a tray window, with one that answers wrongly or with a
// hung one says so in its box and ends with 0 without touching the data folder.
void unansweredInstance(const std::filesystem::path& recorderFile)
{
    Profile profile(L"instance");
    const UniqueHandle mutex(CreateMutexW(nullptr, FALSE, InstanceMutex));
    expect(mutex && GetLastError() != ERROR_ALREADY_EXISTS, "the instance mutex is taken already");
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW; // answers 0 to the activation request
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"OrvantoBrimlet";
    RegisterClassW(&windowClass);
    enum class Impostor { None, Silent, Hung };
    for (const Impostor impostor : {Impostor::None, Impostor::Silent, Impostor::Hung}) {
        // The impostor's own thread; a hung one never reads its messages while the second copy waits.
        struct Owner {
            HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            std::atomic<HWND> window{nullptr};
            std::thread thread;
            ~Owner()
            {
                SetEvent(release);
                if (thread.joinable())
                    thread.join();
                CloseHandle(release);
            }
        } owner;
        if (impostor != Impostor::None) {
            owner.thread = std::thread([&] {
                owner.window = CreateWindowExW(WS_EX_TOOLWINDOW, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0,
                                               nullptr, nullptr, windowClass.hInstance, nullptr);
                if (impostor == Impostor::Hung) {
                    WaitForSingleObject(owner.release, INFINITE);
                } else {
                    while (MsgWaitForMultipleObjects(1, &owner.release, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0)
                        pumpMessages();
                }
                DestroyWindow(owner.window);
            });
            expect(waitFor([&] { return owner.window != nullptr; }, 5s), "cannot create the impostor window");
        }
        Recorder second(recorderFile);
        const std::wstring text = dismissBox(second, L"Vidirez Aruv");
        expect(text == L"An older or unresponsive Vidirez Aruv is running. Exit that copy from its tray menu before "
                       L"opening this one. Your clips and settings are kept.",
               "the box says: " + narrow(text));
        expectCleanExit(second, 10s);
    }
    expect(!std::filesystem::exists(profile.dataFolder()), "a second copy touched the data folder");
}

// Start-ups that cannot go on: each says why in its box, with no tray window up meanwhile, and ends with 1 once the
// box is closed.
void refusedStartup(const std::filesystem::path& recorderFile)
{
    const auto refusal = [](const Recorder& recorder, const wchar_t* title) {
        expect(waitFor([&] { return recorder.window(L"#32770", title) != nullptr; }, 15s),
               "no box titled " + narrow(title));
        expect(recorder.window(L"OrvantoBrimlet", nullptr) == nullptr, "a refused copy shows a tray window");
        return dismissBox(recorder, title);
    };
    const auto expectFailedEnd = [](const Recorder& recorder) {
        expect(recorder.exited(10s), "the recorder did not end after its box");
        expect(recorder.exitCode() == 1, "the recorder ended with " + std::to_string(recorder.exitCode()));
    };
    {
        // Another kind of object under the instance mutex's name: the mutex cannot be made at all.
        Profile profile(L"nomutex");
        const UniqueHandle squatter(CreateEventW(nullptr, TRUE, FALSE, InstanceMutex));
        expect(squatter && GetLastError() != ERROR_ALREADY_EXISTS, "the instance mutex's name is taken already");
        Recorder recorder(recorderFile);
        const std::wstring text = refusal(recorder, L"Vidirez Aruv");
        expect(text == L"Cannot check for an existing Vidirez Aruv instance. No settings were changed.",
               "the box says: " + narrow(text));
        expectFailedEnd(recorder);
        expect(!std::filesystem::exists(profile.dataFolder()), "a copy without its mutex touched the data folder");
    }
    // A file where the data folder belongs: storage refuses, and the error box carries its text.
    Profile profile(L"nofolder");
    std::ofstream(profile.dataFolder()) << "not a folder\n";
    Recorder recorder(recorderFile);
    expect(!refusal(recorder, L"Orvanto Brimlet").empty(), "the error box has no text");
    expectFailedEnd(recorder);
    expect(std::filesystem::is_regular_file(profile.dataFolder()), "the file in the data folder's place was changed");
}

// The session's own data folder on a volume with no room left (full_volume.sh): the default config.ini cannot be
// written, and no cut one may pass for it.
void fullVolume(const std::filesystem::path& recorderFile)
{
    PWSTR localAppData = nullptr;
    expect(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &localAppData)), "no LocalAppData");
    const std::filesystem::path data = std::filesystem::path(localAppData) / L"Orvanto Brimlet";
    CoTaskMemFree(localAppData);
    ULARGE_INTEGER available{}, size{};
    expect(GetDiskFreeSpaceExW(data.c_str(), &available, &size, nullptr) && available.QuadPart == 0 &&
               size.QuadPart <= 1 << 20,
           "the data folder is not on a small full volume: run through full_volume.sh");
    Recorder recorder(recorderFile);
    const std::wstring text = dismissBox(recorder, L"Orvanto Brimlet");
    expect(text == L"Cannot create config", "the box says: " + narrow(text));
    expect(recorder.exited(10s) && recorder.exitCode() == 1, "the recorder did not end with 1 after its box");
    expect(!std::filesystem::exists(data / L"config.ini"), "a cut config.ini was left behind");
}

// "Open recent clips" shows the Recordings folder in a shell window, which this scenario closes again.
void recentClips(const std::filesystem::path& recorderFile)
{
    Profile profile(L"recent");
    Recorder recorder(recorderFile);
    recorder.awaitShortcut();
    const std::wstring folderName = profile.recordings().filename().native();
    const HWND systemTray = FindWindowW(nullptr, L"Wine System Tray");
    DWORD trayProcess = 0;
    if (systemTray)
        GetWindowThreadProcessId(systemTray, &trayProcess);
    chooseFromMenu(recorder, {VK_UP, VK_UP, VK_UP, VK_RETURN});
    HWND browser = nullptr;
    const auto showsRecordings = [&] {
        for (HWND window = GetTopWindow(nullptr); window; window = GetWindow(window, GW_HWNDNEXT)) {
            wchar_t title[512] = {};
            GetWindowTextW(window, title, 512);
            if (IsWindowVisible(window) && std::wstring(title).find(folderName) != std::wstring::npos) {
                browser = window;
                return true;
            }
        }
        return false;
    };
    const bool shown = waitFor(showsRecordings, 15s);
    DWORD browserProcess = 0;
    if (shown)
        GetWindowThreadProcessId(browser, &browserProcess);
    // The shell's browser keeps running on its own; only a process of its own is ended.
    if (shown && browserProcess != trayProcess && browserProcess != recorder.id()) {
        if (const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, browserProcess)) {
            TerminateProcess(process, 0);
            WaitForSingleObject(process, 5000);
            CloseHandle(process);
        }
    } else if (shown) {
        PostMessageW(browser, WM_CLOSE, 0, 0);
    }
    expect(shown, "no shell window shows the Recordings folder");
    exitFromMenu(recorder);
}

// The shipped recorder where the platform cannot duplicate the desktop: the failure leaves nothing behind, and
// Escape is free again at once.
void platformFailure(const std::filesystem::path& recorderFile)
{
    Profile profile(L"failure");
    Recorder recorder(recorderFile);
    recorder.awaitShortcut();
    emptyClipboard();
    sendStrayEnds(recorder, "while idle");
    pressShortcut();
    expectSelecting(recorder, "after the shortcut");
    sendStrayEnds(recorder, "while selecting");
    expectStays([&] { return selecting(recorder.overlayWindow()); }, "stray outcomes ended the selection");
    drag({200, 200}, {520, 440});
    expectHidden(recorder, "after the recording failed");
    expect(filesIn(profile.recordings()).empty(), "a failed recording left a file");
    expect(clipboardDrop().empty(), "a failed recording reached the clipboard");
    {
        const KeyWitness witness;
        pressKeys({VK_ESCAPE});
        expect(waitFor([&] { return witness.escapes() == 1 && witness.releases() == 1; }, 5s),
               "Escape does not reach programs after a failed recording");
    }
    pressShortcut();
    expectSelecting(recorder, "after a failed recording");
    pressKeys({VK_ESCAPE});
    expectHidden(recorder, "after Escape");
    exitFromMenu(recorder);
}

// A second copy started while the first is still coming up keeps looking for its tray window for about two
// seconds: a window that appears 1.2 s late is still asked, and the second copy ends with 0 and no box.
void lateInstance(const std::filesystem::path& recorderFile)
{
    Profile profile(L"late");
    const UniqueHandle mutex(CreateMutexW(nullptr, FALSE, InstanceMutex));
    expect(mutex && GetLastError() != ERROR_ALREADY_EXISTS, "the instance mutex is taken already");
    static const UINT activate = RegisterWindowMessageW(L"OrvantoBrimlet.ActivateSettings.v1");
    static int requests = 0;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message != activate)
            return DefWindowProcW(window, message, wParam, lParam);
        ++requests;
        return 1;
    };
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"OrvantoBrimlet";
    RegisterClassW(&windowClass);

    Recorder second(recorderFile);
    pause(1200ms);
    const auto gaveUp = [&] { return second.window(L"#32770", nullptr) != nullptr || second.exited(0ms); };
    expect(!gaveUp(), "the second copy gave up before the first copy's window appeared");
    const HWND late = CreateWindowExW(WS_EX_TOOLWINDOW, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                      nullptr, windowClass.hInstance, nullptr);
    expect(late != nullptr, "cannot create the late window");
    waitFor(gaveUp, 10s);
    const bool boxed = second.window(L"#32770", nullptr) != nullptr;
    DestroyWindow(late);
    expect(!boxed, "the second copy showed a box although the first copy answered");
    expectCleanExit(second, 10s);
    expect(requests == 1, "the late window was asked " + std::to_string(requests) + " times");
    expect(!std::filesystem::exists(profile.dataFolder()), "a second copy touched the data folder");
}

// Holds the stand-in's Finalize in every recorder started while it exists, until release (finalize_gate.h).
class FinalizeGate {
public:
    FinalizeGate() : event(CreateEventW(nullptr, TRUE, FALSE, name().c_str()))
    {
        expect(event && GetLastError() != ERROR_ALREADY_EXISTS, "cannot create the finalize gate");
        expect(SetEnvironmentVariableW(standin::FinalizeGateVariable, name().c_str()), "cannot name the gate");
    }
    FinalizeGate(const FinalizeGate&) = delete;
    FinalizeGate& operator=(const FinalizeGate&) = delete;
    ~FinalizeGate()
    {
        release();
        SetEnvironmentVariableW(standin::FinalizeGateVariable, nullptr);
    }
    void release() { SetEvent(event.get()); }

private:
    static std::wstring name() { return L"BrimletE2EFinalize-" + std::to_wstring(GetCurrentProcessId()); }
    UniqueHandle event;
};

constexpr wchar_t IdleMenu[] =
    L"1 Record region | 2 [Stop recording (Esc)] | 3 Open recent clips | 4 Settings\u2026 | - | 6 Exit";
constexpr wchar_t RecordingMenu[] =
    L"1 [Record region] | 2 Stop recording (Esc) | 3 Open recent clips | 4 [Settings\u2026] | - | 6 Exit";
constexpr wchar_t FinishingMenu[] =
    L"1 [Record region] | 2 [Stop recording (Esc)] | 3 Open recent clips | 4 [Settings\u2026] | - | 6 Exit";

// Opens the tray menu and compares its items with what the user must see; the menu stays open.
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

// The tray menu the user sees grays what the state forbids; its "Stop recording (Esc)" stops a recording.
void trayMenu(const std::filesystem::path& recorderFile)
{
    Profile profile(L"menu");
    Notices notices(profile);
    Recorder recorder(recorderFile);
    recorder.awaitShortcut();
    expectOpenMenu(recorder, IdleMenu, "while idle");
    closeMenu(recorder);
    emptyClipboard();
    beginRecording(recorder, across({200, 200, 520, 440}));
    expectOpenMenu(recorder, RecordingMenu, "while recording");
    pressEach({VK_DOWN, VK_DOWN, VK_RETURN});
    expect(waitFor([] { return !clipboardDrop().empty(); }, 15s), "Stop recording (Esc) did not end the recording");
    notices.expectNext(FinishedAndCopied, "of a recording stopped from the menu");
    exitFromMenu(recorder);
}

// Finishing a clip can take seconds on Windows. From the stop on, while the writer still holds the clip, the red
// frame is gone and Escape belongs to other programs again; before, the hook swallows Escape's key-ups too.
void finishing(const std::filesystem::path& recorderFile)
{
    Profile profile(L"finishing");
    Notices notices(profile);
    FinalizeGate gate;
    Recorder recorder(recorderFile);
    recorder.awaitShortcut();
    emptyClipboard();
    const RECT region{200, 200, 520, 440};
    const HWND overlay = beginRecording(recorder, across(region));
    const KeyWitness witness;
    releaseKey(VK_ESCAPE);
    expectStays([&] { return framing(overlay, region); }, "an Escape key-up ended the recording");
    expect(witness.releases() == 0, "an Escape key-up passed the hook during the recording");

    pressKeys({VK_ESCAPE});
    expect(waitFor([&] { return !visible(overlay); }, 5s), "the red frame stays while the clip is finishing");
    expect(witness.escapes() == 0, "the Escape that stopped the recording reached another program");
    const int released = witness.releases();
    pressKeys({VK_ESCAPE});
    expect(waitFor([&] { return witness.escapes() == 1 && witness.releases() == released + 1; }, 5s),
           "Escape does not reach programs while the clip is finishing");
    expectOpenMenu(recorder, FinishingMenu, "while the clip is finishing");
    closeMenu(recorder);
    const auto names = filesIn(profile.recordings());
    expect(std::none_of(names.begin(), names.end(), [](const std::wstring& name) { return clip::ownedName(name); }) &&
               clipboardDrop().empty(),
           "the clip was published while its writer was held");

    gate.release();
    expect(waitFor([] { return !clipboardDrop().empty(); }, 15s), "the finished clip was not handed off");
    notices.expectNext(FinishedAndCopied, "of a clip held while finishing");
    exitFromMenu(recorder);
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

// A scoped setting of the video stand-in for the recorders started meanwhile, which inherit the environment.
class StandinSetting {
public:
    StandinSetting(const wchar_t* name, const wchar_t* value) : name(name) { SetEnvironmentVariableW(name, value); }
    StandinSetting(const StandinSetting&) = delete;
    StandinSetting& operator=(const StandinSetting&) = delete;
    ~StandinSetting() { SetEnvironmentVariableW(name, nullptr); }

private:
    const wchar_t* name;
};

// Stray outcomes in every state of the cycle change nothing: the recording still ends on Escape with its clip
// published, ledgered and handed off, and Exit still ends the program with 0. A held Finalize holds Finishing.
void strayOutcomes(const std::filesystem::path& recorderFile)
{
    Profile profile(L"stray");
    FinalizeGate gate;
    Notices notices(profile);
    Recorder recorder(recorderFile);
    recorder.awaitShortcut();
    emptyClipboard();
    sendStrayEnds(recorder, "while idle");
    expectStays([&] { return !visible(recorder.overlayWindow()); }, "stray outcomes while idle showed the overlay");
    // The shell reports no click while the tray menu is open; another program's report opens no second menu.
    openTrayMenu(recorder);
    PostMessageW(recorder.trayWindow(), TrayCallbackMessage, 1, WM_RBUTTONUP);
    expectStays([&] { return menusShown(recorder) == 1; }, "a second tray menu opened over the first");
    closeMenu(recorder);
    pressShortcut();
    expectSelecting(recorder, "after stray outcomes while idle");
    sendStrayEnds(recorder, "while selecting");
    expectStays([&] { return selecting(recorder.overlayWindow()); }, "stray outcomes ended the selection");
    const Drag drag = across({200, 200, 520, 440});
    drive::drag(drag.from, drag.to);
    const HWND overlay = recorder.overlayWindow();
    expect(waitFor([&] { return framing(overlay, drag.region); }, 5s), "no red frame after stray outcomes");
    sendStrayEnds(recorder, "while recording");
    expectStays([&] { return framing(overlay, drag.region); }, "stray outcomes ended the recording");
    expect(filesIn(profile.recordings()).size() == 1, "no partial file while recording");

    pressKeys({VK_ESCAPE});
    expectHidden(recorder, "after Escape");
    sendStrayOutcomes(recorder, "while finishing");
    expect(ledger(profile.recordings()).empty(), "the clip was published before the stray outcomes were handled");
    // The clipboard held by this driver keeps the recorder handing off.
    expect(OpenClipboard(nullptr) != FALSE, "cannot hold the clipboard");
    gate.release();
    const bool published = waitFor([&] { return ledger(profile.recordings()).size() == 1; }, 15s);
    if (published) {
        pause(300ms);
        sendStrayOutcomes(recorder, "while handing off");
    }
    CloseClipboard();
    expect(published, "the clip was not published after stray outcomes");
    std::filesystem::path dropped;
    expect(waitFor([&] { return !(dropped = clipboardDrop()).empty(); }, 10s), "the clip was not handed off");
    const std::filesystem::path clip = profile.recordings() / ledger(profile.recordings()).front();
    expect(dropped == storage::physicalPath(clip, true), "the drop does not name the clip");
    expectOnlyClips(profile, {clip});
    expect(standin::readClip(clip).samples.size() > 1, "the clip holds too few frames");

    sendStrayOutcomes(recorder, "after the hand-off");
    notices.expectNext(FinishedAndCopied, "of a recording among stray outcomes");
    exitFromMenu(recorder);
}

// Whether the samples lie on the 30-per-second grid from 0, each in a later slot and lasting its own slot.
bool onTheGrid(const std::vector<standin::Sample>& samples)
{
    constexpr std::int64_t Ticks = 10'000'000;
    std::int64_t previous = -1;
    for (const standin::Sample& sample : samples) {
        const std::int64_t slot = (sample.time * 30 + Ticks / 2) / Ticks;
        if (slot * Ticks / 30 != sample.time || slot <= previous ||
            sample.duration != (slot + 1) * Ticks / 30 - sample.time)
            return false;
        previous = slot;
    }
    return !samples.empty() && samples.front().time == 0;
}

// A duplication lost during a recording (a lock screen, a UAC prompt) ends it early: the frames written so far are
// a clip like any other, and the notices say why. Lost before the first frame, the recording fails and leaves nothing.
void lostDuplication(const std::filesystem::path& recorderFile)
{
    constexpr std::size_t Frames = 45;
    const StandinSetting lost(L"BRIMLET_STANDIN_FRAMES", std::to_wstring(Frames).c_str());
    Profile profile(L"lost");
    Notices notices(profile);
    Recorder recorder(recorderFile);
    recorder.awaitShortcut();
    emptyClipboard();
    beginRecording(recorder, across({200, 200, 520, 440}));
    std::filesystem::path dropped;
    expect(waitFor([&] { return !(dropped = clipboardDrop()).empty(); }, 15s), "the early end was not handed off");
    expectHidden(recorder, "after the duplication was lost");
    const auto names = ledger(profile.recordings());
    expect(names.size() == 1, "the early end did not publish one clip");
    const std::filesystem::path clip = profile.recordings() / names.front();
    expect(dropped == storage::physicalPath(clip, true), "the drop does not name the clip");
    expectOnlyClips(profile, {clip});
    const standin::Clip frames = standin::readClip(clip);
    expect(frames.samples.size() == Frames,
           "the clip holds " + std::to_string(frames.samples.size()) + " frames, not " + std::to_string(Frames));
    expect(onTheGrid(frames.samples), "the clip's frames are off the grid");
    const std::wstring lostText = L"Acquire desktop (display mode/lock changed) (0x887a0026)";
    const std::wstring early = L"Recording stopped early: " + lostText;
    notices.expectNext({{NIIF_ERROR, early}, {NIIF_WARNING, Copied + (L"\n" + early)}}, "of an early end");

    // The stand-in's duplication stays lost: the next recording has no first frame.
    emptyClipboard();
    pressShortcut();
    expectSelecting(recorder, "after an early end");
    drive::drag({200, 200}, {520, 440});
    notices.expectNext({{NIIF_ERROR, lostText}}, "of a recording without a frame");
    expectHidden(recorder, "after the recording failed");
    expectOnlyClips(profile, {clip});
    expect(clipboardDrop().empty(), "a failed recording reached the clipboard");
    exitFromMenu(recorder);
}

// Holds the overlay in a drag and then as a red frame while another program photographs the screen: each pose
// is announced by a file in the working folder that the photographer deletes when it has the picture.
void poses(const std::filesystem::path& recorderFile)
{
    const auto hold = [](const wchar_t* pose) {
        const std::filesystem::path marker = std::wstring(pose) + L".ready";
        std::ofstream(marker) << "ready\n";
        expect(waitFor([&] { return !std::filesystem::exists(marker); }, 120s), "nobody took the picture");
    };
    Profile profile(L"poses");
    const Pattern background(PatternArea, false);
    Recorder recorder(recorderFile);
    recorder.awaitShortcut();
    pressShortcut();
    expectSelecting(recorder, "after the shortcut");
    moveMouse({300, 200});
    mouseButton(MOUSEEVENTF_LEFTDOWN);
    moveMouse({500, 350});
    moveMouse({701, 461});
    hold(L"overlay-drag");
    mouseButton(MOUSEEVENTF_LEFTUP);
    RECT const region{300, 200, 700, 460};
    expect(waitFor([&] { return framing(recorder.overlayWindow(), region); }, 5s), "no red frame");
    {
        const Pattern screen(region, true);
        hold(L"recording-frame");
        pressKeys({VK_ESCAPE});
    }
    expect(waitFor([] { return !clipboardDrop().empty(); }, 15s), "the recording was not handed off");
    exitFromMenu(recorder);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::map<std::wstring, void (*)(const std::filesystem::path&)> scenarios{{L"startup", startup},
                                                                                   {L"recordings", recordings},
                                                                                   {L"refusals", refusals},
                                                                                   {L"exit", exitWhileRecording},
                                                                                   {L"failure", platformFailure},
                                                                                   {L"session", sessionEnd},
                                                                                   {L"clipboard", busyClipboard},
                                                                                   {L"instance", unansweredInstance},
                                                                                   {L"recent", recentClips},
                                                                                   {L"refused", refusedStartup},
                                                                                   {L"fullvolume", fullVolume},
                                                                                   {L"late", lateInstance},
                                                                                   {L"menu", trayMenu},
                                                                                   {L"finishing", finishing},
                                                                                   {L"stray", strayOutcomes},
                                                                                   {L"lost", lostDuplication},
                                                                                   {L"poses", poses}};
    const auto scenario = argc == 3 ? scenarios.find(argv[1]) : scenarios.end();
    if (scenario == scenarios.end()) {
        std::fputs("usage: recorder_e2e "
                   "startup|recordings|refusals|menu|finishing|exit|session|clipboard|stray|lost|instance|late|"
                   "recent|failure|refused|fullvolume|poses <recorder.exe>\n",
                   stderr);
        return 2;
    }
    try {
        scenario->second(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "FAIL: %s: %s\n", narrow(argv[1]).c_str(), e.what());
        return 1;
    }
    std::printf("PASS: %s\n", narrow(argv[1]).c_str());
    return 0;
}
