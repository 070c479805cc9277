#pragma once
// What the menu probe, loaded into a recorder through a window hook, reports about the recorder's open popup
// menu. Another process cannot read a menu's items under Wine, so the recorder's own thread reads them. The same
// probe tells when the recorder's thread has taken a given message from its queue.
#include <windows.h>

namespace menuprobe {

// Sent to the open menu's popup window; wParam is the window that receives the report as WM_COPYDATA.
inline constexpr wchar_t QueryMessageName[] = L"OrvantoBrimletE2E.MenuProbe";
inline constexpr char HookProcedure[] = "menuProbeHook";
inline constexpr ULONG_PTR ReportTag = 0x4D454E55;

// Posted to a window of the recorder's thread; wParam is the window that gets it back once the thread has taken it
// from its queue. The recorder itself sees WM_NULL instead.
inline constexpr wchar_t QueueMarkName[] = L"OrvantoBrimletE2E.QueueMark";
inline constexpr char QueueHookProcedure[] = "queueProbeHook";

struct Item {
    UINT id;
    UINT type;
    UINT state;
    wchar_t text[40];
};

struct Report {
    UINT count;
    Item items[8];
};

} // namespace menuprobe
