// Scenarios on the shipped recorder, OrvantoBrimlet: what it does without desktop duplication.
#include "e2e/scenarios.h"

#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "e2e/drive.h"
#include "e2e/kit.h"

using namespace std::chrono_literals;
using namespace drive;
using namespace kit;

namespace {

constexpr wchar_t InstanceMutex[] = L"Local\\OrvantoBrimlet-v1";

constexpr char DefaultConfig[] = "; Use tray Settings to change the shortcut.\r\n"
                                 "; Modifiers: Alt=1 Ctrl=2 Shift=4 Win=8; add them.\r\n"
                                 "; Key: Windows virtual-key decimal (7=55, F8=119).\r\n"
                                 "[hotkey]\r\n"
                                 "modifiers=6\r\n"
                                 "key=55\r\n";

// The recorder's instance mutex, held by the driver as by a first copy.
UniqueHandle holdInstanceMutex()
{
    UniqueHandle mutex(CreateMutexW(nullptr, FALSE, InstanceMutex));
    expect(mutex && GetLastError() != ERROR_ALREADY_EXISTS, "the instance mutex is taken already");
    return mutex;
}

// Waits for a message box of the recorder with the given title, closes it and returns its text.
std::wstring dismissBox(const Recorder& recorder, const wchar_t* title)
{
    HWND box = nullptr;
    expect(waitFor([&] { return (box = recorder.window(L"#32770", title)) != nullptr; }, Patience),
           "no box titled " + narrow(title));
    wchar_t text[300] = {};
    GetDlgItemTextW(box, 0xFFFF, text, 300);
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    return text;
}

} // namespace

namespace scenarios {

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

        // A second copy gives the first a second to answer, which a first copy still starting up may not.
        recorder.awaitStarted();
        expect(runToEnd(recorderFile, L"") == 0, "a second copy did not end with 0");
        const HWND dialog = waitForSettings(recorder);
        // A further copy while Settings is open only brings it forward.
        expect(runToEnd(recorderFile, L"--settings") == 0, "a third copy did not end with 0");
        // The third copy's request is handled after it ended, through a message the recorder posts itself.
        expectStays(
            queueHandled(recorder), [&] { return recorder.window(nullptr, SettingsTitle) == dialog; },
            "a second Settings dialog opened");
        closeSettings(recorder, dialog);

        exitFromMenu(recorder);
    }
    // An existing config.ini is never rewritten, and only the exact word opens Settings.
    const std::string ownConfig = "[hotkey]\nmodifiers=3\nkey=56\n; mine\n";
    std::ofstream(profile.dataFolder() / L"config.ini", std::ios::binary) << ownConfig;
    for (const wchar_t* ignored : {L"--Settings", L"\"--settings\"", L"--settings x"}) {
        Recorder recorder(recorderFile, ignored);
        // A dialog that --settings would open opens before the recorder first waits for input.
        expectNoSettings(
            recorder, [&] { recorder.awaitStarted(); }, "for the command line " + narrow(ignored));
        exitFromMenu(recorder);
    }
    Recorder recorder(recorderFile, L"--settings");
    closeSettings(recorder, waitForSettings(recorder));
    expect(fileText(profile.dataFolder() / L"config.ini") == ownConfig, "an existing config.ini was changed");
    PostMessageW(recorder.trayWindow(), WM_CLOSE, 0, 0);
    expectCleanExit(recorder);

    // An invalid shortcut registers nothing, and the tray menu still records.
    std::ofstream(profile.dataFolder() / L"config.ini", std::ios::binary) << "[hotkey]\nmodifiers=6\nkey=0\n";
    Recorder unregistered(recorderFile);
    // The shortcut is registered before the recorder first waits for input.
    expectStays([&] { unregistered.awaitStarted(); }, [] { return !shortcutHeld(); },
                "an invalid config.ini registered a shortcut");
    chooseFromMenu(unregistered, {VK_DOWN, VK_RETURN});
    expectSelecting(unregistered, "after Record region");
    pressKeys({VK_ESCAPE});
    expectHidden(unregistered, "after Escape");
    exitFromMenu(unregistered);
}

// A copy that finds the instance mutex held by a copy without a tray window, with one that answers wrongly or with a
// hung one says so in its box and ends with 0 without touching the data folder.
void unansweredInstance(const std::filesystem::path& recorderFile)
{
    Profile profile(L"instance");
    const UniqueHandle mutex = holdInstanceMutex();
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
            expect(waitFor([&] { return owner.window != nullptr; }, Patience), "cannot create the impostor window");
        }
        Recorder second(recorderFile);
        const std::wstring text = dismissBox(second, L"Vidirez Aruv");
        expect(text == L"An older or unresponsive Vidirez Aruv is running. Exit that copy from its tray menu before "
                       L"opening this one. Your clips and settings are kept.",
               "the box says: " + narrow(text));
        expectCleanExit(second);
    }
    expect(!std::filesystem::exists(profile.dataFolder()), "a second copy touched the data folder");
}

// Start-ups that cannot go on: each says why in its box, with no tray window up meanwhile, and ends with 1 once the
// box is closed.
void refusedStartup(const std::filesystem::path& recorderFile)
{
    const auto refusal = [](const Recorder& recorder, const wchar_t* title) {
        expect(waitFor([&] { return recorder.window(L"#32770", title) != nullptr; }, Patience),
               "no box titled " + narrow(title));
        expect(recorder.window(L"OrvantoBrimlet", nullptr) == nullptr, "a refused copy shows a tray window");
        return dismissBox(recorder, title);
    };
    const auto expectFailedEnd = [](const Recorder& recorder) {
        expect(recorder.exited(Patience), "the recorder did not end after its box");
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
    expect(recorder.exited(Patience) && recorder.exitCode() == 1, "the recorder did not end with 1 after its box");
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
    const bool shown = waitFor(showsRecordings, Patience);
    DWORD browserProcess = 0;
    if (shown)
        GetWindowThreadProcessId(browser, &browserProcess);
    // The shell's browser keeps running on its own; only a process of its own is ended.
    if (shown && browserProcess != trayProcess && browserProcess != recorder.id()) {
        if (const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, browserProcess)) {
            TerminateProcess(process, 0);
            WaitForSingleObject(process, PatienceMs);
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
    expectStays(
        queueHandled(recorder), [&] { return selecting(recorder.overlayWindow()); },
        "stray outcomes ended the selection");
    drag({200, 200}, {520, 440});
    // The overlay hides between the drag and the frame too; hidden with the frame's click-through style, it has been
    // the frame, and the recording is over.
    const HWND overlay = recorder.overlayWindow();
    expect(waitFor([&] { return !visible(overlay) && (GetWindowLongPtrW(overlay, GWL_EXSTYLE) & WS_EX_TRANSPARENT); },
                   Patience),
           "the frame is still shown, or was never shown, after the recording failed");
    expect(filesIn(profile.recordings()).empty(), "a failed recording left a file");
    expect(clipboardDrop().empty(), "a failed recording reached the clipboard");
    {
        KeyWitness witness;
        witness.pressEscape();
        expect(waitFor([&] { return witness.escapes() == 1 && witness.releases() == 1; }, Patience),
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
    const UniqueHandle mutex = holdInstanceMutex();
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

    const auto started = std::chrono::steady_clock::now();
    Recorder second(recorderFile);
    pause(1200ms);
    const auto gaveUp = [&] { return second.window(L"#32770", nullptr) != nullptr || second.exited(0ms); };
    expect(!gaveUp(), "the second copy gave up before the first copy's window appeared");
    const HWND late = CreateWindowExW(WS_EX_TOOLWINDOW, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                                      nullptr, windowClass.hInstance, nullptr);
    // How late the window came is this driver's timing; a busy machine shows in it.
    const auto lateBy =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    expect(late != nullptr, "cannot create the late window");
    waitFor(gaveUp, Patience);
    const bool boxed = second.window(L"#32770", nullptr) != nullptr;
    DestroyWindow(late);
    expect(!boxed, "the second copy showed a box although the first copy answered; its window came " +
                       std::to_string(lateBy.count()) + " ms after the second copy was started");
    expectCleanExit(second);
    expect(requests == 1, "the late window was asked " + std::to_string(requests) + " times");
    expect(!std::filesystem::exists(profile.dataFolder()), "a second copy touched the data folder");
}

} // namespace scenarios
