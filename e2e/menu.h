#pragma once
// Reads a recorder's open popup menu through the menu probe (menu_probe.h).
#include <windows.h>

#include <string>

namespace drive {

// The open menu's items in order on one line, for example "1 Record region | 2 [Stop recording (Esc)] | - | 6 Exit":
// each item's id and text, a grayed item's text in brackets, a separator as "-".
std::wstring menuItems(HWND popup);

} // namespace drive
