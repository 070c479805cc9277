// Runs the real Settings dialog on the live desktop and drives it with synthesized input and clicks.
// Built with the settings source itself, so it can run the dialog procedure with a state of its own whose Run key
// is a volatile scratch key; the real Run value, data folder and config.ini are never changed.
//   dialog_check                                   the full check
//   dialog_check --reload CONFIG RUNKEY LETTER      the fresh-process half, started by the full check
#include "settings/settings.cpp"

#include <assert.h>

#include <fstream>
#include <iostream>

// In force in every build; a failure reports the expression, this driver's name and the line.
#define EXPECT(expression) ((expression) ? void(0) : _wassert(L"" #expression, L"tests/dialog_check", __LINE__))

namespace fs = std::filesystem;
using namespace settings;

namespace {

constexpr ULONGLONG RunLimit = 60000;
constexpr ULONGLONG AltTabLimit = 5000;
constexpr int SidedModifiers[] = {VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU,
                                  VK_LSHIFT,   VK_RSHIFT,   VK_LWIN,  VK_RWIN};

ULONGLONG deadline = 0;
std::uint32_t selected = 0;
int stage = 0;
int action = 0;
DialogState *active = nullptr;

bool modifierHeld()
{
    for (const int key : SidedModifiers)
        if (GetAsyncKeyState(key) < 0)
            return true;
    return false;
}

INPUT keyEvent(WORD key, bool up)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

bool pickerFocused(HWND dialog) { return dialog && GetFocus() == GetDlgItem(dialog, PickerBox); }

void click(HWND dialog, int control) { SendMessageW(GetDlgItem(dialog, control), BM_CLICK, 0, 0); }

// The production dialog: no owner, app window, icons, restore, single instance, and Alt+Tab out of the picker.
void CALLBACK shellDrive(HWND, UINT, UINT_PTR, DWORD)
{
    static int phase = 0;
    static HWND peer = nullptr;
    static ULONGLONG expires = 0;
    static std::uint32_t modifiers = 0;
    static std::uint32_t key = 0;
    if (!capturing)
        return;
    const HWND dialog = capturing->dialog;
    if (phase == 0) {
        EXPECT(GetWindow(dialog, GW_OWNER) == nullptr);
        const LONG_PTR style = GetWindowLongPtrW(dialog, GWL_EXSTYLE);
        EXPECT(!(style & WS_EX_TOOLWINDOW) && (style & WS_EX_APPWINDOW));
        EXPECT(SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0));
        EXPECT(SendMessageW(dialog, WM_GETICON, ICON_BIG, 0));
        ShowWindow(dialog, SW_MINIMIZE);
        EXPECT(IsIconic(dialog));
        EXPECT(settings::activate());
        EXPECT(!IsIconic(dialog) && IsWindowVisible(dialog));
        settings::show(GetModuleHandleW(nullptr), capturing->owner, *capturing->config, *capturing->hotkey);
        EXPECT(capturing->dialog == dialog);
        peer = CreateWindowExW(WS_EX_APPWINDOW, L"STATIC", L"Owned Alt-Tab fixture", WS_OVERLAPPEDWINDOW, 100, 100,
                               300, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        EXPECT(peer);
        ShowWindow(peer, SW_SHOWNOACTIVATE);
        modifiers = capturing->modifiers;
        key = capturing->key;
        phase = 1;
        expires = GetTickCount64() + RunLimit;
    }
    if (GetTickCount64() > expires) {
        std::cerr << "FAIL: Alt-Tab navigation deadline, phase=" << phase << " foreground=" << GetForegroundWindow()
                  << " dialog=" << dialog << " peer=" << peer << " pickerFocus=" << pickerFocused(dialog)
                  << " modifiers=" << capturing->modifiers << " key=" << capturing->key << std::endl;
        ExitProcess(1);
    }
    switch (phase) {
    case 1:
        SetForegroundWindow(peer);
        if (GetForegroundWindow() == peer)
            phase = 2;
        break;
    case 2:
        SetForegroundWindow(dialog);
        if (GetForegroundWindow() == dialog) {
            SetFocus(GetDlgItem(dialog, PickerBox));
            if (pickerFocused(dialog))
                phase = 3;
        }
        break;
    case 3: {
        if (GetForegroundWindow() != dialog || !pickerFocused(dialog) || modifierHeld())
            return;
        INPUT input[] = {keyEvent(VK_LMENU, false), keyEvent(VK_TAB, false), keyEvent(VK_TAB, true),
                         keyEvent(VK_LMENU, true)};
        EXPECT(SendInput(4, input, sizeof(INPUT)) == 4);
        phase = 4;
        expires = GetTickCount64() + AltTabLimit;
        break;
    }
    case 4:
        if (GetForegroundWindow() != peer)
            return;
        EXPECT(capturing->modifiers == modifiers && capturing->key == key);
        DestroyWindow(peer);
        SendMessageW(dialog, WM_CLOSE, 0, 0);
        break;
    }
}

// One scripted run of the dialog procedure: 0 picks a shortcut, switches startup on and saves;
// 1 switches startup and cancels; 2 switches startup off and saves.
void CALLBACK drive(HWND, UINT, UINT_PTR, DWORD)
{
    if (GetTickCount64() > deadline) {
        std::cerr << "FAIL: dialog deadline: stage=" << stage << " foreground="
                  << (active->dialog && GetForegroundWindow() == active->dialog)
                  << " pickerFocus=" << pickerFocused(active->dialog) << " capturedModifiers=" << active->modifiers
                  << " capturedKey=" << active->key << " expectedKey=" << selected << std::endl;
        ExitProcess(1);
    }
    const HWND dialog = active->dialog;
    if (!dialog || !IsWindow(dialog))
        return;
    if (stage == 0) {
        EXPECT(active->hook);
        EXPECT(IsDlgButtonChecked(dialog, StartupBox) == (action == 0 ? BST_UNCHECKED : BST_CHECKED));
        // Notifications other than a click must neither save nor close.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, 6), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 6),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
        EXPECT(IsWindow(dialog));
        if (action != 0) {
            stage = 2;
            click(dialog, StartupBox);
            click(dialog, action == 1 ? IDCANCEL : IDOK);
            return;
        }
        SetForegroundWindow(dialog);
        if (GetForegroundWindow() != dialog)
            return;
        SetFocus(GetDlgItem(dialog, PickerBox));
        if (!pickerFocused(dialog) || modifierHeld())
            return;
        const WORD letter = static_cast<WORD>(selected);
        INPUT input[] = {keyEvent(VK_LCONTROL, false), keyEvent(VK_LMENU, false), keyEvent(VK_LSHIFT, false),
                         keyEvent(letter, false),      keyEvent(letter, true),    keyEvent(VK_LSHIFT, true),
                         keyEvent(VK_LMENU, true),     keyEvent(VK_LCONTROL, true)};
        EXPECT(SendInput(8, input, sizeof(INPUT)) == 8);
        stage = 1;
    } else if (stage == 1) {
        if (active->modifiers != (MOD_CONTROL | MOD_ALT | MOD_SHIFT) || active->key != selected)
            return;
        stage = 2;
        click(dialog, StartupBox);
        click(dialog, IDOK);
    }
}

void dialogTest(HWND owner, const fs::path &config, Hotkey &hotkey, HKEY runKey, int operation)
{
    DialogState state{};
    prepare(state, owner, config, hotkey);
    state.runKey = runKey;
    active = &state;
    action = operation;
    stage = 0;
    deadline = GetTickCount64() + RunLimit;
    const UINT_PTR timer = SetTimer(nullptr, 0, 250, drive);
    EXPECT(timer);
    const INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(SettingsDialog), nullptr,
                                           dialogProc, reinterpret_cast<LPARAM>(&state));
    KillTimer(nullptr, timer);
    active = nullptr;
    EXPECT(result == (operation == 1 ? IDCANCEL : IDOK));
}

void line(const char *text) { std::cout << text << std::endl; }

int reload(HWND owner, wchar_t **argv)
{
    HKEY key = nullptr;
    EXPECT(RegOpenKeyExW(HKEY_CURRENT_USER, argv[3], 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS);
    Hotkey h;
    settings::load(owner, argv[2], h);
    EXPECT(h.registered && h.modifiers == 7 && h.key == std::stoul(argv[4]));
    EXPECT(readStartup(key, executable()) == Startup::Owned);
    UnregisterHotKey(owner, h.id);
    RegCloseKey(key);
    DestroyWindow(owner);
    line("PASS: fresh process reloaded same shortcut and startup state");
    return 0;
}

} // namespace

int wmain(int argc, wchar_t **argv)
{
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const HWND owner = CreateWindowExW(0, L"STATIC", L"Settings integration test", 0, 0, 0, 300, 100, nullptr,
                                       nullptr, instance, nullptr);
    EXPECT(owner);
    if (argc == 5 && std::wstring(argv[1]) == L"--reload")
        return reload(owner, argv);

    line("Temporary settings test: please do not type for a few seconds. No real Run entry, clips or app config are "
         "touched.");
    const std::wstring name = L"Software\\OrvantoBrimlet-DialogTest-" + std::to_wstring(GetCurrentProcessId());
    HKEY key = nullptr;
    DWORD disposition = 0;
    EXPECT(RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition) == ERROR_SUCCESS);
    EXPECT(disposition == REG_CREATED_NEW_KEY);

    wchar_t temp[MAX_PATH] = {};
    EXPECT(GetTempPathW(MAX_PATH, temp));
    const fs::path folder = fs::path(temp) / (L"ClipDialogTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                              std::to_wstring(GetTickCount64()));
    EXPECT(fs::create_directory(folder));
    const fs::path config = folder / L"config.ini";
    std::ofstream(config) << "[other]\nkeep=42\n[hotkey]\nmodifiers=6\nkey=55\n";

    for (std::uint32_t letter = 'A'; letter <= 'Z' && !selected; ++letter)
        if (RegisterHotKey(owner, 10, MOD_ALT | MOD_CONTROL | MOD_SHIFT | MOD_NOREPEAT, letter)) {
            UnregisterHotKey(owner, 10);
            selected = letter;
        }
    EXPECT(selected);

    Hotkey h;
    const UINT_PTR shellTimer = SetTimer(nullptr, 0, 100, shellDrive);
    EXPECT(shellTimer);
    settings::show(instance, owner, config, h);
    KillTimer(nullptr, shellTimer);
    EXPECT(!settings::activate());
    line("PASS: production Settings unowned app window, both icons, minimize/restore, reentrant open/close and real "
         "Alt-Tab from picker");

    dialogTest(owner, config, h, key, 0);
    EXPECT(h.registered && h.modifiers == 7 && h.key == selected);
    EXPECT(GetPrivateProfileIntW(L"hotkey", L"key", 0, config.c_str()) == selected);
    EXPECT(GetPrivateProfileIntW(L"other", L"keep", 0, config.c_str()) == 42);
    EXPECT(readStartup(key, executable()) == Startup::Owned);

    dialogTest(owner, config, h, key, 1);
    EXPECT(readStartup(key, executable()) == Startup::Owned);

    // The fresh process must be able to register the same combination.
    UnregisterHotKey(owner, h.id);
    h.registered = false;
    std::wstring command = startupCommand(executable()) + L" --reload " + startupCommand(config.wstring()) + L" " +
                           startupCommand(name) + L" " + std::to_wstring(selected);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    EXPECT(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT(WaitForSingleObject(pi.hProcess, 15000) == WAIT_OBJECT_0);
    DWORD result = 0;
    EXPECT(GetExitCodeProcess(pi.hProcess, &result) && result == 0);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    settings::load(owner, config, h);
    dialogTest(owner, config, h, key, 2);
    EXPECT(readStartup(key, executable()) == Startup::Missing);

    UnregisterHotKey(owner, h.id);
    RegCloseKey(key);
    EXPECT(RegDeleteKeyW(HKEY_CURRENT_USER, name.c_str()) == ERROR_SUCCESS);
    fs::remove_all(folder);
    DestroyWindow(owner);
    line("PASS: real picker hook, Save, notification filtering, reopen, Cancel, process reload, startup disable");
    return 0;
}
