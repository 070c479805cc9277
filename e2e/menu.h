#pragma once
// Reads a recorder's open popup menu, and follows its message queue, through the menu probe (menu_probe.h).
#include <windows.h>

#include <string>

namespace drive {

// The open menu's items in order on one line, for example "1 Record region | 2 [Stop recording (Esc)] | - | 6 Exit":
// each item's id and text, a grayed item's text in brackets, a separator as "-".
std::wstring menuItems(HWND popup);

// Posts a mark to the window and waits until its thread takes the mark from the queue: by then the thread has
// handled what was posted to it before, hotkeys among them, or is handling it in a dialog or menu it opened.
void awaitQueueTaken(HWND window);

} // namespace drive
