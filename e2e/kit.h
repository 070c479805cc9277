#pragma once
// What the scenarios of both recorders share: the recorder's tray, overlay, menu and Settings dialog as a user meets
// them, and the driver's key window.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>

#include "e2e/drive.h"
#include "standins/unique_handle.h"

namespace kit {

using testside::UniqueHandle;

inline constexpr UINT TrayCallbackMessage = WM_APP + 1;
inline constexpr wchar_t SettingsTitle[] = L"Vidirez Aruv - Settings";

std::string fileText(const std::filesystem::path& path);

bool visible(HWND window);
bool selecting(HWND overlay);
void expectSelecting(const drive::Recorder& recorder, const std::string& when);
void expectHidden(const drive::Recorder& recorder, const std::string& when);
// A refused request changes nothing. `handled` waits for a sign that the recorder has handled the request, and fails
// without one; from then on the condition must hold for a while.
void expectStays(const std::function<void()>& handled, const std::function<bool()>& condition, const std::string& what);
// The sign for a request that reached the recorder's queue before this call: a posted message, a hotkey, a key its
// hook saw (the hook has answered once SendInput returns).
std::function<void()> queueHandled(const drive::Recorder& recorder);

// A focused window of the driver that counts the Escape key's downs and ups.
class KeyWitness {
public:
    KeyWitness();
    KeyWitness(const KeyWitness&) = delete;
    KeyWitness& operator=(const KeyWitness&) = delete;
    ~KeyWitness() { DestroyWindow(window); }
    int escapes() const { return count; }
    int releases() const { return releaseCount; }
    // Escape pressed in this window as a user would: with the window in front. Another window may take the foreground
    // meanwhile (after a recording Wine's tray window has it, a click on a balloon gives it to the balloon); a press that
    // found another window in front and reached none of it here is made again.
    void pressEscape();
    // Escape, or its key-up alone, that must not reach this window: made once, and this window must stay in front
    // through it, since a key that went to another window would pass unseen.
    void pressEscapeUnseen() { unseen(false); }
    void releaseEscapeUnseen() { unseen(true); }

private:
    // Takes the foreground and sends Escape; whether the foreground held while the keys were queued.
    bool sendInFront(bool upOnly);
    void unseen(bool upOnly);
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static inline int count = 0;
    static inline int releaseCount = 0;
    HWND window = nullptr;
};

void emptyClipboard();

// Opens the tray menu as the shell's right-click callback does; returns its popup window.
HWND openTrayMenu(const drive::Recorder& recorder);
void pressEach(std::initializer_list<WORD> keys);
// Chooses a tray menu command by keyboard.
void chooseFromMenu(const drive::Recorder& recorder, std::initializer_list<WORD> keys);
void expectCleanExit(const drive::Recorder& recorder);
void exitFromMenu(const drive::Recorder& recorder);

HWND waitForSettings(const drive::Recorder& recorder);
void closeSettings(const drive::Recorder& recorder, HWND dialog);
void expectNoSettings(const drive::Recorder& recorder, const std::function<void()>& handled, const std::string& when);

LRESULT sendToTray(const drive::Recorder& recorder, UINT message, WPARAM wParam, LPARAM lParam = 0);
void sendStrayOutcomes(const drive::Recorder& recorder, const std::string& when);
void sendStrayEnds(const drive::Recorder& recorder, const std::string& when);

} // namespace kit
