// The recording shortcut: validation, display text, registration and the safe save of config.ini.
#include "settings/settings.cpp"

#include "unit/settings/scratch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <string_view>
#include <vector>

namespace {

// Allocations of this size and more fail, as where config.ini is too large for the save check to hold. The standard
// operator delete frees what malloc gave.
std::size_t allocationLimit = SIZE_MAX;

} // namespace

void* operator new(std::size_t size)
{
    void* block = size < allocationLimit ? std::malloc(size ? size : 1) : nullptr;
    if (!block)
        throw std::bad_alloc();
    return block;
}

namespace {

using settings::Hotkey;
using ::testing::HasSubstr;

constexpr std::uint32_t CtrlAltShift = MOD_CONTROL | MOD_ALT | MOD_SHIFT;

// Letters nobody on this desktop holds with Ctrl+Alt+Shift.
std::vector<std::uint32_t> freeLetters(size_t count)
{
    std::vector<std::uint32_t> letters;
    for (std::uint32_t letter = 'A'; letter <= 'Z' && letters.size() < count; ++letter)
        if (scratch::available(CtrlAltShift, letter))
            letters.push_back(letter);
    if (letters.size() < count)
        ADD_FAILURE() << "not enough free Ctrl+Alt+Shift letters on this desktop";
    return letters;
}

struct Case {
    std::uint32_t modifiers;
    std::uint32_t key;
    bool valid;
};

TEST(Shortcut, ValidationTableAtEveryRangeEdge)
{
    const Case cases[] = {
        {6, 0x2F, false}, {6, 0x30, true},      {6, 0x39, true},      {6, 0x3A, false},         {6, 0x40, false},
        {6, 0x41, true},  {6, 0x5A, true},      {6, 0x5B, false},     {6, 0x5F, false},         {6, 0x60, true},
        {6, 0x6F, true},  {6, 0x7B, true},      {6, 0x7C, false},     {6, 0xFF, false},         {6, 0x100 + 'A', false},
        {0, 'A', false},  {1, '1', true},       {4, 'A', true},       {8, 'A', true},           {15, 'A', true},
        {16, 'A', false}, {0x4000, 'A', false}, {0x4006, 'A', false}, {0x80000006, 'A', false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "modifiers " << c.modifiers << ", key " << c.key);
        EXPECT_EQ(settings::validShortcut(c.modifiers, c.key), c.valid);
    }
}

TEST(Shortcut, InvalidShortcutsAreRefusedBeforeAnythingIsRegisteredOrWritten)
{
    scratch::Folder folder;
    scratch::Window owner;
    for (const auto& [modifiers, key] :
         {std::pair<std::uint32_t, std::uint32_t>{0, 'A'}, {16, 'A'}, {0x4006, 'A'}, {6, 0x5B}, {6, 0x7C}}) {
        SCOPED_TRACE(testing::Message() << "modifiers " << modifiers << ", key " << key);
        const std::string text =
            "[hotkey]\nmodifiers=" + std::to_string(modifiers) + "\nkey=" + std::to_string(key) + "\n";
        const auto config = folder.write(L"config.ini", text.c_str());
        const std::string bytes = scratch::bytesOf(config);
        Hotkey loaded{1, 'Q', 1, false};
        EXPECT_EQ(scratch::failureOf([&] { settings::load(owner.handle, config, loaded); }),
                  "Invalid config shortcut. Use tray Settings to choose one.");
        EXPECT_EQ(loaded.modifiers, 1u);
        EXPECT_EQ(loaded.key, std::uint32_t('Q'));
        EXPECT_FALSE(loaded.registered);

        Hotkey saved;
        EXPECT_EQ(scratch::failureOf([&] { settings::saveHotkey(owner.handle, config, saved, modifiers, key); }),
                  "Use Ctrl, Alt, Shift or Win with a letter, digit, numpad key or F1-F12.");
        EXPECT_FALSE(saved.registered);
        EXPECT_EQ(scratch::bytesOf(config), bytes);
    }
}

TEST(Shortcut, TextPutsCtrlFirstAndFallsBackToTheKeyCode)
{
    EXPECT_EQ(settings::hotkeyText(6, '7'), L"Ctrl+Shift+7");
    EXPECT_EQ(settings::hotkeyText(1, 'A'), L"Alt+A");
    EXPECT_EQ(settings::hotkeyText(15, 'K'), L"Ctrl+Alt+Shift+Win+K");
    EXPECT_EQ(settings::hotkeyText(0x4002, 'A'), L"Ctrl+A") << "bits beyond the four modifiers are ignored";
    EXPECT_EQ(settings::hotkeyText(0, VK_F12), L"F12");
    // No scan code maps to VK_SEPARATOR, so the layout has no name for it.
    EXPECT_EQ(settings::hotkeyText(6, VK_SEPARATOR), L"Ctrl+Shift+Key 108");
}

TEST(Shortcut, LoadWithoutFileOrSectionRegistersTheDefault)
{
    scratch::Folder folder;
    scratch::Window owner;
    for (const auto& config : {folder.path / L"absent.ini", folder.write(L"other.ini", "[other]\nkeep=1\n")}) {
        Hotkey h;
        settings::load(owner.handle, config, h);
        EXPECT_TRUE(h.registered);
        EXPECT_EQ(h.modifiers, 6u);
        EXPECT_EQ(h.key, 55u);
        EXPECT_EQ(h.id, 1);
        UnregisterHotKey(owner.handle, h.id);
    }
}

TEST(Shortcut, LoadOfAHeldCombinationKeepsTheFileValuesUnregistered)
{
    const auto letters = freeLetters(1);
    ASSERT_EQ(letters.size(), 1u);
    scratch::Folder folder;
    scratch::Window owner, rival;
    ASSERT_TRUE(RegisterHotKey(rival.handle, 1, CtrlAltShift | MOD_NOREPEAT, letters[0]));
    const auto config =
        folder.write(L"config.ini", ("[hotkey]\nmodifiers=7\nkey=" + std::to_string(letters[0]) + "\n").c_str());
    Hotkey h{6, 55, 2, false};
    EXPECT_EQ(scratch::failureOf([&] { settings::load(owner.handle, config, h); }),
              "Shortcut unavailable. Use tray Settings to choose another; tray Record also works.");
    EXPECT_EQ(h.modifiers, CtrlAltShift);
    EXPECT_EQ(h.key, letters[0]);
    EXPECT_EQ(h.id, 2);
    EXPECT_FALSE(h.registered);
}

TEST(Shortcut, IdentifiersAlternateAndTheOldCombinationIsReleased)
{
    const auto letters = freeLetters(3);
    ASSERT_EQ(letters.size(), 3u);
    scratch::Folder folder;
    scratch::Window owner;
    const auto config = folder.write(L"config.ini", "[hotkey]\nmodifiers=6\nkey=55\n");
    Hotkey h; // as left by a failed start-up registration: id 1, not registered
    const int expectedIds[] = {2, 1, 2};
    for (size_t i = 0; i < 3; ++i) {
        settings::saveHotkey(owner.handle, config, h, CtrlAltShift, letters[i]);
        EXPECT_EQ(h.id, expectedIds[i]);
        EXPECT_TRUE(h.registered);
        EXPECT_FALSE(scratch::available(CtrlAltShift, letters[i]));
        if (i > 0) {
            EXPECT_TRUE(scratch::available(CtrlAltShift, letters[i - 1])) << "previous combination still held";
        }
    }
    // The same shortcut again only rewrites the file.
    WritePrivateProfileStringW(L"hotkey", L"key", L"65", config.c_str());
    settings::saveHotkey(owner.handle, config, h, CtrlAltShift, letters[2]);
    EXPECT_EQ(h.id, 2);
    EXPECT_EQ(GetPrivateProfileIntW(L"hotkey", L"key", 0, config.c_str()), letters[2]);
    UnregisterHotKey(owner.handle, h.id);
}

// A registered shortcut saved into config.ini, and a second free letter for a change that is to fail.
class FailedSave : public testing::Test {
protected:
    void SetUp() override
    {
        letters = freeLetters(2);
        ASSERT_EQ(letters.size(), 2u);
        settings::saveHotkey(owner.handle, config, h, CtrlAltShift, letters[0]);
        before = h;
    }
    void TearDown() override { UnregisterHotKey(owner.handle, h.id); }

    // The record, the old registration and the folder are as they were, and the new combination is free again.
    void expectNothingChanged()
    {
        EXPECT_EQ(h.modifiers, before.modifiers);
        EXPECT_EQ(h.key, before.key);
        EXPECT_EQ(h.id, before.id);
        EXPECT_TRUE(h.registered);
        EXPECT_FALSE(scratch::available(before.modifiers, before.key)) << "old shortcut released";
        EXPECT_TRUE(scratch::available(CtrlAltShift, letters[1])) << "new shortcut still held";
        EXPECT_EQ(folder.entries(), 1u) << "a file was created or a copy left behind";
    }

    scratch::Folder folder;
    scratch::Window owner;
    std::filesystem::path config = folder.write(L"config.ini", "; mine\n[hotkey]\nmodifiers=6\nkey=55\n");
    std::vector<std::uint32_t> letters;
    Hotkey h;
    Hotkey before;
};

TEST_F(FailedSave, IntoAMissingFileCreatesNothing)
{
    EXPECT_EQ(scratch::failureOf([&] {
                  settings::saveHotkey(owner.handle, folder.path / L"missing.ini", h, CtrlAltShift, letters[1]);
              }),
              "Cannot prepare config.ini. Previous shortcut kept. Check file permissions.");
    expectNothingChanged();
}

// Copies carry the read-only attribute over: a read-only config.ini must leave no copy behind either.
TEST_F(FailedSave, OverALockedFileLeavesItsBytes)
{
    const std::string bytes = scratch::bytesOf(config);
    for (const DWORD attributes : {DWORD(FILE_ATTRIBUTE_NORMAL), DWORD(FILE_ATTRIBUTE_READONLY)}) {
        SCOPED_TRACE(testing::Message() << "config.ini attributes " << attributes);
        ASSERT_TRUE(SetFileAttributesW(config.c_str(), attributes));
        const HANDLE reader =
            CreateFileW(config.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE);
        const std::string failure =
            scratch::failureOf([&] { settings::saveHotkey(owner.handle, config, h, CtrlAltShift, letters[1]); });
        CloseHandle(reader);
        const DWORD kept = GetFileAttributesW(config.c_str());
        SetFileAttributesW(config.c_str(), FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(failure, "Cannot save config.ini. Previous shortcut kept. Check file/folder permissions and free "
                           "disk space, close programs locking the file, then retry Save.");
        expectNothingChanged();
        EXPECT_EQ(scratch::bytesOf(config), bytes);
        EXPECT_EQ(kept & FILE_ATTRIBUTE_READONLY, attributes & FILE_ATTRIBUTE_READONLY);
    }
}

// The writer drops an empty header "[]", so the lines under it would join the section above: that changes what the
// file says, and the save is refused.
TEST_F(FailedSave, ThatWouldChangeWhatTheFileSaysLeavesItsBytes)
{
    for (const char* lines : {"[]\ny=2\n", "[]\n; a note\n", "[]\n[   ]\ny=2\n"}) {
        SCOPED_TRACE(lines);
        std::ofstream(config, std::ios::binary) << "[a]\nx=1\n"
                                                << lines << "[hotkey]\nmodifiers=7\nkey=" << letters[0] << "\n";
        const std::string bytes = scratch::bytesOf(config);
        EXPECT_EQ(scratch::failureOf([&] { settings::saveHotkey(owner.handle, config, h, CtrlAltShift, letters[1]); }),
                  "Cannot save config.ini. Previous shortcut kept. Check file/folder permissions and free disk space, "
                  "close programs locking the file, then retry Save.");
        expectNothingChanged();
        EXPECT_EQ(scratch::bytesOf(config), bytes);
    }
}

TEST_F(FailedSave, ThatCannotBeCheckedLeavesItsBytes)
{
    std::ofstream out(config, std::ios::binary);
    out << "; mine\n[hotkey]\nmodifiers=7\nkey=" << letters[0] << "\n[notes]\n";
    for (int line = 0; line < 2000; ++line)
        out << "note" << line << "=kept by the user\n";
    out.close();
    const std::string bytes = scratch::bytesOf(config);
    allocationLimit = bytes.size();
    const std::string failure =
        scratch::failureOf([&] { settings::saveHotkey(owner.handle, config, h, CtrlAltShift, letters[1]); });
    allocationLimit = SIZE_MAX;
    EXPECT_EQ(failure, "Cannot save config.ini. Previous shortcut kept. Check file/folder permissions and free disk "
                       "space, close programs locking the file, then retry Save.");
    expectNothingChanged();
    EXPECT_EQ(scratch::bytesOf(config), bytes);
}

TEST_F(FailedSave, OfAHeldCombinationChangesNothing)
{
    scratch::Window rival;
    ASSERT_TRUE(RegisterHotKey(rival.handle, 1, CtrlAltShift | MOD_NOREPEAT, letters[1]));
    const std::string bytes = scratch::bytesOf(config);
    EXPECT_EQ(scratch::failureOf([&] { settings::saveHotkey(owner.handle, config, h, CtrlAltShift, letters[1]); }),
              "Shortcut unavailable or reserved by Windows. Previous shortcut kept.");
    UnregisterHotKey(rival.handle, 1);
    expectNothingChanged();
    EXPECT_EQ(scratch::bytesOf(config), bytes);
}

TEST(Shortcut, SaveKeepsCommentsAndOtherSections)
{
    const auto letters = freeLetters(1);
    ASSERT_EQ(letters.size(), 1u);
    scratch::Folder folder;
    scratch::Window owner;
    const auto config = folder.write(
        L"config.ini", "; Orvanto Brimlet\n[other]\nkeep=42\n[hotkey]\nmodifiers=6\nkey=55\n[tail]\nx=y\n");
    Hotkey h;
    settings::saveHotkey(owner.handle, config, h, CtrlAltShift, letters[0]);
    const std::string text = scratch::bytesOf(config);
    EXPECT_THAT(text, HasSubstr("; Orvanto Brimlet"));
    EXPECT_THAT(text, HasSubstr("keep=42"));
    EXPECT_THAT(text, HasSubstr("x=y"));
    EXPECT_THAT(text, HasSubstr("modifiers=7"));
    EXPECT_THAT(text, HasSubstr("key=" + std::to_string(letters[0])));
    UnregisterHotKey(owner.handle, h.id);
}

// A file's text in UTF-16 with its byte order mark, little- or big-endian.
std::string utf16(std::wstring_view text, bool bigEndian)
{
    std::string bytes;
    for (const wchar_t unit : L"\xFEFF" + std::wstring(text)) {
        const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

std::vector<std::wstring> sectionLines(const std::filesystem::path& config, const wchar_t* section)
{
    wchar_t buffer[4096] = {};
    std::vector<std::wstring> lines;
    GetPrivateProfileSectionW(section, buffer, 4096, config.c_str());
    for (const wchar_t* line = buffer; *line; line += lines.back().size() + 1)
        lines.emplace_back(line);
    return lines;
}

struct Layout {
    const char* what;
    std::string text;
    const wchar_t* hotkeyLine = nullptr; // a line of section "hotkey" besides its keys, which must stay
    bool readable = true;                // the reader finds "keep" in section "other"
};

// The profile writer may lay the whole file out anew (blanks, empty lines, line ends, a header's tail, its encoding);
// the check that the copy kept everything must judge the file by what it says, not by its bytes.
TEST(Shortcut, SaveOfAFileTheWriterLaysOutAnewGoesThrough)
{
    const auto letters = freeLetters(1);
    ASSERT_EQ(letters.size(), 1u);
    using namespace std::string_literals;
    const std::wstring hotkeyFirst = L"[hotkey]\r\nmodifiers=6\r\nkey=55\r\n[other]\r\nkeep=42\r\n";
    const Layout layouts[] = {
        {"blanks, empty lines, comments, a header's tail",
         "; mine\n\n[other]\n  keep = 42  \n\n;note = x\n[tail] ; after the name\nx=y\n[hotkey]\nmodifiers = "
         "6\nKEY=55\n"},
        {"no section hotkey yet, no line end at the end", "[other]\nkeep=42"},
        {"names in other case", "[HotKey]\nModifiers=6\n\n[other]\nkeep=42\n"},
        {"UTF-16", utf16(L"[other]\r\nkeep = 42\r\n[hotkey]\r\nmodifiers=6\r\nkey=55\r\n", false)},
        {"UTF-8 byte order mark, hotkey first",
         "\xEF\xBB\xBF[hotkey]\r\nmodifiers=6\r\nkey=55\r\n[other]\r\nkeep=42\r\n"},
        {"UTF-16 LE, hotkey first", utf16(hotkeyFirst, false)},
        {"UTF-16 BE, hotkey first", utf16(hotkeyFirst, true)},
        {"byte order mark, an empty line, hotkey",
         "\xEF\xBB\xBF\r\n[hotkey]\r\nmodifiers=6\r\nkey=55\r\n[other]\r\nkeep=42\r\n"},
        {"a [ line without ] in hotkey", "[hotkey]\nmodifiers=6\n[note: was F8\nkey=55\n[other]\nkeep=42\n",
         L"[note: was F8"},
        {"Ctrl+Z at the end", "[hotkey]\r\nmodifiers=6\r\nkey=55\r\n[other]\r\nkeep=42\r\n\x1A"},
        {"CR line ends", "[hotkey]\rmodifiers=6\rkey=55\r[other]\rkeep=42\r"},
        {"NUL inside a value and a name", "[other]\nkeep=42\nnote=before\0after\nna\0me=x\n[hotkey]\nkey=55\n"s},
        {"UTF-16 LE without byte order mark", utf16(L"[other]\r\nkeep=42\r\n", false).substr(2), nullptr, false},
        {"ANSI text beyond ASCII", "; Caf\xE9 \x80 \xB1\xBD\n[other]\nkeep=42\nname=\xC4\xD6\xDC \x93q\x94 \xFF\n"},
        {"[] as the first line", "[]\nfirst=1\n[other]\nkeep=42\n"},
        {"only a UTF-8 byte order mark", "\xEF\xBB\xBF", nullptr, false},
        {"only a UTF-16 byte order mark", "\xFF\xFE", nullptr, false},
        {"entries without a name", "=a\n=b\n[other]\nkeep=42\n"},
        {"a repeated section", "[other]\nkeep=42\n[hotkey]\nkey=55\n[other]\nmore=2\n;last\n"},
        {"[] with nothing under it, last", "[other]\nkeep=42\n[]\n"},
        {"[] with nothing under it before a section", "[other]\nkeep=42\n[]\n[p]\ny=2\n"},
        {"[   ] with only empty lines under it", "[other]\nkeep=42\n[   ]\n\n  \n[hotkey]\nkey=55\n"},
        {"the user's key and modifiers after the shortcut",
         "[hotkey]\nmodifiers=6\nKEY=55\nkey=56\nmodifiers=7\n[other]\nkeep=42\n", L"key=56"},
        {"key in a later [hotkey] only", "[hotkey]\nmodifiers=6\n[other]\nkeep=42\n[hotkey]\nkey=55\n"},
    };
    scratch::Folder folder;
    scratch::Window owner;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.what);
        const auto config = folder.path / L"config.ini";
        std::ofstream(config, std::ios::binary) << layout.text;
        Hotkey h;
        EXPECT_EQ(scratch::failureOf([&] { settings::saveHotkey(owner.handle, config, h, CtrlAltShift, letters[0]); }),
                  "(no failure)");
        EXPECT_TRUE(!scratch::available(CtrlAltShift, letters[0])) << "the new shortcut is not registered";
        UnregisterHotKey(owner.handle, h.id);
        EXPECT_EQ(GetPrivateProfileIntW(L"hotkey", L"key", 0, config.c_str()), letters[0]);
        if (layout.readable) {
            EXPECT_EQ(GetPrivateProfileIntW(L"other", L"keep", 0, config.c_str()), 42u);
        }
        if (layout.hotkeyLine) {
            EXPECT_THAT(sectionLines(config, L"hotkey"), testing::Contains(layout.hotkeyLine));
        }
        EXPECT_EQ(folder.entries(), 1u);
    }
}

} // namespace
