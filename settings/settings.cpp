#include "settings/settings.h"

#include "settings/icons.h"
#include "settings/wide.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace settings {
namespace {

constexpr wchar_t RunPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr size_t RunCommandLimit = 260;
constexpr DWORD ExecutablePathCapacity = 32768;
constexpr DWORD LargestRunValue = 0x10000;
constexpr int CopyAttempts = 32;

constexpr WORD SettingsDialog = 101;
constexpr int PickerBox = 1001;
constexpr int StartupBox = 1002;
constexpr int StatusText = 1003;
constexpr UINT CaptureMessage = WM_APP + 20;

constexpr wchar_t OwnedNote[] = L"If enabled, keep this portable EXE in its current location.";
constexpr wchar_t ForeignNote[] =
    L"Startup points elsewhere (possibly an older copy). Disable it from that copy before "
    L"moving. No entry was changed.";
constexpr wchar_t NoCaptureNote[] = L"Shortcut capture unavailable. Existing shortcut kept.";

[[noreturn]] void fail(const char* text)
{
    throw std::runtime_error(text);
}

bool validKey(std::uint32_t key)
{
    return (key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z') || (key >= VK_NUMPAD0 && key <= VK_F12);
}

bool validModifiers(std::uint32_t modifiers)
{
    return modifiers >= 1 && modifiers <= 15;
}

bool validShortcut(std::uint32_t modifiers, std::uint32_t key)
{
    return validKey(key) && validModifiers(modifiers);
}

// Writes the two keys into the copy and proves they reached the disk.
bool writeCopy(const std::wstring& copy, std::uint32_t modifiers, std::uint32_t key)
{
    if (!WritePrivateProfileStringW(L"hotkey", L"modifiers", std::to_wstring(modifiers).c_str(), copy.c_str()) ||
        !WritePrivateProfileStringW(L"hotkey", L"key", std::to_wstring(key).c_str(), copy.c_str()))
        return false;
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, copy.c_str());
    const HANDLE file =
        CreateFileW(copy.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool flushed = FlushFileBuffers(file);
    CloseHandle(file);
    return flushed && GetPrivateProfileIntW(L"hotkey", L"modifiers", 0, copy.c_str()) == modifiers &&
           GetPrivateProfileIntW(L"hotkey", L"key", 0, copy.c_str()) == key;
}

std::optional<std::string> contents(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
    if (size < 0)
        return std::nullopt;
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!in.seekg(0) || !in.read(bytes.data(), size))
        return std::nullopt;
    return bytes;
}

std::optional<std::wstring> widened(UINT codePage, std::string_view bytes)
{
    if (bytes.empty())
        return std::wstring();
    if (bytes.size() > static_cast<size_t>(INT_MAX))
        return std::nullopt;
    const int size = static_cast<int>(bytes.size());
    std::wstring text(MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0), L'\0');
    if (text.empty() ||
        !MultiByteToWideChar(codePage, 0, bytes.data(), size, text.data(), static_cast<int>(text.size())))
        return std::nullopt;
    return text;
}

std::wstring utf16(std::string_view bytes, bool bigEndian)
{
    std::wstring text(bytes.size() / 2, L'\0');
    for (size_t unit = 0; unit < text.size(); ++unit) {
        const auto low = static_cast<unsigned char>(bytes[2 * unit + bigEndian]);
        const auto high = static_cast<unsigned char>(bytes[2 * unit + !bigEndian]);
        text[unit] = static_cast<wchar_t>(low | high << 8);
    }
    return text;
}

// The text of config.ini: a byte order mark names the encoding, as it does for the profile functions; without one
// the file is in the ANSI code page.
std::optional<std::wstring> decoded(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        return widened(CP_UTF8, bytes.substr(3));
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF"))
        return utf16(bytes.substr(2), bytes[0] == '\xFE');
    return widened(CP_ACP, bytes);
}

// The profile functions' blanks: ASCII white space and Ctrl+Z, the old end-of-file mark.
bool blank(wchar_t c)
{
    return (c >= L'\t' && c <= L'\r') || c == L' ' || c == L'\x1A';
}

std::wstring_view trimmedLeft(std::wstring_view text)
{
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    return text;
}

std::wstring_view trimmedRight(std::wstring_view text)
{
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The writer writes a name or a value only up to its first NUL, and the reader trims what is left.
std::wstring_view writtenPart(std::wstring_view text)
{
    return trimmedRight(text.substr(0, text.find(L'\0')));
}

bool sameName(std::wstring_view name, std::wstring_view other)
{
    return CompareStringOrdinal(name.data(), static_cast<int>(name.size()), other.data(),
                                static_cast<int>(other.size()), TRUE) == CSTR_EQUAL;
}

// One line of config.ini as it reads once written out again: a section header, or an entry (a key with or without a
// value, a comment, any other text).
struct Line {
    bool header;
    std::wstring_view name;
    std::optional<std::wstring_view> value;
    bool operator==(const Line&) const = default;
};

std::optional<Line> header(std::wstring_view line)
{
    const size_t close = line.rfind(L']');
    if (!line.starts_with(L'[') || close == std::wstring_view::npos)
        return std::nullopt;
    return Line{true, writtenPart(trimmedLeft(line.substr(1, close - 1))), std::nullopt};
}

Line entry(std::wstring_view line)
{
    const size_t equals = line.find(L'=');
    if (equals == std::wstring_view::npos)
        return {false, writtenPart(line), std::nullopt};
    return {false, writtenPart(line.substr(0, equals)), writtenPart(trimmedLeft(line.substr(equals + 1)))};
}

// Every line a save must keep, in order, read from the text itself one at a time: comments and the lines under a
// repeated section name too, which the reader does not return by section. Left out is what the writer may lay out
// anew: blanks, empty lines, line ends, the encoding, whatever follows a NUL, a header without a name that has
// nothing under it.
class KeptLines {
public:
    explicit KeptLines(std::wstring_view text) : text(text) {}

    std::optional<Line> next()
    {
        if (queued)
            return std::exchange(queued, std::nullopt);
        while (start < text.size()) {
            const size_t end = std::min(text.find_first_of(L"\r\n", start), text.size());
            const std::wstring_view line = trimmedRight(trimmedLeft(text.substr(start, end - start)));
            start = end + 1;
            if (line.empty())
                continue;
            if (const std::optional<Line> section = header(line)) {
                // A header without a name is not written: its lines join the section above, which matters only
                // when that section has a name and some line is under the header.
                if (unnamed) {
                    unnamed.reset();
                    named = true;
                }
                if (section->name.empty()) {
                    if (named) {
                        unnamed = section;
                        named = afterNameless = false;
                    }
                    continue;
                }
                named = true;
                afterNameless = false;
                return section;
            }
            const Line next = entry(line);
            // A line that comes out empty is not written; the reader drops an entry without a name that follows one.
            if (next.name.empty() && (!next.value || afterNameless))
                continue;
            afterNameless = next.name.empty();
            if (!unnamed)
                return next;
            queued = next;
            return std::exchange(unnamed, std::nullopt);
        }
        return std::nullopt;
    }

private:
    std::wstring_view text;
    size_t start = 0;
    bool named = false;
    bool afterNameless = false;
    std::optional<Line> unnamed; // a header without a name, held back until a line turns up under it
    std::optional<Line> queued;
};

// The lines a save writes, by their place among the kept lines: the first "modifiers" and the first "key" of the first
// section "hotkey", which the writer rewrites in place or adds at that section's end, and the section's header when
// nothing else is in it, since a save adds the section to a file without one. A further "key" there, or one in
// another section, is the user's.
std::array<size_t, 3> shortcutLines(std::wstring_view text)
{
    constexpr size_t None = SIZE_MAX;
    size_t hotkey = None, modifiers = None, key = None;
    bool alone = true;
    KeptLines lines(text);
    for (size_t at = 0; const std::optional<Line> line = lines.next(); ++at) {
        if (hotkey == None) {
            if (line->header && sameName(line->name, L"hotkey"))
                hotkey = at;
        } else if (line->header) {
            break;
        } else if (modifiers == None && sameName(line->name, L"modifiers")) {
            modifiers = at;
        } else if (key == None && sameName(line->name, L"key")) {
            key = at;
        } else {
            alone = false;
        }
    }
    return {alone ? hotkey : None, modifiers, key};
}

// The kept lines but those a save writes.
class UsersLines {
public:
    explicit UsersLines(std::wstring_view text) : lines(text), written(shortcutLines(text)) {}

    std::optional<Line> next()
    {
        for (;;) {
            std::optional<Line> line = lines.next();
            if (!line || std::ranges::find(written, at++) == written.end())
                return line;
        }
    }

private:
    KeptLines lines;
    std::array<size_t, 3> written;
    size_t at = 0;
};

std::optional<std::wstring> text(const std::filesystem::path& file)
{
    const std::optional<std::string> bytes = contents(file);
    return bytes ? decoded(*bytes) : std::nullopt;
}

// The profile writer does not report a short write on a full volume: the copy must still hold all the rest. One read
// of each file, where the reader would read the whole file again for every section, and only the two texts held. A
// copy that cannot be checked, in a file too large to hold say, is refused like one that lost lines.
bool keepsTheRest(const std::filesystem::path& config, const std::wstring& copy)
{
    try {
        const std::optional<std::wstring> before = text(config);
        const std::optional<std::wstring> after = before ? text(copy) : std::nullopt;
        if (!after)
            return false;
        UsersLines kept(*before), left(*after);
        for (;;) {
            const std::optional<Line> line = kept.next();
            if (line != left.next())
                return false;
            if (!line)
                return true;
        }
    } catch (const std::exception&) {
        return false;
    }
}

// CopyFileW carries the read-only attribute over, and a read-only copy could be neither written nor deleted.
bool clearReadOnly(const std::wstring& copy)
{
    const DWORD attributes = GetFileAttributesW(copy.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    const DWORD writable = attributes & ~DWORD(FILE_ATTRIBUTE_READONLY);
    return writable == attributes || SetFileAttributesW(copy.c_str(), writable ? writable : FILE_ATTRIBUTE_NORMAL);
}

void discard(const std::wstring& copy)
{
    clearReadOnly(copy);
    DeleteFileW(copy.c_str());
}

void saveConfig(const std::filesystem::path& config, std::uint32_t modifiers, std::uint32_t key)
{
    static std::uint32_t sequence = 0;
    std::wstring copy;
    for (int attempt = 1;; ++attempt) {
        ++sequence;
        copy = config.wstring() + L".settings-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
               std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(sequence) + L".tmp";
        if (CopyFileW(config.c_str(), copy.c_str(), TRUE))
            break;
        const DWORD error = GetLastError();
        const bool collision = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        // A copy that failed part-way (a full volume) is ours: the name was free before.
        if (!collision)
            discard(copy);
        if (!collision || attempt == CopyAttempts)
            fail("Cannot prepare config.ini. Previous shortcut kept. Check file permissions.");
    }
    bool saved = false;
    try {
        saved = clearReadOnly(copy) && writeCopy(copy, modifiers, key) && keepsTheRest(config, copy) &&
                MoveFileExW(copy.c_str(), config.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    } catch (...) {
        discard(copy);
        throw;
    }
    if (!saved) {
        discard(copy);
        fail("Cannot save config.ini. Previous shortcut kept. Check file/folder permissions and free disk space, "
             "close programs locking the file, then retry Save.");
    }
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, config.c_str());
}

void applyHotkey(HWND owner, const std::filesystem::path& config, Hotkey& hotkey, std::uint32_t modifiers,
                 std::uint32_t key)
{
    if (!validShortcut(modifiers, key))
        fail("Use Ctrl, Alt, Shift or Win with a letter, digit, numpad key or F1-F12.");
    if (hotkey.registered && hotkey.modifiers == modifiers && hotkey.key == key) {
        saveConfig(config, modifiers, key);
        return;
    }
    const std::int32_t id = hotkey.id == 1 ? 2 : 1;
    if (!RegisterHotKey(owner, id, modifiers | MOD_NOREPEAT, key))
        fail("Shortcut unavailable or reserved by Windows. Previous shortcut kept.");
    try {
        saveConfig(config, modifiers, key);
    } catch (...) {
        UnregisterHotKey(owner, id);
        throw;
    }
    if (hotkey.registered)
        UnregisterHotKey(owner, hotkey.id);
    hotkey = {modifiers, key, id, true};
}

std::wstring executable()
{
    std::wstring path(ExecutablePathCapacity, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), ExecutablePathCapacity);
    if (length == 0 || length >= ExecutablePathCapacity)
        fail("Cannot determine the current executable path.");
    path.resize(length);
    return path;
}

// Closes a registry key on every way out.
class OpenKey {
public:
    HKEY handle = nullptr;
    OpenKey() = default;
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey()
    {
        if (handle)
            RegCloseKey(handle);
    }
};

struct DialogState {
    HWND owner;
    HWND dialog;
    const std::filesystem::path* config;
    Hotkey* hotkey;
    std::uint32_t modifiers;
    std::uint32_t key;
    std::wstring executable;
    HHOOK hook;
    bool down[256];
    bool eaten[256];
    HKEY runKey;
    shell::Icons icons;
};

DialogState* capturing = nullptr;

// The pending shortcut starts as the current one; everything not set here stays zero.
void prepare(DialogState& state, HWND owner, const std::filesystem::path& config, Hotkey& hotkey)
{
    state.owner = owner;
    state.config = &config;
    state.hotkey = &hotkey;
    state.modifiers = hotkey.modifiers;
    state.key = hotkey.key;
    state.executable = executable();
}

DialogState* stateOf(HWND dialog)
{
    return reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

void refreshStartup(DialogState& state)
{
    const HWND box = GetDlgItem(state.dialog, StartupBox);
    try {
        Startup startup = Startup::Missing;
        if (state.runKey) {
            startup = readStartup(state.runKey, state.executable);
        } else {
            OpenKey run;
            const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, RunPath, 0, KEY_QUERY_VALUE, &run.handle);
            if (status == ERROR_SUCCESS)
                startup = readStartup(run.handle, state.executable);
            else if (status != ERROR_FILE_NOT_FOUND)
                fail("Cannot read Windows startup registration.");
        }
        CheckDlgButton(state.dialog, StartupBox, startup == Startup::Owned ? BST_CHECKED : BST_UNCHECKED);
        EnableWindow(box, startup != Startup::Other);
        SetDlgItemTextW(state.dialog, StatusText, startup == Startup::Other ? ForeignNote : OwnedNote);
    } catch (const std::exception& error) {
        CheckDlgButton(state.dialog, StartupBox, BST_UNCHECKED);
        EnableWindow(box, FALSE);
        SetDlgItemTextW(state.dialog, StatusText, wide(error).c_str());
    }
}

void writeStartupChoice(DialogState& state, bool enable)
{
    if (state.runKey) {
        writeStartup(state.runKey, state.executable, enable);
        return;
    }
    OpenKey run;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, RunPath, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &run.handle);
    if (status == ERROR_FILE_NOT_FOUND) {
        // A missing key already means "off": make it only to switch startup on.
        if (!enable)
            return;
        status = RegCreateKeyExW(HKEY_CURRENT_USER, RunPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &run.handle, nullptr);
    }
    if (status != ERROR_SUCCESS)
        fail("Cannot update Windows startup registration.");
    writeStartup(run.handle, state.executable, enable);
}

void save(DialogState& state)
{
    try {
        applyHotkey(state.owner, *state.config, *state.hotkey, state.modifiers, state.key);
    } catch (const std::exception& error) {
        MessageBoxW(state.dialog, wide(error).c_str(), L"Settings not saved", MB_ICONWARNING);
        return;
    }
    if (IsWindowEnabled(GetDlgItem(state.dialog, StartupBox))) {
        try {
            writeStartupChoice(state, IsDlgButtonChecked(state.dialog, StartupBox) == BST_CHECKED);
        } catch (const std::exception& error) {
            const std::wstring text = L"Shortcut saved. Startup could not be saved:\n" + wide(error) +
                                      L"\n\nStartup state will be re-read. Retry Save, or Cancel to close; the "
                                      L"saved shortcut remains.";
            MessageBoxW(state.dialog, text.c_str(), L"Settings partially saved", MB_ICONWARNING);
            refreshStartup(state);
            return;
        }
    }
    EndDialog(state.dialog, IDOK);
}

LRESULT CALLBACK capture(int code, WPARAM wParam, LPARAM lParam);

void open(HWND dialog, DialogState& state)
{
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&state));
    state.dialog = dialog;
    try {
        state.icons.set(dialog);
    } catch (const std::exception& error) {
        MessageBoxW(dialog, wide(error).c_str(), L"Cannot open Settings", MB_ICONERROR);
        EndDialog(dialog, -1);
        return;
    }
    SetDlgItemTextW(dialog, PickerBox, hotkeyText(state.modifiers, state.key).c_str());
    refreshStartup(state);
    // Modifiers already held when the dialog opens must count towards the first combination.
    for (const int sided : {VK_LCONTROL, VK_RCONTROL, VK_LSHIFT, VK_RSHIFT, VK_LMENU, VK_RMENU, VK_LWIN, VK_RWIN})
        state.down[sided] = GetAsyncKeyState(sided) < 0;
    capturing = &state;
    state.hook = SetWindowsHookExW(WH_KEYBOARD_LL, capture, GetModuleHandleW(nullptr), 0);
    if (!state.hook) {
        EnableWindow(GetDlgItem(dialog, PickerBox), FALSE);
        SetDlgItemTextW(dialog, StatusText, NoCaptureNote);
    }
}

INT_PTR handle(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, DialogState& state)
{
    switch (message) {
    case WM_DPICHANGED: {
        const RECT& suggested = *reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(dialog, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                     suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
        try {
            state.icons.set(dialog);
        } catch (const std::exception& error) {
            SetDlgItemTextW(dialog, StatusText, wide(error).c_str());
        }
        return TRUE;
    }
    case WM_SYSCOMMAND:
        // Alt alone in the picker is part of a combination, not a way into the window menu.
        return (wParam & 0xFFF0) == SC_KEYMENU && lParam == 0 && GetFocus() == GetDlgItem(dialog, PickerBox);
    case CaptureMessage:
        state.modifiers = static_cast<std::uint32_t>(wParam);
        state.key = static_cast<std::uint32_t>(lParam);
        SetDlgItemTextW(dialog, PickerBox, hotkeyText(state.modifiers, state.key).c_str());
        return TRUE;
    case WM_COMMAND:
        // Code 0 is a click, Enter or Escape; other notifications must not save or close.
        if (HIWORD(wParam) != 0)
            return FALSE;
        if (LOWORD(wParam) == IDOK) {
            save(state);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    case WM_CLOSE: EndDialog(dialog, IDCANCEL); return TRUE;
    case WM_DESTROY:
        if (state.hook)
            UnhookWindowsHookEx(state.hook);
        state.hook = nullptr;
        capturing = nullptr;
        return FALSE;
    default: return FALSE;
    }
}

INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    try {
        if (message == WM_INITDIALOG) {
            open(dialog, *reinterpret_cast<DialogState*>(lParam));
            return TRUE;
        }
        DialogState* state = stateOf(dialog);
        return state ? handle(dialog, message, wParam, lParam, *state) : FALSE;
    } catch (const std::exception& error) {
        // Nothing may unwind into the dialog manager; the status line is the one place left to say why.
        try {
            SetDlgItemTextW(dialog, StatusText, wide(error).c_str());
        } catch (...) {
        }
        return TRUE;
    }
}

LRESULT CALLBACK capture(int code, WPARAM wParam, LPARAM lParam)
{
    const auto pass = [&] { return CallNextHookEx(nullptr, code, wParam, lParam); };
    if (code != HC_ACTION || !capturing)
        return pass();
    const DWORD key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam)->vkCode;
    if (key > 255)
        return pass();
    DialogState& state = *capturing;
    const bool keyDown = wParam == WM_KEYDOWN || wParam == WM_SYSKEYDOWN;
    state.down[key] = keyDown;
    if (!keyDown) {
        // A key-up whose key-down was swallowed must not reach anyone alone.
        if (!state.eaten[key])
            return pass();
        state.eaten[key] = false;
        return 1;
    }
    if (GetForegroundWindow() != state.dialog || GetFocus() != GetDlgItem(state.dialog, PickerBox))
        return pass();

    const bool* down = state.down;
    std::uint32_t modifiers = 0;
    if (down[VK_CONTROL] || down[VK_LCONTROL] || down[VK_RCONTROL])
        modifiers |= MOD_CONTROL;
    if (down[VK_SHIFT] || down[VK_LSHIFT] || down[VK_RSHIFT])
        modifiers |= MOD_SHIFT;
    if (down[VK_MENU] || down[VK_LMENU] || down[VK_RMENU])
        modifiers |= MOD_ALT;
    if (down[VK_LWIN] || down[VK_RWIN])
        modifiers |= MOD_WIN;

    if ((key >= VK_SHIFT && key <= VK_MENU) || (key >= VK_LSHIFT && key <= VK_RMENU))
        return pass();
    if (key == VK_TAB && (modifiers & MOD_ALT))
        return pass();
    if (key == VK_TAB)
        PostMessageW(state.dialog, WM_NEXTDLGCTL, (modifiers & MOD_SHIFT) ? 1 : 0, 0);
    else if (key == VK_ESCAPE)
        PostMessageW(state.dialog, WM_COMMAND, IDCANCEL, 0);
    else if (key != VK_LWIN && key != VK_RWIN) // Win alone must not open the Start menu, nor become a key
        PostMessageW(state.dialog, CaptureMessage, modifiers, key);
    state.eaten[key] = true;
    return 1;
}

} // namespace

void load(HWND owner, const std::filesystem::path& config, Hotkey& hotkey)
{
    const UINT modifiers = GetPrivateProfileIntW(L"hotkey", L"modifiers", MOD_CONTROL | MOD_SHIFT, config.c_str());
    const UINT key = GetPrivateProfileIntW(L"hotkey", L"key", '7', config.c_str());
    if (!validShortcut(modifiers, key))
        fail("Invalid config shortcut. Use tray Settings to choose one.");
    hotkey.modifiers = modifiers;
    hotkey.key = key;
    if (!RegisterHotKey(owner, hotkey.id, modifiers | MOD_NOREPEAT, key))
        fail("Shortcut unavailable. Use tray Settings to choose another; tray Record also works.");
    hotkey.registered = true;
}

std::wstring hotkeyText(std::uint32_t modifiers, std::uint32_t key)
{
    std::wstring text;
    if (modifiers & MOD_CONTROL)
        text += L"Ctrl+";
    if (modifiers & MOD_ALT)
        text += L"Alt+";
    if (modifiers & MOD_SHIFT)
        text += L"Shift+";
    if (modifiers & MOD_WIN)
        text += L"Win+";
    wchar_t name[64] = {};
    const UINT scanCode = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    if (GetKeyNameTextW(static_cast<LONG>(scanCode << 16), name, 64) > 0)
        text += name;
    else
        text += L"Key " + std::to_wstring(key);
    return text;
}

void saveHotkey(HWND owner, const std::filesystem::path& config, Hotkey& hotkey, std::uint32_t modifiers,
                std::uint32_t key)
{
    applyHotkey(owner, config, hotkey, modifiers, key);
}

Startup readStartup(HKEY key, const std::wstring& executable)
{
    DWORD type = 0;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(key, RunValue, nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND)
        return Startup::Missing;
    if (status != ERROR_SUCCESS)
        fail("Cannot read Windows startup value.");
    if (type != REG_SZ || size < sizeof(wchar_t) || size > LargestRunValue || size % sizeof(wchar_t) != 0)
        return Startup::Other;

    std::wstring data(size / sizeof(wchar_t), L'\0');
    DWORD readSize = size;
    status = RegQueryValueExW(key, RunValue, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &readSize);
    if (status != ERROR_SUCCESS)
        fail("Startup value changed or cannot be read; try again.");
    if (type != REG_SZ || readSize != size || data.back() != L'\0')
        return Startup::Other;
    data.pop_back();
    return data == startupCommand(executable) ? Startup::Owned : Startup::Other;
}

void writeStartup(HKEY key, const std::wstring& executable, bool enable)
{
    const Startup current = readStartup(key, executable);
    if (current == Startup::Other && enable)
        fail("Another startup entry uses this name. It was not overwritten.");
    if ((current == Startup::Owned) == enable || current == Startup::Other)
        return;

    LSTATUS status = ERROR_SUCCESS;
    if (enable) {
        const std::wstring command = startupCommand(executable);
        if (command.size() > RunCommandLimit)
            fail("The executable path exceeds the Windows Run command limit. Move it to a shorter path first.");
        status = RegSetValueExW(key, RunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                                static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    } else {
        status = RegDeleteValueW(key, RunValue);
    }
    if (status != ERROR_SUCCESS)
        fail("Windows refused the startup change.");
    if (readStartup(key, executable) != (enable ? Startup::Owned : Startup::Missing))
        fail("Startup changed during Save; its state could not be confirmed.");
}

std::wstring startupCommand(const std::wstring& executable)
{
    return L'"' + executable + L'"';
}

bool activate()
{
    if (!capturing || !IsWindow(capturing->dialog))
        return false;
    const HWND dialog = capturing->dialog;
    ShowWindow(dialog, IsIconic(dialog) ? SW_RESTORE : SW_SHOW);
    if (SetForegroundWindow(dialog))
        return true;
    FLASHWINFO flash{};
    flash.cbSize = sizeof(flash);
    flash.hwnd = dialog;
    flash.dwFlags = FLASHW_TRAY;
    flash.uCount = 3;
    FlashWindowEx(&flash);
    return true;
}

void show(HINSTANCE instance, HWND owner, const std::filesystem::path& config, Hotkey& hotkey)
{
    if (activate())
        return;
    DialogState state{};
    prepare(state, owner, config, hotkey);
    const INT_PTR result = DialogBoxParamW(instance, MAKEINTRESOURCEW(SettingsDialog), nullptr, dialogProc,
                                           reinterpret_cast<LPARAM>(&state));
    if (result == -1)
        fail("Cannot open Settings.");
    // Presses of the shortcut made while the dialog was open must not start a recording now.
    MSG message;
    while (PeekMessageW(&message, owner, WM_HOTKEY, WM_HOTKEY, PM_REMOVE)) {
    }
    state.icons.clear();
}

} // namespace settings
