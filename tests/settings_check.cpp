#include "settings/settings.h"
#include <assert.h>
#include <fstream>
#include <iostream>
#include <iterator>
#define EXPECT(expression) ((expression) ? void(0) : _wassert(L"" #expression, L"tests/settings_check", __LINE__)) // in force in every build
namespace fs = std::filesystem;
using namespace settings;
namespace { std::string bytesOf(const fs::path &path) { std::ifstream in(path, std::ios::binary); return {std::istreambuf_iterator<char>(in), {}}; } }
int wmain() {
    const std::wstring name = L"Software\\OrvantoBrimlet-Test-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64());
    HKEY key = nullptr; DWORD disposition = 0;
    EXPECT(RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition) == ERROR_SUCCESS);
    const std::wstring exe = L"C:\\Some folder\\\u5DE5\u5177\\OrvantoBrimlet.exe";
    EXPECT(disposition == REG_CREATED_NEW_KEY);
    const wchar_t *other = L"\"C:\\Other\\tool.exe\"";
    EXPECT(readStartup(key, exe) == Startup::Missing);
    writeStartup(key, exe, true);
    EXPECT(readStartup(key, exe) == Startup::Owned);
    writeStartup(key, exe, true);
    writeStartup(key, exe, false);
    EXPECT(readStartup(key, exe) == Startup::Missing);

    EXPECT(RegSetValueExW(key, RunValue, 0, REG_SZ, reinterpret_cast<const BYTE *>(other), static_cast<DWORD>((wcslen(other) + 1) * sizeof(wchar_t))) == ERROR_SUCCESS);

    EXPECT(readStartup(key, exe) == Startup::Other);
    bool rejected = false;
    try { writeStartup(key, exe, true); } catch (...) { rejected = true; }
    EXPECT(rejected);
    writeStartup(key, exe, false);
    EXPECT(readStartup(key, exe) == Startup::Other);
    wchar_t value[128] = {};
    DWORD bytes = sizeof(value);
    EXPECT(RegQueryValueExW(key, RunValue, nullptr, nullptr, reinterpret_cast<BYTE *>(value), &bytes) == ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT(std::wstring(value) == other);

    EXPECT(RegDeleteKeyW(HKEY_CURRENT_USER, name.c_str()) == ERROR_SUCCESS);

    wchar_t temp[MAX_PATH] = {};
    EXPECT(GetTempPathW(MAX_PATH, temp));
    const fs::path folder = fs::path(temp) / (L"ClipSettingsTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()));
    const fs::path config = folder / L"config.ini";
    EXPECT(fs::create_directory(folder));
    std::ofstream(config) << "[other]\nkeep=42\n[hotkey]\nmodifiers=6\nkey=55\n";
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // Message-only windows: owner holds the module's hotkeys, rival stands for another program.
    const HWND owner = CreateWindowExW(0, L"STATIC", L"Test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    const HWND rival = CreateWindowExW(0, L"STATIC", L"Rival", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       instance, nullptr);
    EXPECT(owner && rival);
    // Letters that other programs hold on this desktop are skipped.
    UINT first = 0, second = 0;
    for (UINT letter = 'A'; letter <= 'Z' && !second; ++letter) {
        if (!RegisterHotKey(rival, 10, 7 | MOD_NOREPEAT, letter))
            continue;
        UnregisterHotKey(rival, 10);
        (first ? second : first) = letter;
    }
    Hotkey h;
    EXPECT(first && second);

    saveHotkey(owner, config, h, 7, first);
    EXPECT(h.registered && h.key == first);
    EXPECT(GetPrivateProfileIntW(L"hotkey", L"key", 0, config.c_str()) == first);
    EXPECT(GetPrivateProfileIntW(L"other", L"keep", 0, config.c_str()) == 42);
    EXPECT(RegisterHotKey(rival, 10, 7 | MOD_NOREPEAT, second));
    rejected = false;
    try { saveHotkey(owner, config, h, 7, second); } catch (...) { rejected = true; }
    EXPECT(rejected && h.key == first);
    EXPECT(!RegisterHotKey(rival, 11, 7 | MOD_NOREPEAT, first));
    EXPECT(GetPrivateProfileIntW(L"hotkey", L"key", 0, config.c_str()) == first);
    UnregisterHotKey(rival, 10);

    // A save into a missing file must release the new combination again and keep the old one.
    rejected = false;
    try { saveHotkey(owner, folder / L"missing.ini", h, 7, second); } catch (...) { rejected = true; }
    EXPECT(rejected && h.key == first);
    EXPECT(!RegisterHotKey(rival, 11, 7 | MOD_NOREPEAT, first));
    EXPECT(RegisterHotKey(rival, 10, 7 | MOD_NOREPEAT, second));
    UnregisterHotKey(rival, 10);

    std::ofstream(fs::path(config.wstring() + L".settings.tmp")) << "leftover: preserve me";
    saveHotkey(owner, config, h, 7, second);
    EXPECT(fs::exists(config.wstring() + L".settings.tmp"));
    EXPECT(h.key == second);

    const std::string before = bytesOf(config);
    // A reader that shares only reading blocks the replacing move: the save must fail
    // and leave the file as it was, with the old shortcut still registered.
    const HANDLE locked = CreateFileW(config.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    rejected = false;
    if (locked == INVALID_HANDLE_VALUE)
        std::wcerr << L"cannot hold config.ini open: error " << GetLastError() << L"\n";
    EXPECT(locked != INVALID_HANDLE_VALUE);
    try { saveHotkey(owner, config, h, 7, first); } catch (...) { rejected = true; }
    CloseHandle(locked);

    EXPECT(rejected && h.key == second && bytesOf(config) == before);

    EXPECT(WritePrivateProfileStringW(L"hotkey", L"key", std::to_wstring(first).c_str(), config.c_str()));
    saveHotkey(owner, config, h, 7, second);
    EXPECT(GetPrivateProfileIntW(L"hotkey", L"key", 0, config.c_str()) == second);
    UnregisterHotKey(owner, h.id);
    h = Hotkey{};
    load(owner, config, h);
    EXPECT(h.registered && h.modifiers == 7 && h.key == second);
    EXPECT(RegisterHotKey(rival, 10, 7 | MOD_NOREPEAT, first));
    UnregisterHotKey(rival, 10);
    UnregisterHotKey(owner, h.id);
    DestroyWindow(owner);
    DestroyWindow(rival);
    fs::remove_all(folder);
    std::cout << "PASS: disposable registry ownership, hotkey conflict/config failure keeps old registration, atomic INI update\n";
    return 0;
}
