#include "e2e/menu.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <type_traits>

#include "e2e/drive.h"
#include "e2e/menu_probe.h"

namespace drive {

namespace {

struct LibraryCloser {
    void operator()(HMODULE library) const { FreeLibrary(library); }
};
struct HookCloser {
    void operator()(HHOOK hook) const { UnhookWindowsHookEx(hook); }
};
struct WindowCloser {
    void operator()(HWND window) const { DestroyWindow(window); }
};

std::optional<menuprobe::Report> received;

LRESULT CALLBACK receive(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (message != WM_COPYDATA || data->dwData != menuprobe::ReportTag || data->cbData != sizeof(menuprobe::Report))
        return DefWindowProcW(window, message, wParam, lParam);
    received.emplace();
    std::memcpy(&*received, data->lpData, sizeof(menuprobe::Report));
    return TRUE;
}

std::filesystem::path probeLibrary()
{
    wchar_t driver[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, driver, MAX_PATH);
    return std::filesystem::path(driver).parent_path() / L"menu_probe.dll";
}

HOOKPROC probeProcedure(HMODULE library)
{
    // Through the generic function type: a direct cast between unrelated function types is refused.
    return reinterpret_cast<HOOKPROC>(reinterpret_cast<void (*)()>(GetProcAddress(library, menuprobe::HookProcedure)));
}

std::wstring describe(const menuprobe::Report& report)
{
    std::wstring line;
    for (UINT position = 0; position < report.count; ++position) {
        const menuprobe::Item& item = report.items[position];
        if (position > 0)
            line += L" | ";
        if (item.type & MFT_SEPARATOR) {
            line += L"-";
            continue;
        }
        const std::wstring text = item.text;
        line += std::to_wstring(item.id) + L" " + ((item.state & MFS_GRAYED) ? L"[" + text + L"]" : text);
    }
    return line;
}

} // namespace

std::wstring menuItems(HWND popup)
{
    const std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryCloser> library(LoadLibraryW(probeLibrary().c_str()));
    expect(library != nullptr, "cannot load the menu probe");
    const HOOKPROC procedure = probeProcedure(library.get());
    expect(procedure != nullptr, "the menu probe has no hook procedure");
    const DWORD thread = GetWindowThreadProcessId(popup, nullptr);
    const std::unique_ptr<std::remove_pointer_t<HHOOK>, HookCloser> hook(
        SetWindowsHookExW(WH_CALLWNDPROC, procedure, library.get(), thread));
    expect(hook != nullptr, "cannot hook the menu's thread");

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = receive;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"BrimletE2EMenuReport";
    RegisterClassW(&windowClass);
    const std::unique_ptr<std::remove_pointer_t<HWND>, WindowCloser> receiver(CreateWindowExW(
        0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr));
    expect(receiver != nullptr, "cannot create the menu report window");

    received.reset();
    DWORD_PTR ignored = 0;
    // Not blocking: the probe's report arrives as a message sent back to this thread while it waits.
    SendMessageTimeoutW(popup, RegisterWindowMessageW(menuprobe::QueryMessageName),
                        reinterpret_cast<WPARAM>(receiver.get()), 0, SMTO_NORMAL, PatienceMs, &ignored);
    expect(received.has_value(), "the open menu did not report its items");
    return describe(*received);
}

} // namespace drive
