// Exception texts for the user: ASCII as it is, a UTF-8 path as its characters, any other byte still shown.
#include "settings/wide.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

namespace {

TEST(Wide, AsciiPassesUnchanged)
{
    EXPECT_EQ(wide(std::runtime_error("Cannot open Settings.")), L"Cannot open Settings.");
    EXPECT_EQ(wide(std::runtime_error("")), L"");
}

TEST(Wide, FileSystemErrorShowsItsPath)
{
    const std::filesystem::path missing = L"C:\\no such folder\\\u5DE5\u5177\\config.ini";
    std::wstring shown;
    try {
        shown = std::to_wstring(std::filesystem::file_size(missing));
    } catch (const std::filesystem::filesystem_error& error) {
        shown = wide(error);
    }
    EXPECT_NE(shown.find(L"\u5DE5\u5177"), std::wstring::npos) << "shown: " << testing::PrintToString(shown);
}

TEST(Wide, BytesThatAreNotUtf8AreStillShown)
{
    const std::wstring shown = wide(std::runtime_error("caf\xE9 \xFF end"));
    EXPECT_EQ(shown.substr(0, 3), L"caf");
    EXPECT_EQ(shown.size(), std::string("caf\xE9 \xFF end").size()) << "one character per byte in the code page";
    EXPECT_EQ(shown.substr(shown.size() - 4), L" end");
}

} // namespace
