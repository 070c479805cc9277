// A save tries at most 32 names for its copy: it gives up when all of them exist, and uses the 32nd when only that
// one is free. Its own program: the copy's sequence number starts at 1 here, so the names can be laid out beforehand.
#include "settings/settings.h"

#include "unit/settings/scratch.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint32_t CtrlAltShift = MOD_CONTROL | MOD_ALT | MOD_SHIFT;

struct Layout {
    size_t entries; // files in the folder once the names are laid out
    ULONGLONG last; // the last moment for which they are laid out
};

// The names carry the tick count of each attempt: lays out the names with sequence numbers 1 to `taken` for a
// stretch of moments a little ahead, then waits until that stretch begins.
Layout takeCopyNames(const scratch::Folder& folder, const std::filesystem::path& config, int taken)
{
    constexpr ULONGLONG Lead = 6000, Stretch = 60;
    const ULONGLONG start = GetTickCount64() + Lead;
    const std::wstring stem = config.wstring() + L".settings-" + std::to_wstring(GetCurrentProcessId()) + L"-";
    for (ULONGLONG tick = start; tick <= start + Stretch; ++tick)
        for (int sequence = 1; sequence <= taken; ++sequence)
            std::ofstream(
                std::filesystem::path(stem + std::to_wstring(tick) + L"-" + std::to_wstring(sequence) + L".tmp"))
                << "taken";
    const Layout layout{folder.entries(), start + Stretch};
    if (GetTickCount64() >= start)
        ADD_FAILURE() << "laying out the names took longer than " << Lead << " ms";
    while (GetTickCount64() < start)
        Sleep(1);
    return layout;
}

// A run of attempts that outlasted the laid-out moments proves nothing either way.
bool outlasted(const Layout& layout)
{
    return GetTickCount64() > layout.last;
}

TEST(ConfigCopy, ThirtyTwoCollisionsFailWithoutCreatingAnything)
{
    scratch::Folder folder;
    scratch::Window owner;
    const auto config = folder.write(L"config.ini", "[hotkey]\nmodifiers=6\nkey=55\n");
    const Layout layout = takeCopyNames(folder, config, 32);

    settings::Hotkey h{CtrlAltShift, VK_F11, 1, false};
    std::string failure = "(no failure)";
    try {
        settings::saveHotkey(owner.handle, config, h, CtrlAltShift, VK_F12);
    } catch (const std::runtime_error& error) {
        failure = error.what();
    }
    if (h.registered)
        UnregisterHotKey(owner.handle, h.id);
    if (outlasted(layout))
        GTEST_SKIP() << "the attempts outlasted the laid-out names";
    EXPECT_EQ(failure, "Cannot prepare config.ini. Previous shortcut kept. Check file permissions.");
    EXPECT_EQ(folder.entries(), layout.entries);
    EXPECT_FALSE(h.registered);
    EXPECT_EQ(h.id, 1);
    EXPECT_TRUE(scratch::available(CtrlAltShift, VK_F12)) << "the new registration was kept";
}

TEST(ConfigCopy, ThirtyOneCollisionsStillSaveThroughTheLastName)
{
    ASSERT_TRUE(scratch::available(CtrlAltShift, VK_F12));
    scratch::Folder folder;
    scratch::Window owner;
    const auto config = folder.write(L"config.ini", "[hotkey]\nmodifiers=6\nkey=55\n");
    const Layout layout = takeCopyNames(folder, config, 31);

    settings::Hotkey h;
    const std::string failure =
        scratch::failureOf([&] { settings::saveHotkey(owner.handle, config, h, CtrlAltShift, VK_F12); });
    if (h.registered)
        UnregisterHotKey(owner.handle, h.id);
    if (outlasted(layout))
        GTEST_SKIP() << "the attempts outlasted the laid-out names";
    EXPECT_EQ(failure, "(no failure)");
    EXPECT_TRUE(h.registered);
    EXPECT_EQ(GetPrivateProfileIntW(L"hotkey", L"key", 0, config.c_str()), UINT(VK_F12));
    EXPECT_EQ(folder.entries(), layout.entries) << "the copy was not moved onto config.ini";
}

} // namespace
