#pragma once
// What only the scenarios on the video stand-in use beside the kit: the red frame, the notices the stand-in logs,
// the pattern its frames are read against, the tray menu read item by item, and the stand-in's controls.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/drive.h"
#include "e2e/kit.h"
#include "standins/notices/notices.h"

namespace kit {

inline constexpr wchar_t Finishing[] = L"Finishing clip\u2026";
inline constexpr wchar_t Copied[] = L"Copied \u2014 paste the video file.";
inline constexpr COLORREF FrameRed = RGB(255, 64, 64);
// Where the driver paints its pattern; every recorded region lies inside it.
inline constexpr RECT PatternArea{40, 60, 760, 560};

bool framing(HWND overlay, const RECT& region);
// Waits until the screen shows the red frame around the region: its window is placed before it is painted.
void expectRedFrame(const RECT& region);

// The clip being recorded, read from the partial file in Recordings that the stand-in writes frame by frame. Waits
// until it holds `count` whole frames of the region; returns the partial file. A scenario that stops a recording and
// wants its clip waits for its first frame: a stop before it is a failed recording.
std::filesystem::path awaitRecordedFrames(const drive::Profile& profile, const RECT& region, std::size_t count);
// Waits until the newest frame of the clip being recorded shows the pattern over the region.
void awaitRecordedPattern(const drive::Profile& profile, const RECT& region);

std::string noticesText(const std::vector<notices::Notice>& shown);

// The balloon notices that a recorder on the video stand-in logs, taken in the order it showed them.
class Notices {
public:
    explicit Notices(const drive::Profile& profile) : folder(profile.dataFolder().parent_path()) {}

    // Waits for the next `count` notices; returns them with any that came meanwhile.
    std::vector<notices::Notice> next(std::size_t count);
    void expectNext(const std::vector<notices::Notice>& expected, const std::string& when);
    // Wine shows a notice's balloon two seconds after it, at the top left above every window shown by then, for ten
    // seconds: one that comes after the overlay takes a click meant for it there. Waits until Wine shows the balloon
    // of the notices taken last, while it is shown; at once when none came since the last wait.
    void awaitBalloon();

private:
    std::filesystem::path folder;
    std::size_t seen = 0;
    bool balloonDue = false;
    notices::Notice last{};
};

inline const std::vector<notices::Notice> FinishedAndCopied{{NIIF_INFO, Finishing}, {NIIF_INFO, Copied}};

// A window of the driver that shows the pattern where it lies. A topmost one over a recorded region stands in for a
// moving desktop: Wine clips windows below the red frame by its whole rectangle, so only a window above it shows.
class Pattern {
public:
    Pattern(const RECT& area, bool topmost);
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;
    ~Pattern() { DestroyWindow(window); }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    HWND window = nullptr;
};

// The pattern over a region as the recorder's converter turns it into a frame.
std::vector<std::uint8_t> patternNv12(const RECT& region);

// Opens the tray menu and compares its items with what the user must see; the menu stays open.
void expectOpenMenu(const drive::Recorder& recorder, const std::wstring& items, const std::string& when);
void closeMenu(const drive::Recorder& recorder);
int menusShown(const drive::Recorder& recorder);

// Holds the stand-in's Finalize in every recorder started while it exists, until release (finalize_gate.h).
class FinalizeGate {
public:
    FinalizeGate();
    FinalizeGate(const FinalizeGate&) = delete;
    FinalizeGate& operator=(const FinalizeGate&) = delete;
    ~FinalizeGate();
    void release() { SetEvent(event.get()); }

private:
    static std::wstring name() { return L"BrimletE2EFinalize-" + std::to_wstring(GetCurrentProcessId()); }
    UniqueHandle event;
};

// A scoped setting of the video stand-in for the recorders started meanwhile, which inherit the environment.
class StandinSetting {
public:
    StandinSetting(const wchar_t* name, const wchar_t* value) : name(name) { SetEnvironmentVariableW(name, value); }
    StandinSetting(const StandinSetting&) = delete;
    StandinSetting& operator=(const StandinSetting&) = delete;
    ~StandinSetting() { SetEnvironmentVariableW(name, nullptr); }

private:
    const wchar_t* name;
};

} // namespace kit
