#pragma once
// Drives a running recorder from outside, as a user would: keys, mouse, windows, the clipboard and the files.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace drive {

// A failed expectation; the scenario ends and every process it started is ended.
struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void expect(bool condition, const std::string& what);

// How long a scenario waits for what the recorder, Wine, the clipboard or a second copy must do. A wait ends once its
// condition holds, so only a failing check waits this long. On a machine busy on every core Wine's programs run about
// ten times slower, and the slowest step, the shell's folder window, takes about 4 s on a quiet one; a failing check
// still ends well within a scenario's time-out (e2e/CMakeLists.txt).
inline constexpr std::chrono::seconds Patience{60};
// The same for Win32's waits, in milliseconds.
inline constexpr DWORD PatienceMs = static_cast<DWORD>(std::chrono::milliseconds(Patience).count());

// Keeps the driver's own windows painted while it waits.
void pumpMessages();
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit);
void pause(std::chrono::milliseconds duration);

// A recorder process with its own data folder (through the profile folder its known folders derive from).
class Recorder {
public:
    explicit Recorder(std::filesystem::path executable, const std::wstring& arguments = L"");
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    ~Recorder();

    // Waits for the process's own tray window.
    HWND trayWindow() const;
    // Waits until the recorder first waits for input: its start-up is over, whatever it made of its config.ini.
    void awaitStarted() const;
    // Waits until the recording shortcut is registered, the last step before the recorder listens.
    void awaitShortcut() const;
    HWND overlayWindow() const;
    // A window of this process with the given class or title (either may be null), or null.
    HWND window(const wchar_t* className, const wchar_t* title) const;
    bool exited(std::chrono::milliseconds limit) const;
    DWORD exitCode() const;
    DWORD id() const { return process.dwProcessId; }

private:
    PROCESS_INFORMATION process{};
};

// Runs a second copy of a program to its end and returns its exit code.
DWORD runToEnd(const std::filesystem::path& executable, const std::wstring& arguments);

// A fresh, empty local application data folder for every recorder this driver starts. The prefix's shell folder
// is pointed at it for the scenario and restored afterwards; removed again at the end. Refuses to run outside Wine,
// where it would move a real user's folder.
class Profile {
public:
    explicit Profile(const std::wstring& name);
    Profile(const Profile&) = delete;
    Profile& operator=(const Profile&) = delete;
    ~Profile();
    const std::filesystem::path& dataFolder() const { return data; }
    std::filesystem::path recordings() const { return data / L"Recordings"; }

private:
    std::filesystem::path folder;
    std::filesystem::path data;
    HKEY shellFolders = nullptr;
    DWORD originalType = 0;
    std::vector<BYTE> original;
};

// Whether a program holds the default recording shortcut, Ctrl+Shift+7.
bool shortcutHeld();

// The keys' downs in order and their ups in reverse, or their ups alone; returns at once.
void sendKeys(std::initializer_list<WORD> keys, bool upsOnly = false);
void pressKeys(std::initializer_list<WORD> keys);
void releaseKey(WORD key); // a key-up alone
void pressShortcut();      // the default recording shortcut, Ctrl+Shift+7
void moveMouse(POINT to);
void mouseButton(DWORD downOrUp); // where moveMouse put the mouse last
void drag(POINT from, POINT to);
void rightClick(POINT at);

RECT windowRect(HWND window);
bool sameRect(const RECT& a, const RECT& b);
std::string describe(const RECT& rect);

// Reads one pixel of the screen as the user sees it.
COLORREF screenPixel(POINT at);

std::vector<std::wstring> filesIn(const std::filesystem::path& folder);
std::vector<std::wstring> ledger(const std::filesystem::path& recordings);
// The single file of a CF_HDROP on the clipboard, or an empty path when there is none.
std::filesystem::path clipboardDrop();
std::string narrow(const std::wstring& text);

} // namespace drive
