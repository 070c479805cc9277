// Saves into a config.ini on a volume that really is full. Run through cmake/full_volume.sh, which makes the data
// folder a small tmpfs of its own.
#include "settings/settings.h"

#include "unit/settings/scratch.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t OldModifiers = MOD_CONTROL | MOD_ALT | MOD_SHIFT, OldKey = VK_F11;
constexpr std::uint32_t NewModifiers = MOD_CONTROL | MOD_WIN, NewKey = VK_F12;
constexpr std::size_t Page = 4096;
constexpr ULONGLONG SmallVolume = 1 << 20;

fs::path volume()
{
    PWSTR localAppData = nullptr;
    SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &localAppData);
    const fs::path data = fs::path(localAppData) / L"Orvanto Brimlet";
    CoTaskMemFree(localAppData);
    return data;
}

ULONGLONG freeBytes(ULONGLONG* total = nullptr)
{
    ULARGE_INTEGER available{}, size{};
    GetDiskFreeSpaceExW(volume().c_str(), &available, &size, nullptr);
    if (total)
        *total = size.QuadPart;
    return available.QuadPart;
}

std::string shortcut(std::uint32_t modifiers, std::uint32_t key)
{
    return "modifiers=" + std::to_string(modifiers) + "\nkey=" + std::to_string(key) + "\n";
}

// The user's own file, exactly two pages: `head`, a section "other" of `entries` short lines padded with a comment up
// to "last=important", then `tail`.
std::string userConfig(const std::string& head, int entries, const std::string& tail)
{
    const std::string last = "last=important\n";
    std::string text = head + "[other]\n";
    for (int line = 0; line < entries; ++line)
        text += "entry" + std::to_string(line) + "=a value of the user's\n";
    return text + ";" + std::string(2 * Page - text.size() - last.size() - tail.size() - 2, '-') + "\n" + last + tail;
}

// The file as the writer lays it out with the new shortcut: one byte longer for every line (CR LF) and one more for
// the modifiers' second digit, so a copy cut at two pages loses that many bytes from its end.
std::string written(std::string text)
{
    const std::string old = shortcut(OldModifiers, OldKey);
    text.replace(text.find(old), old.size(), shortcut(NewModifiers, NewKey));
    std::string lines;
    for (const char c : text)
        lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return lines;
}

// Lines that the profile reader does not return by section, longer than any cut of the tests.
std::string repeated(const std::string& head, const std::string& line)
{
    std::string text = head;
    for (int number = 0; number < 14; ++number)
        text += line + std::to_string(number) + " of the user's\n";
    return text;
}

// Leaves exactly `room` bytes of the volume free.
void fillAllBut(ULONGLONG room)
{
    std::ofstream(volume() / L"filler", std::ios::binary) << std::string(freeBytes() - room, 'f');
    ASSERT_EQ(freeBytes(), room);
}

std::vector<std::wstring> entries()
{
    std::vector<std::wstring> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(volume()))
        names.push_back(entry.path().filename().wstring());
    std::sort(names.begin(), names.end());
    return names;
}

struct Room {
    const char* what;
    ULONGLONG free;      // bytes free once config.ini is in place
    const char* failure; // or null: the save goes through
};

// Saves the new shortcut into `text` with `room.free` bytes left, and checks that the save either kept every line
// or failed with config.ini as it was.
void expectSaveOnto(const std::string& text, const Room& room)
{
    const fs::path config = volume() / L"config.ini";
    for (const fs::directory_entry& entry : fs::directory_iterator(volume()))
        fs::remove_all(entry.path());
    std::ofstream(config, std::ios::binary) << text;
    const std::string bytes = scratch::bytesOf(config);
    ASSERT_EQ(bytes.size(), 2 * Page);
    fillAllBut(room.free);

    scratch::Window owner;
    settings::Hotkey h;
    settings::load(owner.handle, config, h);
    const std::string failure =
        scratch::failureOf([&] { settings::saveHotkey(owner.handle, config, h, NewModifiers, NewKey); });
    const bool oldHeld = !scratch::available(OldModifiers, OldKey);
    const bool newHeld = !scratch::available(NewModifiers, NewKey);
    UnregisterHotKey(owner.handle, h.id);

    EXPECT_EQ(entries(), (std::vector<std::wstring>{L"config.ini", L"filler"})) << "a copy was left behind";
    if (room.failure) {
        EXPECT_EQ(failure, room.failure);
        EXPECT_TRUE(scratch::bytesOf(config) == bytes) << "config.ini changed";
        EXPECT_EQ(h.key, OldKey);
        EXPECT_TRUE(oldHeld && !newHeld) << "the old shortcut must stay and the new one go";
        return;
    }
    EXPECT_EQ(failure, "(no failure)");
    EXPECT_EQ(h.key, NewKey);
    EXPECT_TRUE(newHeld && !oldHeld);
    EXPECT_TRUE(scratch::bytesOf(config) == written(text)) << "config.ini lost or changed lines of the user's";
}

TEST(FullVolume, SaveKeepsEveryLineOfConfigOrFailsWithoutACopy)
{
    ULONGLONG total = 0;
    freeBytes(&total);
    ASSERT_LE(total, SmallVolume) << "the data folder is not on a small volume of its own: run full_volume.sh";
    ASSERT_TRUE(scratch::available(OldModifiers, OldKey) && scratch::available(NewModifiers, NewKey));

    const Room rooms[] = {
        {"no room even for the copy", 0, "Cannot prepare config.ini. Previous shortcut kept. Check file permissions."},
        {"room for the copy, not for the copy with the new shortcut", 2 * Page,
         "Cannot save config.ini. Previous shortcut kept. Check file/folder permissions and free disk space, close "
         "programs locking the file, then retry Save."},
        {"room for the copy with the new shortcut", 3 * Page, nullptr},
    };
    const std::string hotkey = "[hotkey]\n" + shortcut(OldModifiers, OldKey);
    // How many short lines there are decides where the copy is cut: far back past whole lines, or inside the last
    // line, as said after a row.
    const struct {
        const char* what;
        std::string head;
        int entries;
        std::string tail;
        const char* cut = nullptr;
    } layouts[] = {
        {"a key last", hotkey, 200, ""},
        {"comments last", hotkey, 200, repeated("", "; my note: keep this comment ")},
        {"a repeated section last", hotkey, 200, repeated("[other]\n", "more=a value ")},
        {"the last value", hotkey, 0, "", "\r\nlast=impo"},
        {"[hotkey] last, with the user's key and modifiers after the shortcut", "", 7, hotkey + "key=56\nmodifiers=6\n",
         "\r\nkey=123\r\nkey=5"},
        {"key and modifiers in a second [hotkey]", hotkey, 6, "[hotkey]\nkey=56\nmodifiers=6\n", "[hotkey]\r\nkey=5"},
        {"key and modifiers in section other", hotkey, 7, "key=56\nmodifiers=6\n", "important\r\nkey=5"},
    };
    // A cut is refused just the same when a byte order mark comes before the first section, and whatever it loses.
    for (const std::string start : {"", "\xEF\xBB\xBF"}) {
        for (const auto& layout : layouts) {
            const std::string text = userConfig(start + layout.head, layout.entries, layout.tail);
            SCOPED_TRACE(testing::Message() << (start.empty() ? "plain, " : "UTF-8 byte order mark, ") << layout.what);
            if (layout.cut) {
                ASSERT_TRUE(written(text).substr(0, 2 * Page).ends_with(layout.cut)) << "the cut lies elsewhere";
            }
            for (const Room& room : rooms) {
                SCOPED_TRACE(room.what);
                expectSaveOnto(text, room);
            }
        }
    }
}

} // namespace
