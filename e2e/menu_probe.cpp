// The menu probe: window hook procedures that a scenario installs on a recorder's UI thread (see menu_probe.h).
#include "e2e/menu_probe.h"

#include <algorithm>
#include <iterator>

namespace {

menuprobe::Report read(HMENU menu)
{
    menuprobe::Report report{};
    report.count = static_cast<UINT>(std::clamp(GetMenuItemCount(menu), 0, static_cast<int>(std::size(report.items))));
    for (UINT position = 0; position < report.count; ++position) {
        menuprobe::Item& item = report.items[position];
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
        info.dwTypeData = item.text;
        info.cch = static_cast<UINT>(std::size(item.text));
        if (GetMenuItemInfoW(menu, position, TRUE, &info)) {
            item.id = info.wID;
            item.type = info.fType;
            item.state = info.fState;
        }
    }
    return report;
}

} // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK menuProbeHook(int code, WPARAM wParam, LPARAM lParam)
{
    static const UINT query = RegisterWindowMessageW(menuprobe::QueryMessageName);
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && query != 0 && call->message == query) {
        menuprobe::Report report = read(reinterpret_cast<HMENU>(SendMessageW(call->hwnd, MN_GETHMENU, 0, 0)));
        COPYDATASTRUCT data{menuprobe::ReportTag, sizeof report, &report};
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(reinterpret_cast<HWND>(call->wParam), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                            SMTO_NORMAL, 2000, &ignored);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

extern "C" __declspec(dllexport) LRESULT CALLBACK queueProbeHook(int code, WPARAM wParam, LPARAM lParam)
{
    static const UINT mark = RegisterWindowMessageW(menuprobe::QueueMarkName);
    auto* message = reinterpret_cast<MSG*>(lParam);
    if (code == HC_ACTION && wParam == PM_REMOVE && mark != 0 && message->message == mark) {
        PostMessageW(reinterpret_cast<HWND>(message->wParam), mark, 0, 0);
        message->message = WM_NULL;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
