// The per-user Run value: its three states, the refusal to touch a foreign value, and the command limit.
#include "settings/settings.h"

#include "unit/settings/scratch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using settings::Startup;

const std::wstring Exe = L"C:\\Tools\\Brimlet.exe";
const std::wstring Command = L"\"C:\\Tools\\Brimlet.exe\"";

struct Raw {
    DWORD type = 0;
    std::vector<BYTE> data;
    bool operator==(const Raw&) const = default;
};

Raw rawValue(HKEY key)
{
    Raw raw;
    DWORD size = 0;
    RegQueryValueExW(key, settings::RunValue, nullptr, &raw.type, nullptr, &size);
    raw.data.resize(size);
    RegQueryValueExW(key, settings::RunValue, nullptr, &raw.type, raw.data.data(), &size);
    return raw;
}

void plant(HKEY key, DWORD type, const std::wstring& text, size_t bytes)
{
    ASSERT_EQ(RegSetValueExW(key, settings::RunValue, 0, type, reinterpret_cast<const BYTE*>(text.data()),
                             static_cast<DWORD>(bytes)),
              ERROR_SUCCESS);
}

bool underWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

struct Malformed {
    const char* what;
    DWORD type;
    std::wstring text;
    size_t bytes;
};

TEST(Startup, EveryMalformedValueIsForeignAndStaysUntouched)
{
    const size_t whole = (Command.size() + 1) * sizeof(wchar_t);
    const std::wstring huge = Command + std::wstring(40000, L'\0');
    const Malformed cases[] = {
        {"one letter in another case", REG_SZ, L"\"C:\\tools\\Brimlet.exe\"", whole},
        {"without quotes", REG_SZ, Exe, (Exe.size() + 1) * sizeof(wchar_t)},
        {"expandable string", REG_EXPAND_SZ, Command, whole},
        {"binary", REG_BINARY, Command, whole},
        {"multi-string", REG_MULTI_SZ, Command + L'\0', whole + sizeof(wchar_t)},
        {"extra NUL before the end", REG_SZ, Command + L'\0', whole + sizeof(wchar_t)},
        {"empty", REG_SZ, L"", 0},
        {"odd byte count", REG_SZ, Command, whole - 1},
        {"above 64 KiB", REG_SZ, huge, (huge.size() + 1) * sizeof(wchar_t)},
    };
    for (const Malformed& c : cases) {
        SCOPED_TRACE(c.what);
        scratch::Key key;
        plant(key.handle, c.type, c.text, c.bytes);
        const Raw before = rawValue(key.handle);
        EXPECT_EQ(settings::readStartup(key.handle, Exe), Startup::Other);
        EXPECT_EQ(scratch::failureOf([&] { settings::writeStartup(key.handle, Exe, true); }),
                  "Another startup entry uses this name. It was not overwritten.");
        EXPECT_EQ(scratch::failureOf([&] { settings::writeStartup(key.handle, Exe, false); }), "(no failure)");
        EXPECT_EQ(rawValue(key.handle), before);
    }
}

TEST(Startup, UnterminatedCommandIsForeignOnWindows)
{
    scratch::Key key;
    plant(key.handle, REG_SZ, Command, Command.size() * sizeof(wchar_t));
    // Wine reports such a value two bytes longer and reads it back terminated, so there it looks well formed.
    EXPECT_EQ(settings::readStartup(key.handle, Exe), underWine() ? Startup::Owned : Startup::Other);
}

TEST(Startup, OnOffCycleOnAFreshKey)
{
    scratch::Key key;
    EXPECT_EQ(settings::readStartup(key.handle, Exe), Startup::Missing);
    settings::writeStartup(key.handle, Exe, false);
    EXPECT_EQ(settings::readStartup(key.handle, Exe), Startup::Missing);
    settings::writeStartup(key.handle, Exe, true);
    EXPECT_EQ(rawValue(key.handle).type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(rawValue(key.handle).data.size(), (Command.size() + 1) * sizeof(wchar_t));
    EXPECT_EQ(settings::readStartup(key.handle, Exe), Startup::Owned);
    EXPECT_EQ(settings::readStartup(key.handle, L"C:\\Tools\\Other.exe"), Startup::Other);
    settings::writeStartup(key.handle, Exe, false);
    EXPECT_EQ(settings::readStartup(key.handle, Exe), Startup::Missing);
}

TEST(Startup, CommandOf260UnitsIsWrittenAnd261Refused)
{
    scratch::Key key;
    const std::wstring longest = L"C:\\" + std::wstring(255, L'x'); // 258 units, 260 with the quotes
    settings::writeStartup(key.handle, longest, true);
    EXPECT_EQ(settings::readStartup(key.handle, longest), Startup::Owned);
    settings::writeStartup(key.handle, longest, false);

    EXPECT_EQ(scratch::failureOf([&] { settings::writeStartup(key.handle, longest + L'x', true); }),
              "The executable path exceeds the Windows Run command limit. Move it to a shorter path first.");
    EXPECT_EQ(settings::readStartup(key.handle, longest + L'x'), Startup::Missing);
}

TEST(Startup, AccessFailuresAreReported)
{
    scratch::Key key;
    HKEY writeOnly = nullptr, readOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.name.c_str(), 0, KEY_SET_VALUE, &writeOnly), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, key.name.c_str(), 0, KEY_QUERY_VALUE, &readOnly), ERROR_SUCCESS);
    EXPECT_EQ(scratch::failureOf([&] { settings::readStartup(writeOnly, Exe); }), "Cannot read Windows startup value.");
    EXPECT_EQ(scratch::failureOf([&] { settings::writeStartup(readOnly, Exe, true); }),
              "Windows refused the startup change.");
    EXPECT_EQ(settings::readStartup(key.handle, Exe), Startup::Missing);
    RegCloseKey(writeOnly);
    RegCloseKey(readOnly);
}

} // namespace
