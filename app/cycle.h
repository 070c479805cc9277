#pragma once
// Decisions of the recording cycle that depend on nothing but the state, kept apart from the window code.
#include <windows.h>

namespace cycle {

enum class State { Idle, Selecting, Recording, Finishing, HandingOff };

// Tray menu commands; there is no item 5.
enum MenuItem : UINT { RecordItem = 1, StopItem = 2, OpenClipsItem = 3, SettingsItem = 4, ExitItem = 6 };

// The shortcut, "Record region" and the double click begin a selection only from a quiet recorder.
constexpr bool mayBeginSelection(State state, bool settingsOpen)
{
    return state == State::Idle && !settingsOpen;
}

// Exit while nothing is being recorded ends the program at once; otherwise the clip is finished first.
constexpr bool closesAtOnce(State state)
{
    return state == State::Idle || state == State::Selecting;
}

constexpr UINT menuFlags(UINT item, State state)
{
    switch (item) {
    case RecordItem:
    case SettingsItem: return state == State::Idle ? MF_STRING : MF_GRAYED;
    case StopItem: return state == State::Recording ? MF_STRING : MF_GRAYED;
    default: return MF_STRING;
    }
}

constexpr unsigned long long MinRegionSide = 16, MaxRegionWidth = 3840, MaxRegionHeight = 2160;

// Unsigned differences make an empty or inverted rectangle fail like an oversized one.
constexpr bool regionAllowed(const RECT& region)
{
    const auto width = static_cast<unsigned long long>(static_cast<long long>(region.right) - region.left);
    const auto height = static_cast<unsigned long long>(static_cast<long long>(region.bottom) - region.top);
    return width >= MinRegionSide && height >= MinRegionSide && width <= MaxRegionWidth && height <= MaxRegionHeight;
}

} // namespace cycle
