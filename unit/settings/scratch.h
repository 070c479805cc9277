#pragma once
// Scratch places for the settings tests: a fresh folder, a volatile registry key, a message-only window.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>

namespace scratch {

inline std::wstring unique(const wchar_t* prefix)
{
    static int made = 0;
    return prefix + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount64()) + L"-" +
           std::to_wstring(++made);
}

struct Folder {
    std::filesystem::path path;
    Folder()
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        path = std::filesystem::path(temp) / unique(L"BrimletSettingsUnit-");
        std::filesystem::create_directory(path);
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path write(const wchar_t* name, const char* text) const
    {
        std::ofstream(path / name) << text;
        return path / name;
    }
    size_t entries() const { return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(path), {})); }
};

struct Key {
    std::wstring name = L"Software\\" + unique(L"BrimletSettingsUnit-");
    HKEY handle = nullptr;
    explicit Key(REGSAM access = KEY_ALL_ACCESS)
    {
        RegCreateKeyExW(HKEY_CURRENT_USER, name.c_str(), 0, nullptr, REG_OPTION_VOLATILE, access, nullptr, &handle,
                        nullptr);
    }
    ~Key()
    {
        RegCloseKey(handle);
        RegDeleteKeyW(HKEY_CURRENT_USER, name.c_str());
    }
};

struct Window {
    HWND handle = CreateWindowExW(0, L"STATIC", L"settings unit test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ~Window() { DestroyWindow(handle); }
};

// Whether another window could take the combination right now (it is not held by anyone).
inline bool available(std::uint32_t modifiers, std::uint32_t key)
{
    Window probe;
    if (!RegisterHotKey(probe.handle, 99, modifiers | MOD_NOREPEAT, key))
        return false;
    UnregisterHotKey(probe.handle, 99);
    return true;
}

inline std::string bytesOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The text of the failure an action ends with, or "(no failure)".
inline std::string failureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no failure)";
}

} // namespace scratch
