#pragma once
// The window on which a region is dragged, and which then frames the region while it is recorded.
#include <windows.h>

namespace overlay {

// Posted to the owner with wParam 0 and lParam 0; the window is already hidden when they arrive.
constexpr UINT SelectionDoneMessage = WM_APP + 10;
constexpr UINT SelectionCancelledMessage = WM_APP + 11;

// How the last selection ended. Any program can post the two messages above: the owner acts on one only when the
// overlay really ended that way, and takes that ending once.
enum class Ending { None, Done, Cancelled };

void create(HINSTANCE instance, HWND owner);
void show(HMONITOR monitor);
RECT selection();
bool takeEnding(Ending expected);
void frame(RECT region);
void hide();

// The rectangle between the drag's anchor and a point, kept on the monitor and trimmed to even sizes.
RECT selectionFrom(POINT anchor, POINT point, const RECT& monitor);

} // namespace overlay
