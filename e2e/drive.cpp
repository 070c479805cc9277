#include "e2e/drive.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <fstream>
#include <thread>

namespace drive {

void expect(bool condition, const std::string& what)
{
    if (!condition)
        throw Failure(what);
}

void pumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        pumpMessages();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

void pause(std::chrono::milliseconds duration)
{
    waitFor([] { return false; }, duration);
}

namespace {

std::wstring commandLine(const std::filesystem::path& executable, const std::wstring& arguments)
{
    std::wstring line = L"\"" + executable.native() + L"\"";
    if (!arguments.empty())
        line += L" " + arguments;
    return line;
}

PROCESS_INFORMATION launch(const std::filesystem::path& executable, const std::wstring& arguments)
{
    std::wstring line = commandLine(executable, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    expect(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process),
           "cannot start " + narrow(line));
    return process;
}

HWND windowOf(DWORD processId, const wchar_t* className, const wchar_t* title)
{
    for (HWND window = FindWindowExW(nullptr, nullptr, className, title); window;
         window = FindWindowExW(nullptr, window, className, title)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId)
            return window;
    }
    return nullptr;
}

} // namespace

Recorder::Recorder(std::filesystem::path executable, const std::wstring& arguments)
    : process(launch(executable, arguments))
{
}

Recorder::~Recorder()
{
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, PatienceMs);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

HWND Recorder::trayWindow() const
{
    HWND found = nullptr;
    waitFor([&] { return (found = windowOf(process.dwProcessId, L"OrvantoBrimlet", nullptr)) != nullptr; }, Patience);
    expect(found != nullptr, "the recorder's tray window did not appear");
    return found;
}

bool shortcutHeld()
{
    // The combination is taken exactly when some program holds it.
    constexpr int Probe = 0x7E57;
    if (!RegisterHotKey(nullptr, Probe, MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, '7'))
        return true;
    UnregisterHotKey(nullptr, Probe);
    return false;
}

void Recorder::awaitStarted() const
{
    trayWindow();
    expect(WaitForInputIdle(process.hProcess, PatienceMs) == 0,
           "the recorder did not wait for input within " + std::to_string(Patience.count()) + " s");
}

void Recorder::awaitShortcut() const
{
    // The probe holds the combination for a moment; were that the moment the starting recorder registers it, the
    // recorder would go on without its shortcut. It registers before it first waits for input.
    awaitStarted();
    expect(waitFor(shortcutHeld, Patience), "the recorder did not register its shortcut");
}

HWND Recorder::overlayWindow() const
{
    const HWND window = windowOf(process.dwProcessId, L"OrvantoClipOverlay", nullptr);
    expect(window != nullptr, "the recorder has no overlay window");
    return window;
}

HWND Recorder::window(const wchar_t* className, const wchar_t* title) const
{
    return windowOf(process.dwProcessId, className, title);
}

bool Recorder::exited(std::chrono::milliseconds limit) const
{
    return waitFor([&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }, limit);
}

DWORD Recorder::exitCode() const
{
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.hProcess, &code);
    return code;
}

DWORD runToEnd(const std::filesystem::path& executable, const std::wstring& arguments)
{
    const PROCESS_INFORMATION process = launch(executable, arguments);
    const bool ended = waitFor([&] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; }, Patience);
    DWORD code = STILL_ACTIVE;
    if (ended) {
        GetExitCodeProcess(process.hProcess, &code);
    } else {
        TerminateProcess(process.hProcess, 99);
        WaitForSingleObject(process.hProcess, PatienceMs);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    expect(ended, "a second copy did not end within " + std::to_string(Patience.count()) + " s");
    return code;
}

namespace {

constexpr wchar_t ShellFoldersKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
constexpr wchar_t LocalAppDataValue[] = L"Local AppData";

bool underWine()
{
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

} // namespace

Profile::Profile(const std::wstring& name) : folder(std::filesystem::absolute(L"e2e-" + name))
{
    expect(underWine(), "these scenarios move the local application data folder: run them in a Wine test prefix");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    data = folder / L"Orvanto Brimlet";
    expect(RegOpenKeyExW(HKEY_CURRENT_USER, ShellFoldersKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &shellFolders) ==
               ERROR_SUCCESS,
           "cannot open the shell folders key");
    DWORD size = 0;
    if (RegQueryValueExW(shellFolders, LocalAppDataValue, nullptr, &originalType, nullptr, &size) == ERROR_SUCCESS) {
        original.resize(size);
        RegQueryValueExW(shellFolders, LocalAppDataValue, nullptr, &originalType, original.data(), &size);
    }
    const std::wstring redirected = folder.native();
    expect(RegSetValueExW(shellFolders, LocalAppDataValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(redirected.c_str()),
                          static_cast<DWORD>((redirected.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS,
           "cannot point the local application data folder at the scenario's folder");
    PWSTR localAppData = nullptr;
    expect(SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &localAppData)), "no LocalAppData");
    const bool followed = std::filesystem::path(localAppData) == folder;
    CoTaskMemFree(localAppData);
    expect(followed, "the local application data folder does not follow the shell folders key");
}

Profile::~Profile()
{
    if (original.empty()) {
        RegDeleteValueW(shellFolders, LocalAppDataValue);
    } else {
        RegSetValueExW(shellFolders, LocalAppDataValue, 0, originalType, original.data(),
                       static_cast<DWORD>(original.size()));
    }
    RegCloseKey(shellFolders);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

namespace {

INPUT keyInput(WORD key, DWORD flags)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = flags;
    return input;
}

} // namespace

void sendKeys(std::initializer_list<WORD> keys, bool upsOnly)
{
    std::vector<INPUT> inputs;
    if (!upsOnly) {
        for (WORD key : keys)
            inputs.push_back(keyInput(key, 0));
    }
    for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
        inputs.push_back(keyInput(*key, KEYEVENTF_KEYUP));
    expect(SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) == inputs.size(),
           "SendInput refused the keys");
}

void pressKeys(std::initializer_list<WORD> keys)
{
    sendKeys(keys);
    pause(std::chrono::milliseconds(100));
}

void releaseKey(WORD key)
{
    sendKeys({key}, true);
    pause(std::chrono::milliseconds(100));
}

void pressShortcut()
{
    pressKeys({VK_CONTROL, VK_SHIFT, '7'});
}

namespace {

// Where this driver last put the mouse. Every mouse event carries it, so that a button lands there and never where
// an earlier step, or anything else, left the cursor.
POINT mousePoint{};

INPUT mouseAt(POINT at, DWORD flags)
{
    // Absolute coordinates split the primary monitor into 65536 steps; rounded up, each lands on its own pixel.
    const LONG width = GetSystemMetrics(SM_CXSCREEN);
    const LONG height = GetSystemMetrics(SM_CYSCREEN);
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = static_cast<LONG>((static_cast<LONGLONG>(at.x) * 65536 + width - 1) / width);
    input.mi.dy = static_cast<LONG>((static_cast<LONGLONG>(at.y) * 65536 + height - 1) / height);
    input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | flags;
    return input;
}

} // namespace

void moveMouse(POINT to)
{
    mousePoint = to;
    INPUT input = mouseAt(to, 0);
    expect(SendInput(1, &input, sizeof input) == 1, "SendInput refused the mouse move");
    pause(std::chrono::milliseconds(30));
}

void mouseButton(DWORD downOrUp)
{
    INPUT input = mouseAt(mousePoint, downOrUp);
    expect(SendInput(1, &input, sizeof input) == 1, "SendInput refused the mouse button");
    pause(std::chrono::milliseconds(60));
}

void drag(POINT from, POINT to)
{
    moveMouse(from);
    mouseButton(MOUSEEVENTF_LEFTDOWN);
    for (int step = 1; step <= 4; ++step) {
        moveMouse({from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4});
    }
    mouseButton(MOUSEEVENTF_LEFTUP);
}

void rightClick(POINT at)
{
    moveMouse(at);
    mouseButton(MOUSEEVENTF_RIGHTDOWN);
    mouseButton(MOUSEEVENTF_RIGHTUP);
}

RECT windowRect(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

bool sameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string describe(const RECT& rect)
{
    return "(" + std::to_string(rect.left) + "," + std::to_string(rect.top) + ")-(" + std::to_string(rect.right) + "," +
           std::to_string(rect.bottom) + ")";
}

COLORREF screenPixel(POINT at)
{
    const HDC screen = GetDC(nullptr);
    const COLORREF colour = GetPixel(screen, at.x, at.y);
    ReleaseDC(nullptr, screen);
    return colour;
}

std::vector<std::wstring> filesIn(const std::filesystem::path& folder)
{
    std::vector<std::wstring> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().native());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::wstring> ledger(const std::filesystem::path& recordings)
{
    std::vector<std::wstring> names;
    std::ifstream file(recordings / L"completed.txt", std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        names.emplace_back(line.begin(), line.end());
    }
    return names;
}

std::filesystem::path clipboardDrop()
{
    if (!OpenClipboard(nullptr))
        return {};
    std::filesystem::path file;
    if (const auto drop = static_cast<HDROP>(GetClipboardData(CF_HDROP));
        drop && CountClipboardFormats() == 1 && DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1) {
        std::wstring name(DragQueryFileW(drop, 0, nullptr, 0), L'\0');
        DragQueryFileW(drop, 0, name.data(), static_cast<UINT>(name.size() + 1));
        file = name;
    }
    CloseClipboard();
    return file;
}

std::string narrow(const std::wstring& text)
{
    std::string result;
    for (wchar_t unit : text)
        result += unit < 0x80 ? static_cast<char>(unit) : '?';
    return result;
}

} // namespace drive
