// Test-only stand-in for the system's Alt+Tab window switching, which Wine under Xvfb does not have.
//   alttab PROGRAM [ARGUMENTS...]
// Runs the program while a low-level keyboard hook of this process watches the desktop's keys. An Alt+Tab that
// reaches this hook (every hook installed later passed it on, as a system switcher would see it) brings the next
// application window in z-order to the front and is swallowed. Ends with the program's exit code.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr UINT SwitchMessage = WM_APP + 1;
DWORD hookThread = 0;
bool altDown = false;

LRESULT CALLBACK watch(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HC_ACTION) {
        const DWORD key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam)->vkCode;
        const bool keyDown = wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN;
        if (key == VK_MENU || key == VK_LMENU || key == VK_RMENU)
            altDown = keyDown;
        if (key == VK_TAB && altDown) {
            // Switching here would re-enter other processes' hooks: let the message loop do it.
            if (keyDown)
                PostThreadMessageW(hookThread, SwitchMessage, 0, 0);
            return 1;
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool switchable(HWND window)
{
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
    return IsWindowVisible(window) && !(style & WS_EX_TOOLWINDOW) &&
           (!GetWindow(window, GW_OWNER) || (style & WS_EX_APPWINDOW));
}

BOOL CALLBACK findNext(HWND window, LPARAM found)
{
    if (window == GetForegroundWindow() || !switchable(window))
        return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

void switchWindow()
{
    HWND next = nullptr;
    EnumWindows(findNext, reinterpret_cast<LPARAM>(&next));
    if (!next)
        return;
    if (IsIconic(next))
        ShowWindow(next, SW_RESTORE);
    SetForegroundWindow(next);
}

std::wstring quoted(const wchar_t* argument)
{
    return L'"' + std::wstring(argument) + L'"';
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        std::fputs("usage: alttab PROGRAM [ARGUMENTS...]\n", stderr);
        return 2;
    }
    hookThread = GetCurrentThreadId();
    const HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, watch, GetModuleHandleW(nullptr), 0);
    if (!hook) {
        std::fprintf(stderr, "alttab: cannot install the keyboard hook (%lu)\n", GetLastError());
        return 2;
    }
    std::wstring command = quoted(argv[1]);
    for (int i = 2; i < argc; ++i)
        command += L' ' + quoted(argv[i]);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "alttab: cannot start %ls (%lu)\n", argv[1], GetLastError());
        UnhookWindowsHookEx(hook);
        return 2;
    }
    CloseHandle(process.hThread);
    // The hook is called only while this thread waits for messages.
    while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, INFINITE, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            if (message.message == SwitchMessage)
                switchWindow();
    }
    DWORD exitCode = 1;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    UnhookWindowsHookEx(hook);
    return static_cast<int>(exitCode);
}
