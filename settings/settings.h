#pragma once
// The recording shortcut, the per-user startup value and the Settings dialog.
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace settings {

// The process's recording shortcut; constant-initialised so the tray program can hold it as a global.
struct Hotkey {
    std::uint32_t modifiers = MOD_CONTROL | MOD_SHIFT;
    std::uint32_t key = '7';
    std::int32_t id = 1;
    bool registered = false;
};

enum class Startup { Missing = 0, Owned = 1, Other = 2 };

inline constexpr wchar_t RunValue[] = L"OrvantoBrimlet";

void load(HWND owner, const std::filesystem::path& config, Hotkey& hotkey);
std::wstring hotkeyText(std::uint32_t modifiers, std::uint32_t key);
void saveHotkey(HWND owner, const std::filesystem::path& config, Hotkey& hotkey, std::uint32_t modifiers,
                std::uint32_t key);

Startup readStartup(HKEY key, const std::wstring& executable);
void writeStartup(HKEY key, const std::wstring& executable, bool enable);
std::wstring startupCommand(const std::wstring& executable);

void show(HINSTANCE instance, HWND owner, const std::filesystem::path& config, Hotkey& hotkey);
bool activate();

} // namespace settings
