#pragma once
#include <windows.h>

#include <stdexcept>

// rpcndr.h (pulled in by windows.h) defines "small" as a type macro; these icons need the name.
#undef small

namespace shell {

// The small and big window icons of one window, loaded from its module's application icon for its DPI.
class Icons {
public:
    HICON small = nullptr;
    HICON big = nullptr;

    Icons() = default;
    Icons(const Icons&) = delete;
    Icons& operator=(const Icons&) = delete;
    ~Icons() { clear(); }

    void set(HWND window)
    {
        const UINT dpi = GetDpiForWindow(window);
        const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
        const HICON newSmall =
            load(instance, GetSystemMetricsForDpi(SM_CXSMICON, dpi), GetSystemMetricsForDpi(SM_CYSMICON, dpi));
        const HICON newBig =
            load(instance, GetSystemMetricsForDpi(SM_CXICON, dpi), GetSystemMetricsForDpi(SM_CYICON, dpi));
        if (!newSmall || !newBig) {
            destroy(newSmall);
            destroy(newBig);
            throw std::runtime_error("Cannot load branded window icons.");
        }
        SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(newSmall));
        SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(newBig));
        // Only now is the window off the old pair.
        clear();
        small = newSmall;
        big = newBig;
    }

    void clear()
    {
        destroy(small);
        destroy(big);
        small = nullptr;
        big = nullptr;
    }

private:
    static constexpr WORD AppIcon = 102;

    static HICON load(HINSTANCE instance, int width, int height)
    {
        return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(AppIcon), IMAGE_ICON, width, height, 0));
    }

    static void destroy(HICON icon)
    {
        if (icon)
            DestroyIcon(icon);
    }
};

} // namespace shell
