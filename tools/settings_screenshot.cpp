// Opens the real Settings dialog, as the tray program does, and saves what the screen shows of it as a PNG.
//   settings_screenshot OUT.png
// The shortcut comes from a scratch config.ini; the Run value is only read. Used by scripts/screenshot-settings.sh.
#include "settings/settings.cpp"

#include "tools/png.h"

#include <cstdio>
#include <fstream>

namespace {

const wchar_t* output = nullptr;
bool saved = false;

bool capture(HWND window)
{
    RECT frame{};
    GetWindowRect(window, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height; // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !memory) {
        if (bitmap)
            DeleteObject(bitmap);
        if (memory)
            DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return false;
    }
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    const bool copied = BitBlt(memory, 0, 0, width, height, screen, frame.left, frame.top, SRCCOPY);
    png::Bytes rgba(size_t(width) * height * 4);
    const auto* bgra = static_cast<const std::uint8_t*>(bits);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = bgra[i + 2];
        rgba[i + 1] = bgra[i + 1];
        rgba[i + 2] = bgra[i];
        rgba[i + 3] = 255;
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    if (!copied)
        return false;
    const png::Bytes file = png::encode(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), rgba);
    std::ofstream out(output, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

// Waits until the dialog is up and painted, then takes the picture and closes it.
void CALLBACK shoot(HWND, UINT, UINT_PTR, DWORD)
{
    static int ticks = 0;
    if (!settings::capturing || ++ticks < 5)
        return;
    const HWND dialog = settings::capturing->dialog;
    SetForegroundWindow(dialog);
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    saved = capture(dialog);
    SendMessageW(dialog, WM_CLOSE, 0, 0);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fputs("usage: settings_screenshot OUT.png\n", stderr);
        return 2;
    }
    output = argv[1];
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::filesystem::path folder = std::filesystem::path(temp) / L"BrimletScreenshot";
    std::filesystem::create_directories(folder);
    const std::filesystem::path config = folder / L"config.ini";
    std::ofstream(config) << "[hotkey]\nmodifiers=6\nkey=55\n";
    const HWND owner = CreateWindowExW(0, L"STATIC", L"screenshot", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       GetModuleHandleW(nullptr), nullptr);
    settings::Hotkey hotkey;
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, shoot);
    settings::show(GetModuleHandleW(nullptr), owner, config, hotkey);
    KillTimer(nullptr, timer);
    DestroyWindow(owner);
    std::filesystem::remove_all(folder);
    if (!saved) {
        std::fputs("settings_screenshot: the screen could not be read or the file not written\n", stderr);
        return 1;
    }
    std::printf("saved %ls\n", output);
    return 0;
}
