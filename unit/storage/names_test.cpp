#include "scratch.h"

#include <gtest/gtest.h>

#include <set>

namespace {

const std::wstring sample = L"clip-0123abcd-4567-89ef-0a1b-23456789cdef.mp4";

std::wstring withUnit(std::size_t at, wchar_t unit)
{
    std::wstring name = sample;
    name[at] = unit;
    return name;
}

TEST(OwnedName, AcceptsTheClipForm)
{
    EXPECT_TRUE(clip::ownedName(sample));
}

TEST(OwnedName, RejectsEveryNearMiss)
{
    const std::wstring rejected[] = {
        sample + L".partial.mp4",                          // a recording in progress
        L"clip-0123ABCD-4567-89ef-0a1b-23456789cdef.mp4",  // upper-case digits
        L"clip-{0123abcd-4567-89ef-0a1b-23456789cde}.mp4", // braces
        sample.substr(0, 44),                              // 44 units
        sample.substr(0, 41) + L"0.mp4",                   // 46 units
        L"clip_0123abcd-4567-89ef-0a1b-23456789cdef.mp4",  // underscore for the first dash
        L"clip-0123abcd-4567-89ef-0a1b-23456789cdef.MP4",  // upper-case extension
        L"clap-0123abcd-4567-89ef-0a1b-23456789cdef.mp4",  // other prefix
        L"clip-0123abcd-4567-89ef-0a1b-23456789cdef.mkv",  // other extension
        withUnit(7, L'g'),                                 // not a hexadecimal digit
        withUnit(13, L'0'),                                // digit where a dash belongs
        withUnit(12, L'-'),                                // dash where a digit belongs
        withUnit(20, static_cast<wchar_t>(0xFFE1)),        // a widened byte 0xE1 is no 'a'
        L"",
    };
    for (const std::wstring& name : rejected)
        EXPECT_FALSE(clip::ownedName(name)) << fs::path(name).string();
}

TEST(NewRecording, NamesAreOwnedUniqueAndTouchNothing)
{
    const ScratchFolder folder;
    std::set<std::wstring> seen;
    for (int made = 0; made < 50; ++made) {
        const fs::path clip = storage::newRecording(folder.path());
        EXPECT_EQ(clip.parent_path(), folder.path());
        EXPECT_TRUE(clip::ownedName(clip.filename().wstring()));
        EXPECT_TRUE(seen.insert(clip.filename().wstring()).second);
    }
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST(NewRecording, EmptyFolderGivesTheBareName)
{
    const fs::path bare = storage::newRecording({});
    EXPECT_EQ(bare, bare.filename());
    EXPECT_EQ(bare.wstring().size(), 45u);
}

TEST(ShellPath, DropsTheLongPathPrefixWhereTheShellHasAShorterForm)
{
    const struct {
        const wchar_t* finalPath;
        const wchar_t* shell;
    } cases[] = {
        {LR"(\\?\C:\test.mp4)", LR"(C:\test.mp4)"},
        {LR"(\\?\UNC\server\share\test.mp4)", LR"(\\server\share\test.mp4)"},
        {LR"(\\?\C:)", LR"(\\?\C:)"}, // six units: unchanged
        {LR"(\\?\C:\)", LR"(C:\)"},
        {LR"(\\?\unc\server\share\test.mp4)", LR"(\\?\unc\server\share\test.mp4)"},
        {LR"(\\?\Volume{01234567-89ab-cdef-0123-456789abcdef}\a.mp4)",
         LR"(\\?\Volume{01234567-89ab-cdef-0123-456789abcdef}\a.mp4)"},
        {LR"(C:\test.mp4)", LR"(C:\test.mp4)"},
        {LR"(\\server\share\test.mp4)", LR"(\\server\share\test.mp4)"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(storage::shellPath(c.finalPath), c.shell) << fs::path(c.finalPath).string();
}

} // namespace
