// The Settings dialog's procedure and picker hook, driven from timers inside its own modal loop with
// synthesized input, on a scratch Run key and config.ini.
#include "settings/settings.cpp"

#include "unit/settings/scratch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace settings;
using ::testing::HasSubstr;

constexpr INT_PTR TimedOut = 77;
constexpr ULONGLONG Limit = 20000;

// One step of a script: a wait is retried on every tick until it holds; an action runs once. An action may
// open a message box, whose loop keeps the ticks coming, so the steps after it handle the box.
struct Step {
    std::function<bool(HWND)> wait;
    std::function<void(HWND)> act;
};

Step until(std::function<bool(HWND)> condition)
{
    return {std::move(condition), {}};
}
Step then(std::function<void(HWND)> action)
{
    return {{}, std::move(action)};
}

struct Script {
    std::vector<Step> steps;
    size_t next = 0;
    ULONGLONG deadline = GetTickCount64() + Limit;
    DialogState* state = nullptr;
};

Script* running = nullptr;

void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD)
{
    const HWND dialog = running->state->dialog;
    if (!dialog || !IsWindow(dialog))
        return;
    if (GetTickCount64() > running->deadline) {
        EndDialog(dialog, TimedOut);
        ADD_FAILURE() << "step " << running->next << " did not complete";
        return;
    }
    while (running->next < running->steps.size()) {
        Step& step = running->steps[running->next];
        if (step.wait) {
            if (!step.wait(dialog))
                return;
            ++running->next;
        } else {
            ++running->next;
            step.act(dialog);
            return;
        }
    }
}

bool modifierHeld()
{
    for (const int key : {VK_LCONTROL, VK_RCONTROL, VK_LMENU, VK_RMENU, VK_LSHIFT, VK_RSHIFT, VK_LWIN, VK_RWIN})
        if (GetAsyncKeyState(key) < 0)
            return true;
    return false;
}

// The picker acts only while the dialog is in front and the picker has the focus.
Step pickerReady()
{
    return until([](HWND dialog) {
        SetForegroundWindow(dialog);
        SetFocus(GetDlgItem(dialog, PickerBox));
        return GetForegroundWindow() == dialog && GetFocus() == GetDlgItem(dialog, PickerBox) && !modifierHeld();
    });
}

struct Key {
    WORD code;
    bool up;
};

Step press(std::vector<Key> keys)
{
    return then([keys](HWND) {
        std::vector<INPUT> input;
        for (const Key& key : keys) {
            INPUT event{};
            event.type = INPUT_KEYBOARD;
            event.ki.wVk = key.code;
            event.ki.dwFlags = key.up ? KEYEVENTF_KEYUP : 0;
            input.push_back(event);
        }
        SendInput(static_cast<UINT>(input.size()), input.data(), sizeof(INPUT));
    });
}

// Gives queued input and posted messages time to arrive.
Step pause(ULONGLONG milliseconds)
{
    auto until = std::make_shared<ULONGLONG>(0);
    return ::until([until, milliseconds](HWND) {
        if (!*until)
            *until = GetTickCount64() + milliseconds;
        return GetTickCount64() >= *until;
    });
}

Step tap(WORD key)
{
    return press({{key, false}, {key, true}});
}
Step click(int control)
{
    return then([control](HWND dialog) { SendMessageW(GetDlgItem(dialog, control), BM_CLICK, 0, 0); });
}
Step command(int id, WORD code)
{
    return then([id, code](HWND dialog) { SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, code), 0); });
}

// The message box the dialog shows, if it is up: its title and its texts.
struct Box {
    HWND window = nullptr;
    std::wstring text;
};

Box boxOf(HWND dialog, const wchar_t* title)
{
    struct Search {
        HWND dialog;
        const wchar_t* title;
        Box box;
    } search{dialog, title, {}};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM parameter) {
            auto& s = *reinterpret_cast<Search*>(parameter);
            wchar_t caption[128] = {};
            GetWindowTextW(window, caption, 128);
            if (GetWindow(window, GW_OWNER) != s.dialog || std::wstring(caption) != s.title)
                return TRUE;
            s.box.window = window;
            EnumChildWindows(
                window,
                [](HWND child, LPARAM text) {
                    wchar_t part[1024] = {};
                    GetWindowTextW(child, part, 1024);
                    *reinterpret_cast<std::wstring*>(text) += part + std::wstring(L"|");
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&s.box.text));
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.box;
}

// Waits for the box, keeps its text, and answers it.
Step answerBox(const wchar_t* title, std::wstring& text)
{
    return until([title, &text](HWND dialog) {
        const Box box = boxOf(dialog, title);
        if (!box.window)
            return false;
        text = box.text;
        PostMessageW(box.window, WM_COMMAND, IDOK, 0);
        return true;
    });
}

std::wstring textOf(HWND dialog, int control)
{
    wchar_t text[512] = {};
    GetDlgItemTextW(dialog, control, text, 512);
    return text;
}

class Dialog : public testing::Test {
protected:
    void SetUp() override
    {
        prepare(state, owner.handle, config, h);
        state.runKey = runKey.handle;
    }
    void TearDown() override
    {
        if (h.registered)
            UnregisterHotKey(owner.handle, h.id);
    }

    // Runs the dialog (by default from this program's template) while the script drives it.
    INT_PTR run(std::vector<Step> steps, const std::function<INT_PTR(DialogState&)>& open = fromTemplate)
    {
        Script script{std::move(steps)};
        script.state = &state;
        running = &script;
        const UINT_PTR timer = SetTimer(nullptr, 0, 30, tick);
        const INT_PTR result = open(state);
        KillTimer(nullptr, timer);
        running = nullptr;
        return result;
    }

    static INT_PTR fromTemplate(DialogState& state)
    {
        return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(SettingsDialog), nullptr, dialogProc,
                               reinterpret_cast<LPARAM>(&state));
    }

    bool pending(std::uint32_t modifiers, std::uint32_t key) const
    {
        return state.modifiers == modifiers && state.key == key;
    }

    scratch::Folder folder;
    scratch::Window owner;
    scratch::Key runKey;
    std::filesystem::path config = folder.write(L"config.ini", "[hotkey]\nmodifiers=6\nkey=55\n");
    Hotkey h;
    DialogState state{};
};

TEST_F(Dialog, OnlyClickNotificationsSaveOrClose)
{
    bool stillOpen = false;
    const INT_PTR result =
        run({command(IDOK, 6), command(IDCANCEL, 6), command(IDCANCEL, BN_DBLCLK),
             until([&](HWND dialog) { return stillOpen = IsWindow(dialog); }), command(IDCANCEL, BN_CLICKED)});
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(h.registered) << "a notification other than a click saved";
}

TEST_F(Dialog, EscapeInThePickerCancelsWhateverModifiersAreHeld)
{
    const INT_PTR result = run({pickerReady(), press({{VK_LCONTROL, false},
                                                      {VK_LSHIFT, false},
                                                      {VK_ESCAPE, false},
                                                      {VK_ESCAPE, true},
                                                      {VK_LSHIFT, true},
                                                      {VK_LCONTROL, true}})});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(capturing, nullptr);
}

TEST_F(Dialog, TabMovesTheFocusAndPicksNothing)
{
    int afterTab = 0, afterShiftTab = 0, afterCtrlTab = 0;
    const auto focusMoved = [](int& into) {
        return until([&into](HWND) {
            into = GetDlgCtrlID(GetFocus());
            return into != 0 && into != PickerBox;
        });
    };
    const INT_PTR result =
        run({pickerReady(), tap(VK_TAB), focusMoved(afterTab), pickerReady(),
             press({{VK_LSHIFT, false}, {VK_TAB, false}, {VK_TAB, true}, {VK_LSHIFT, true}}), focusMoved(afterShiftTab),
             pickerReady(), press({{VK_LCONTROL, false}, {VK_TAB, false}, {VK_TAB, true}, {VK_LCONTROL, true}}),
             focusMoved(afterCtrlTab), command(IDCANCEL, BN_CLICKED)});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(afterTab, StartupBox);
    EXPECT_EQ(afterShiftTab, IDCANCEL) << "Shift+Tab goes to the previous tab stop";
    EXPECT_EQ(afterCtrlTab, StartupBox);
    EXPECT_TRUE(pending(6, '7'));
}

// The hook itself: a key-down is taken only in the picker, and a key-up only when its key-down was taken, wherever
// the focus has gone since.
TEST_F(Dialog, HookTakesKeyDownsOnlyInThePickerAndTheirKeyUpsAnywhere)
{
    const auto event = [](DWORD key, WPARAM kind) {
        KBDLLHOOKSTRUCT data{};
        data.vkCode = key;
        return capture(HC_ACTION, kind, reinterpret_cast<LPARAM>(&data));
    };
    LRESULT downInPicker = 0, upElsewhere = 0, downElsewhere = 1, upNotTaken = 1, outOfRange = 1;
    bool eatenAfterUp = true, eatenElsewhere = true;
    const INT_PTR result = run({pickerReady(), then([&](HWND dialog) {
                                    downInPicker = event('Q', WM_KEYDOWN);
                                    SetFocus(GetDlgItem(dialog, StartupBox));
                                    upElsewhere = event('Q', WM_KEYUP);
                                    eatenAfterUp = state.eaten['Q'];
                                    downElsewhere = event('Q', WM_KEYDOWN);
                                    eatenElsewhere = state.eaten['Q'];
                                    upNotTaken = event('Q', WM_KEYUP);
                                    outOfRange = event(0x100, WM_KEYDOWN);
                                }),
                                until([&](HWND) { return pending(0, 'Q'); }), command(IDCANCEL, BN_CLICKED)});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(downInPicker, 1);
    EXPECT_EQ(upElsewhere, 1) << "the key-up of a swallowed key-down got through";
    EXPECT_FALSE(eatenAfterUp);
    EXPECT_NE(downElsewhere, 1) << "a key-down outside the picker was swallowed";
    EXPECT_FALSE(eatenElsewhere);
    EXPECT_NE(upNotTaken, 1);
    EXPECT_NE(outOfRange, 1);
}

TEST_F(Dialog, WinAloneIsSwallowedAndWinWithALetterIsPicked)
{
    bool unchanged = false;
    const INT_PTR result =
        run({pickerReady(), tap(VK_LWIN), pause(300), then([&](HWND) { unchanged = pending(6, '7'); }), pickerReady(),
             press({{VK_LWIN, false}, {'K', false}, {'K', true}, {VK_LWIN, true}}),
             until([&](HWND) { return state.key == 'K'; }), command(IDCANCEL, BN_CLICKED)});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(unchanged) << "a lone Win changed the pending shortcut";
    EXPECT_TRUE(pending(MOD_WIN, 'K'));
}

TEST_F(Dialog, EnterIsPickedAndItsSaveIsRefusedWithTheDialogOpen)
{
    std::wstring box;
    std::wstring picker;
    bool stillOpen = false;
    const INT_PTR result = run({pickerReady(), tap(VK_RETURN), until([&](HWND dialog) {
                                    picker = textOf(dialog, PickerBox);
                                    return state.key == VK_RETURN;
                                }),
                                click(IDOK), answerBox(L"Settings not saved", box), until([&](HWND dialog) {
                                    return stillOpen = IsWindow(dialog) && !boxOf(dialog, L"Settings not saved").window;
                                }),
                                command(IDCANCEL, BN_CLICKED)});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(stillOpen);
    EXPECT_TRUE(pending(0, VK_RETURN));
    EXPECT_EQ(picker, hotkeyText(0, VK_RETURN));
    EXPECT_THAT(box, HasSubstr(L"Use Ctrl, Alt, Shift or Win with a letter, digit, numpad key or F1-F12."));
    EXPECT_FALSE(h.registered);
}

TEST_F(Dialog, ForeignRunValueIsShownAndLeftAlone)
{
    const std::wstring foreign = L"\"C:\\Other\\tool.exe\"";
    ASSERT_EQ(RegSetValueExW(runKey.handle, RunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(foreign.c_str()),
                             static_cast<DWORD>((foreign.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    bool checked = true, enabled = true;
    std::wstring note;
    const INT_PTR result = run({then([&](HWND dialog) {
                                    checked = IsDlgButtonChecked(dialog, StartupBox) == BST_CHECKED;
                                    enabled = IsWindowEnabled(GetDlgItem(dialog, StartupBox));
                                    note = textOf(dialog, StatusText);
                                }),
                                click(IDOK)});
    EXPECT_EQ(result, IDOK);
    EXPECT_FALSE(checked);
    EXPECT_FALSE(enabled);
    EXPECT_EQ(note, L"Startup points elsewhere (possibly an older copy). Disable it from that copy before moving. "
                    L"No entry was changed.");
    EXPECT_TRUE(h.registered) << "Save must still apply the shortcut";
    wchar_t value[64] = {};
    DWORD bytes = sizeof(value);
    ASSERT_EQ(RegQueryValueExW(runKey.handle, RunValue, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &bytes),
              ERROR_SUCCESS);
    EXPECT_EQ(value, foreign);
}

TEST_F(Dialog, RefusedStartupChangeKeepsTheSavedShortcutAndTheDialogOpen)
{
    HKEY readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, runKey.name.c_str(), 0, KEY_QUERY_VALUE, &readOnly), ERROR_SUCCESS);
    state.runKey = readOnly;
    std::wstring box;
    bool rereadUnchecked = false;
    const INT_PTR result =
        run({click(StartupBox), click(IDOK), answerBox(L"Settings partially saved", box), until([&](HWND dialog) {
                 rereadUnchecked = IsDlgButtonChecked(dialog, StartupBox) == BST_UNCHECKED;
                 return !boxOf(dialog, L"Settings partially saved").window;
             }),
             command(IDCANCEL, BN_CLICKED)});
    RegCloseKey(readOnly);
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_THAT(box, HasSubstr(L"Shortcut saved. Startup could not be saved:\nWindows refused the startup change.\n\n"
                               L"Startup state will be re-read. Retry Save, or Cancel to close; the saved shortcut "
                               L"remains."));
    EXPECT_TRUE(rereadUnchecked);
    EXPECT_TRUE(h.registered) << "Cancel after a partial save keeps the saved shortcut";
    EXPECT_EQ(h.id, 2);
    EXPECT_EQ(readStartup(runKey.handle, state.executable), Startup::Missing);
}

TEST_F(Dialog, AltAloneInThePickerDoesNotEnterTheMenu)
{
    bool inMenu = true;
    const INT_PTR result = run({pickerReady(), tap(VK_LMENU), pause(300), then([&](HWND) {
                                    GUITHREADINFO info{};
                                    info.cbSize = sizeof(info);
                                    GetGUIThreadInfo(GetCurrentThreadId(), &info);
                                    inMenu = info.flags & (GUI_INMENUMODE | GUI_SYSTEMMENUMODE);
                                    if (inMenu)
                                        EndMenu(); // so a failure ends here rather than in a stuck menu loop
                                }),
                                command(IDCANCEL, BN_CLICKED)});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_FALSE(inMenu);
}

TEST_F(Dialog, DpiChangeMovesTheDialogAndReplacesItsIcons)
{
    HICON before = nullptr, after = nullptr;
    RECT placed{};
    const RECT suggested{40, 50, 40 + 500, 50 + 300};
    const INT_PTR result =
        run({then([&](HWND dialog) {
                 before = reinterpret_cast<HICON>(SendMessageW(dialog, WM_GETICON, ICON_BIG, 0));
                 SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
                 after = reinterpret_cast<HICON>(SendMessageW(dialog, WM_GETICON, ICON_BIG, 0));
                 GetWindowRect(dialog, &placed);
             }),
             command(IDCANCEL, BN_CLICKED)});
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(EqualRect(&placed, &suggested));
    EXPECT_NE(after, nullptr);
    EXPECT_NE(after, before);
    EXPECT_EQ(after, state.icons.big) << "the dialog must show the pair it holds";
}

// The same template made on behalf of a module without the application icon: the icons cannot be loaded.
TEST_F(Dialog, MissingIconsEndTheDialogBeforeAnythingIsHooked)
{
    const HRSRC resource =
        FindResourceW(nullptr, MAKEINTRESOURCEW(SettingsDialog), MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    const auto* dialogTemplate = static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(nullptr, resource)));
    ASSERT_NE(dialogTemplate, nullptr);
    std::wstring box;
    const INT_PTR result = run({answerBox(L"Cannot open Settings", box)}, [&](DialogState& opened) {
        return DialogBoxIndirectParamW(GetModuleHandleW(L"kernel32.dll"), dialogTemplate, nullptr, dialogProc,
                                       reinterpret_cast<LPARAM>(&opened));
    });
    EXPECT_EQ(result, -1);
    EXPECT_THAT(box, HasSubstr(L"Cannot load branded window icons."));
    EXPECT_EQ(state.hook, nullptr);
    EXPECT_EQ(capturing, nullptr);
    EXPECT_EQ(state.icons.small, nullptr);
}

TEST_F(Dialog, ShowDiscardsShortcutPressesQueuedWhileOpen)
{
    // Presses that arrive as the dialog ends are still queued when its loop returns.
    Script script{{then([&](HWND dialog) {
        SendMessageW(dialog, WM_CLOSE, 0, 0);
        PostMessageW(owner.handle, WM_HOTKEY, 1, 0);
        PostMessageW(owner.handle, WM_APP + 4, 0, 0);
    })}};
    // settings::show makes its own state; the script follows whichever dialog is open.
    script.state = nullptr;
    running = &script;
    const UINT_PTR timer = SetTimer(nullptr, 0, 30, [](HWND window, UINT message, UINT_PTR id, DWORD time) {
        if (capturing) {
            running->state = capturing;
            tick(window, message, id, time);
        }
    });
    settings::show(GetModuleHandleW(nullptr), owner.handle, config, h);
    KillTimer(nullptr, timer);
    running = nullptr;
    MSG message;
    EXPECT_FALSE(PeekMessageW(&message, owner.handle, WM_HOTKEY, WM_HOTKEY, PM_REMOVE));
    EXPECT_TRUE(PeekMessageW(&message, owner.handle, WM_APP + 4, WM_APP + 4, PM_REMOVE)) << "other messages stay";
    EXPECT_FALSE(settings::activate());
}

TEST(Show, FailsWhenTheDialogCannotBeMade)
{
    scratch::Window owner;
    const std::filesystem::path config = L"unused.ini";
    Hotkey h;
    EXPECT_EQ(scratch::failureOf([&] { settings::show(GetModuleHandleW(L"kernel32.dll"), owner.handle, config, h); }),
              "Cannot open Settings.");
    EXPECT_FALSE(settings::activate());
}

} // namespace
