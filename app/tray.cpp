// The recorder: one instance per session, a tray icon with its menu, the shortcut, and the recording cycle.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "app/cycle.h"
#include "app/handback.h"
#include "app/overlay.h"
#include "settings/settings.h"
#include "settings/wide.h"
#include "storage/storage.h"
#include "video/capture.h"
#ifdef BRIMLET_NOTICE_LOG
#include "standins/notices/notices.h"
#endif

namespace {

using cycle::State;

constexpr wchar_t InstanceMutex[] = L"Local\\OrvantoBrimlet-v1";
constexpr wchar_t TrayClass[] = L"OrvantoBrimlet";
constexpr wchar_t ActivateMessageName[] = L"OrvantoBrimlet.ActivateSettings.v1";
constexpr wchar_t ProductName[] = L"Orvanto Brimlet";
constexpr wchar_t ShortName[] = L"Vidirez Aruv";
constexpr UINT TrayIconId = 1;
constexpr WORD AppIcon = 102;

constexpr UINT TrayCallbackMessage = WM_APP + 1;
constexpr UINT RecordingDoneMessage = WM_APP + 2;
constexpr UINT EscapeMessage = WM_APP + 3;
constexpr UINT OpenSettingsMessage = WM_APP + 4;

constexpr UINT_PTR ClipboardTimer = 1;
constexpr UINT ClipboardPeriodMs = 100;
constexpr int ClipboardAttempts = 20;
constexpr int FindTries = 20;
constexpr DWORD FindPauseMs = 100;
constexpr UINT AnswerTimeoutMs = 1000;

constexpr char DefaultConfig[] = "; Use tray Settings to change the shortcut.\n"
                                 "; Modifiers: Alt=1 Ctrl=2 Shift=4 Win=8; add them.\n"
                                 "; Key: Windows virtual-key decimal (7=55, F8=119).\n"
                                 "[hotkey]\n"
                                 "modifiers=6\n"
                                 "key=55\n";

constinit settings::Hotkey hotkey;
State state = State::Idle;
bool settingsOpen = false;
bool menuOpen = false;
bool exitRequested = false;
std::atomic<bool> stopRequested{false};
int clipboardTries = 0;
std::thread worker;
std::filesystem::path appData;
std::filesystem::path recordings;
std::filesystem::path pendingClip;
// Warnings about pendingClip, repeated by the notice that ends its hand-off.
std::wstring pendingWarning;
HMONITOR selectedMonitor;
UINT taskbarCreatedMessage;
HINSTANCE instance;
HHOOK hook;
HWND trayWindow;
UINT activateMessage;
// An exception that left a window procedure; rethrown once the message loop has ended.
std::exception_ptr loopFailure;

// What the worker reports about one recording; error alone tells failure from success.
struct Outcome {
    std::filesystem::path clip;
    std::wstring error;
    std::wstring warning;
    std::wstring stoppedEarly; // the capture failure that ended a saved recording
};
// The running worker's outcome, owned here rather than by its message, so that a forged message frees nothing.
cycle::Handback<Outcome> outcomes;

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// The UI thread's single-threaded apartment, left after the rest of the shutdown.
class Apartment {
public:
    Apartment() = default;
    Apartment(const Apartment&) = delete;
    Apartment& operator=(const Apartment&) = delete;
    ~Apartment()
    {
        if (started)
            CoUninitialize();
    }
    void start()
    {
        const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(result)) {
            char text[160];
            std::snprintf(text, sizeof text, "%s (0x%08lx)", "UI COM startup", static_cast<unsigned long>(result));
            throw std::runtime_error(text);
        }
        started = true;
    }

private:
    bool started = false;
};

NOTIFYICONDATAW iconRecord()
{
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = trayWindow;
    data.uID = TrayIconId;
    return data;
}

void updateTray(bool add)
{
    NOTIFYICONDATAW data = iconRecord();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = TrayCallbackMessage;
    data.hIcon =
        static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(AppIcon), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                      GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    std::wstring const tip =
        std::wstring(ProductName) + L" \u2014 " + settings::hotkeyText(hotkey.modifiers, hotkey.key);
    wcsncpy_s(data.szTip, tip.c_str(), _TRUNCATE);
    if (!add) {
        Shell_NotifyIconW(NIM_MODIFY, &data);
    } else if (!Shell_NotifyIconW(NIM_ADD, &data)) {
        throw std::runtime_error("Cannot add tray icon");
    }
}

// `icon` is NIIF_INFO, NIIF_WARNING or NIIF_ERROR.
void showNotice(const std::wstring& text, DWORD icon) noexcept
{
    NOTIFYICONDATAW data = iconRecord();
    data.uFlags = NIF_INFO;
    wcsncpy_s(data.szInfoTitle, ProductName, _TRUNCATE);
    wcsncpy_s(data.szInfo, text.c_str(), _TRUNCATE);
    data.uTimeout = 3000;
    data.dwInfoFlags = icon;
    Shell_NotifyIconW(NIM_MODIFY, &data);
#ifdef BRIMLET_NOTICE_LOG
    notices::write(appData, data.szInfo, icon);
#endif
}

void notify(const std::wstring& text, bool error) noexcept
{
    showNotice(text, error ? NIIF_ERROR : NIIF_INFO);
}

void unhook()
{
    if (!hook)
        return;
    UnhookWindowsHookEx(hook);
    hook = nullptr;
}

void abandonSelection()
{
    unhook();
    overlay::hide();
    state = State::Idle;
}

// A set exitRequested ends the program where a recording cycle ends.
void endCycle()
{
    if (exitRequested)
        DestroyWindow(trayWindow);
}

LRESULT CALLBACK escapeHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION && reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam)->vkCode == VK_ESCAPE) {
        if (wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN)
            PostMessageW(trayWindow, EscapeMessage, 0, 0);
        // Key-up too: no program sees half of an Escape while the hook is in force.
        return 1;
    }
    return CallNextHookEx(hook, code, wParam, lParam);
}

void chooseRegion()
{
    if (!cycle::mayBeginSelection(state, settingsOpen))
        return;
    POINT cursor{};
    GetCursorPos(&cursor);
    selectedMonitor = MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST);
    hook = SetWindowsHookExW(WH_KEYBOARD_LL, escapeHook, instance, 0);
    if (!hook) {
        notify(L"Could not install temporary Escape hook; recording not started.", true);
        return;
    }
    try {
        state = State::Selecting;
        overlay::show(selectedMonitor);
    } catch (const std::exception& e) {
        abandonSelection();
        notify(wide(e), true);
    }
}

// A refused post falls back to a sent notification, which the posted-message quota does not limit.
void deliver(LPARAM record)
{
    if (!PostMessageW(trayWindow, RecordingDoneMessage, 0, record))
        SendNotifyMessageW(trayWindow, RecordingDoneMessage, 0, record);
}

void record(RECT region, Outcome* outcome)
{
    std::filesystem::path partial;
    try {
        outcome->clip = storage::newRecording(recordings);
        partial = outcome->clip;
        partial += L".partial.mp4";
        if (const auto early = video::recordRegion(selectedMonitor, region, partial.native(), stopRequested))
            outcome->stoppedEarly = wide(*early);
        // Never replaces: a file already under the clip's name stays as it was.
        if (!MoveFileExW(partial.c_str(), outcome->clip.c_str(), MOVEFILE_WRITE_THROUGH)) {
            throw std::runtime_error("Cannot publish completed MP4");
        }
        try {
            storage::retain(recordings, outcome->clip);
        } catch (const std::exception& e) {
            outcome->warning = wide(e);
        }
    } catch (const std::exception& e) {
        if (!partial.empty())
            DeleteFileW(partial.c_str());
        outcome->error = wide(e);
        outcome->clip.clear();
    }
    outcomes.handBack(deliver);
}

void start()
{
    if (state != State::Selecting || !overlay::takeEnding(overlay::Ending::Done))
        return;
    try {
        const RECT region = overlay::selection();
        if (!cycle::regionAllowed(region)) {
            abandonSelection();
            notify(L"Choose a region from 16\u00D716 to 3840\u00D72160 on one monitor.", true);
            return;
        }
        state = State::Recording;
        stopRequested.exchange(false);
        overlay::frame(region);
        worker = std::thread(record, region, outcomes.open());
    } catch (const std::exception& e) {
        abandonSelection();
        notify(wide(e), true);
    }
}

void stop()
{
    if (state != State::Recording)
        return;
    state = State::Finishing;
    stopRequested.exchange(true);
    unhook();
    overlay::hide();
    notify(L"Finishing clip\u2026", false);
}

void escapePressed()
{
    if (state == State::Selecting) {
        abandonSelection();
    } else {
        stop();
    }
}

void selectionCancelled()
{
    if (state == State::Selecting && overlay::takeEnding(overlay::Ending::Cancelled))
        abandonSelection();
}

// What the user still has to learn about a saved clip, one line each.
std::wstring warningsAbout(const Outcome& outcome)
{
    std::wstring text;
    if (!outcome.stoppedEarly.empty())
        text = L"Recording stopped early: " + outcome.stoppedEarly;
    if (!outcome.warning.empty())
        text += (text.empty() ? L"" : L"\n") + (L"Clip saved; retention warning: " + outcome.warning);
    return text;
}

// A notice replaces the shown one at once, so the one that ends the hand-off repeats the clip's warnings; after its own
// text, so that the length limit cuts a long warning rather than the hand-off's result.
void endHandOff(const std::wstring& text, bool failed)
{
    state = State::Idle;
    if (pendingWarning.empty())
        notify(text, failed);
    else
        showNotice(text + L"\n" + pendingWarning, failed ? NIIF_ERROR : NIIF_WARNING);
    pendingWarning.clear();
    pendingClip.clear();
}

void recordingDone(LPARAM lParam)
{
    // Any other program can post this message: only the running worker's sealed outcome ends a recording.
    const std::unique_ptr<Outcome> outcome = outcomes.take(lParam);
    if (!outcome)
        return;
    // Sealing was the worker's last act but for its post: the join does not wait.
    if (worker.joinable())
        worker.join();
    unhook();
    overlay::hide();
    if (!outcome->error.empty()) {
        state = State::Idle;
        notify(outcome->error, true);
        endCycle();
        return;
    }
    pendingClip = outcome->clip;
    state = State::HandingOff;
    clipboardTries = 0;
    pendingWarning = warningsAbout(*outcome);
    if (!pendingWarning.empty())
        notify(pendingWarning, true);
    if (SetTimer(trayWindow, ClipboardTimer, ClipboardPeriodMs, nullptr))
        return;
    endHandOff(L"Clip saved; clipboard retry timer unavailable. Open recent clips.", true);
    endCycle();
}

void clipboardTick()
{
    if (state != State::HandingOff)
        return;
    if (storage::clipboard(trayWindow, pendingClip)) {
        KillTimer(trayWindow, ClipboardTimer);
        endHandOff(L"Copied \u2014 paste the video file.", false);
    } else if (++clipboardTries < ClipboardAttempts) {
        return;
    } else {
        KillTimer(trayWindow, ClipboardTimer);
        endHandOff(L"Clip saved, but file or clipboard access failed. Open recent clips to copy it manually.", true);
    }
    endCycle();
}

void openSettings()
{
    if (settings::activate())
        return;
    if (state != State::Idle || settingsOpen) {
        notify(L"Finish the current capture before opening Settings.", false);
        return;
    }
    settingsOpen = true;
    try {
        settings::show(instance, trayWindow, appData / L"config.ini", hotkey);
    } catch (const std::exception& e) {
        notify(wide(e), true);
    }
    settingsOpen = false;
    updateTray(false);
}

void close()
{
    exitRequested = true;
    if (cycle::closesAtOnce(state)) {
        DestroyWindow(trayWindow);
    } else {
        stop();
    }
}

void openRecentClips()
{
    ShellExecuteW(trayWindow, L"open", recordings.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void showMenu()
{
    if (settingsOpen) {
        settings::activate();
        return;
    }
    // The shell reports no click while the menu is open; another program's report must not stack a second menu.
    if (menuOpen)
        return;
    struct Item {
        UINT id;
        const wchar_t* text;
    };
    static constexpr Item items[] = {{cycle::RecordItem, L"Record region"},
                                     {cycle::StopItem, L"Stop recording (Esc)"},
                                     {cycle::OpenClipsItem, L"Open recent clips"},
                                     {cycle::SettingsItem, L"Settings\u2026"}};
    const HMENU menu = CreatePopupMenu();
    for (const Item& item : items)
        AppendMenuW(menu, cycle::menuFlags(item.id, state), item.id, item.text);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, cycle::ExitItem, L"Exit");
    POINT cursor{};
    GetCursorPos(&cursor);
    SetForegroundWindow(trayWindow);
    menuOpen = true;
    const UINT chosen = static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, cursor.x,
                                                         cursor.y, 0, trayWindow, nullptr));
    menuOpen = false;
    DestroyMenu(menu);
    PostMessageW(trayWindow, WM_NULL, 0, 0);
    // The state may have moved on while the menu was open: each action checks it again.
    switch (chosen) {
    case cycle::RecordItem: chooseRegion(); break;
    case cycle::StopItem: stop(); break;
    case cycle::OpenClipsItem: openRecentClips(); break;
    case cycle::SettingsItem: openSettings(); break;
    case cycle::ExitItem: close(); break;
    default: break;
    }
}

void trayCallback(LPARAM mouseMessage)
{
    switch (mouseMessage) {
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU: showMenu(); break;
    case WM_LBUTTONDBLCLK: chooseRegion(); break;
    default: break;
    }
}

void endSession(bool ending)
{
    if (!ending)
        return;
    stopRequested.exchange(true);
    unhook();
    // The clip is published before Windows may end the process.
    if (worker.joinable())
        worker.join();
}

void destroyed()
{
    unhook();
    if (hotkey.registered)
        UnregisterHotKey(trayWindow, hotkey.id);
    NOTIFYICONDATAW data = iconRecord();
    Shell_NotifyIconW(NIM_DELETE, &data);
    PostQuitMessage(0);
}

LRESULT handle(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (activateMessage != 0 && message == activateMessage) {
        PostMessageW(window, OpenSettingsMessage, 0, 0);
        return 1;
    }
    // A zero id would match WM_NULL, which the menu posts to this window.
    if (taskbarCreatedMessage != 0 && message == taskbarCreatedMessage) {
        try {
            updateTray(true);
        } catch (const std::exception&) {
            // Still there, or the shell refuses: nothing to show and nothing to retry.
        }
        return 0;
    }
    switch (message) {
    case WM_DESTROY: destroyed(); return 0;
    case WM_CLOSE: close(); return 0;
    case WM_QUERYENDSESSION: stopRequested.exchange(true); return 1;
    case WM_ENDSESSION: endSession(wParam != FALSE); return 0;
    case WM_TIMER:
        if (wParam == ClipboardTimer)
            clipboardTick();
        return 0;
    case WM_HOTKEY: chooseRegion(); return 0;
    case TrayCallbackMessage: trayCallback(lParam); return 0;
    case RecordingDoneMessage: recordingDone(lParam); return 0;
    case EscapeMessage: escapePressed(); return 0;
    case OpenSettingsMessage: openSettings(); return 0;
    case overlay::SelectionDoneMessage: start(); return 0;
    case overlay::SelectionCancelledMessage: selectionCancelled(); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

// Exceptions must not unwind through the system's frames: the first one ends the loop and is rethrown after it.
LRESULT CALLBACK trayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        return handle(window, message, wParam, lParam);
    } catch (...) {
        if (!loopFailure)
            loopFailure = std::current_exception();
        PostQuitMessage(1);
        return 0;
    }
}

void askRunningCopy()
{
    for (int attempt = 1; attempt <= FindTries; ++attempt) {
        if (const HWND running = FindWindowW(TrayClass, nullptr)) {
            DWORD processId = 0;
            GetWindowThreadProcessId(running, &processId);
            AllowSetForegroundWindow(processId);
            DWORD_PTR reply = 0;
            if (SendMessageTimeoutW(running, activateMessage, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, AnswerTimeoutMs,
                                    &reply) &&
                reply == 1) {
                return;
            }
            break;
        }
        if (attempt < FindTries)
            Sleep(FindPauseMs);
    }
    MessageBoxW(nullptr,
                L"An older or unresponsive Vidirez Aruv is running. Exit that copy from its tray menu before opening "
                L"this one. Your clips and settings are kept.",
                ShortName, MB_ICONINFORMATION);
}

void writeDefaultConfig(const std::filesystem::path& config)
{
    std::ofstream file(config, std::ios::out | std::ios::trunc);
    file << DefaultConfig;
    // A full volume shows only when the buffered text is written out, and a cut file must not pass for the default.
    file.close();
    if (!file) {
        std::error_code ignored;
        std::filesystem::remove(config, ignored);
        throw std::runtime_error("Cannot create config");
    }
}

void createTrayWindow()
{
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = trayProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(AppIcon));
    windowClass.lpszClassName = TrayClass;
    if (!RegisterClassW(&windowClass))
        throw std::runtime_error("Tray class failed");
    trayWindow = CreateWindowExW(WS_EX_TOOLWINDOW, TrayClass, ProductName, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                 instance, nullptr);
    if (!trayWindow)
        throw std::runtime_error("Tray window failed");
}

void startUp(std::wstring_view commandLine)
{
    appData = storage::root();
    recordings = appData / L"Recordings";
    const std::filesystem::path config = appData / L"config.ini";
    if (!std::filesystem::exists(config))
        writeDefaultConfig(config);
    taskbarCreatedMessage = RegisterWindowMessageW(L"TaskbarCreated");
    createTrayWindow();
    overlay::create(instance, trayWindow);
    updateTray(true);
    try {
        settings::load(trayWindow, config, hotkey);
    } catch (const std::exception& e) {
        notify(wide(e), true);
    }
    updateTray(false);
    if (commandLine == L"--settings")
        PostMessageW(trayWindow, OpenSettingsMessage, 0, 0);
}

void runMessageLoop()
{
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (loopFailure)
        std::rethrow_exception(loopFailure);
}

void shutDown()
{
    stopRequested.exchange(true);
    if (worker.joinable())
        worker.join();
    if (IsWindow(trayWindow))
        DestroyWindow(trayWindow);
    unhook();
}

} // namespace

int WINAPI wWinMain(HINSTANCE module, HINSTANCE, PWSTR commandLine, int)
{
    instance = module;
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    activateMessage = RegisterWindowMessageW(ActivateMessageName);
    const UniqueHandle mutex(CreateMutexW(nullptr, FALSE, InstanceMutex));
    if (!mutex) {
        MessageBoxW(nullptr, L"Cannot check for an existing Vidirez Aruv instance. No settings were changed.",
                    ShortName, MB_ICONINFORMATION);
        return 1;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        askRunningCopy();
        return 0;
    }
    // Declared after the mutex: COM is left before the mutex closes.
    Apartment apartment;
    int exitCode = 0;
    try {
        apartment.start();
        startUp(commandLine ? commandLine : L"");
        runMessageLoop();
    } catch (const std::exception& e) {
        MessageBoxW(nullptr, wide(e).c_str(), ProductName, MB_ICONERROR);
        exitCode = 1;
    }
    shutDown();
    return exitCode;
}
