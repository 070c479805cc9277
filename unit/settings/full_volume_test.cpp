// Saves into a config.ini on a volume that really is full. Run through cmake/full_volume.sh, which makes the data
// folder a small tmpfs of its own.
#include "settings/settings.h"

#include "unit/settings/scratch.h"

#include <shlobj.h>

#include <gmock/gmock.h>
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

// The user's own file, exactly two pages: the shortcut first (after `start`), then a long section padded with a
// comment up to "last=important", then `tail`. A cut loses the end first, and any writer needs a third page once the
// modifiers take two digits and the lines end in CR LF.
std::string userConfig(const std::string& start, const std::string& tail)
{
    const std::string last = "last=important\n";
    std::string text = start + "[hotkey]\nmodifiers=" + std::to_string(OldModifiers) +
                       "\nkey=" + std::to_string(OldKey) + "\n[other]\n";
    for (int line = 0; text.size() + last.size() + tail.size() < 7800; ++line)
        text += "entry" + std::to_string(line) + "=a value of the user's\n";
    return text + ";" + std::string(2 * Page - text.size() - last.size() - tail.size() - 2, '-') + "\n" + last + tail;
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
    const std::string saved = scratch::bytesOf(config);
    for (size_t start = text.rfind("last="); start < text.size();) {
        const size_t end = text.find('\n', start);
        EXPECT_THAT(saved, testing::HasSubstr(text.substr(start, end - start)));
        start = end + 1;
    }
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
    // A cut is refused just the same when a byte order mark comes before the first section, and whatever it loses.
    const std::pair<const char*, std::string> starts[] = {{"plain", ""}, {"UTF-8 byte order mark", "\xEF\xBB\xBF"}};
    const std::pair<const char*, std::string> tails[] = {
        {"a key last", ""},
        {"comments last", repeated("", "; my note: keep this comment ")},
        {"a repeated section last", repeated("[other]\n", "more=a value ")},
    };
    for (const auto& [kind, start] : starts) {
        for (const auto& [ending, tail] : tails) {
            for (const Room& room : rooms) {
                SCOPED_TRACE(testing::Message() << kind << ", " << ending << ", " << room.what);
                expectSaveOnto(userConfig(start, tail), room);
            }
        }
    }
}

} // namespace
