#pragma once
// The window on which a region is dragged, and which then frames the region while it is recorded.
#include <windows.h>

namespace overlay {

// Posted to the owner with wParam 0 and lParam 0; the window is already hidden when they arrive.
constexpr UINT SelectionDoneMessage = WM_APP + 10;
constexpr UINT SelectionCancelledMessage = WM_APP + 11;

void create(HINSTANCE instance, HWND owner);
void show(HMONITOR monitor);
RECT selection();
void frame(RECT region);
void hide();

// The rectangle between the drag's anchor and a point, kept on the monitor and trimmed to even sizes.
RECT selectionFrom(POINT anchor, POINT point, const RECT& monitor);

} // namespace overlay
