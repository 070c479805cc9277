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
bool marked = false;

LRESULT CALLBACK receive(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    static const UINT mark = RegisterWindowMessageW(menuprobe::QueueMarkName);
    if (message == mark && mark != 0) {
        marked = true;
        return 0;
    }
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

// The probe hooked into the thread of a window of the recorder, and this thread's window that hears from it.
class Probe {
public:
    Probe(HWND target, int hookType, const char* procedureName) : library(LoadLibraryW(probeLibrary().c_str()))
    {
        expect(library != nullptr, "cannot load the menu probe");
        // Through the generic function type: a direct cast between unrelated function types is refused.
        const auto procedure =
            reinterpret_cast<HOOKPROC>(reinterpret_cast<void (*)()>(GetProcAddress(library.get(), procedureName)));
        expect(procedure != nullptr, std::string("the menu probe has no ") + procedureName);
        hook.reset(SetWindowsHookExW(hookType, procedure, library.get(), GetWindowThreadProcessId(target, nullptr)));
        expect(hook != nullptr, "cannot hook the recorder's thread");
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = receive;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"BrimletE2EMenuReport";
        RegisterClassW(&windowClass);
        receiver.reset(CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                       windowClass.hInstance, nullptr));
        expect(receiver != nullptr, "cannot create the probe's report window");
    }
    HWND window() const { return receiver.get(); }

private:
    std::unique_ptr<std::remove_pointer_t<HMODULE>, LibraryCloser> library;
    std::unique_ptr<std::remove_pointer_t<HHOOK>, HookCloser> hook;
    std::unique_ptr<std::remove_pointer_t<HWND>, WindowCloser> receiver;
};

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
    const Probe probe(popup, WH_CALLWNDPROC, menuprobe::HookProcedure);
    received.reset();
    DWORD_PTR ignored = 0;
    // Not blocking: the probe's report arrives as a message sent back to this thread while it waits.
    SendMessageTimeoutW(popup, RegisterWindowMessageW(menuprobe::QueryMessageName),
                        reinterpret_cast<WPARAM>(probe.window()), 0, SMTO_NORMAL, PatienceMs, &ignored);
    expect(received.has_value(), "the open menu did not report its items");
    return describe(*received);
}

void awaitQueueTaken(HWND window)
{
    const Probe probe(window, WH_GETMESSAGE, menuprobe::QueueHookProcedure);
    marked = false;
    expect(PostMessageW(window, RegisterWindowMessageW(menuprobe::QueueMarkName),
                        reinterpret_cast<WPARAM>(probe.window()), 0),
           "cannot post to the recorder");
    expect(waitFor([] { return marked; }, Patience),
           "the recorder did not take a message from its queue within " + std::to_string(Patience.count()) + " s");
}

} // namespace drive
