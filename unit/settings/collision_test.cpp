// When every name a save could pick for its copy exists, the save gives up without touching anything.
// Its own program: the copy's sequence number starts at 1 here, so the 32 names can be laid out beforehand.
#include "settings/settings.h"

#include "unit/settings/scratch.h"

#include <gtest/gtest.h>

namespace {

TEST(ConfigCopy, ThirtyTwoCollisionsFailWithoutCreatingAnything)
{
    scratch::Folder folder;
    scratch::Window owner;
    const auto config = folder.write(L"config.ini", "[hotkey]\nmodifiers=6\nkey=55\n");
    // The names carry the tick count of each attempt: lay them out for a stretch of moments a little ahead,
    // then save as that stretch begins.
    constexpr ULONGLONG Lead = 2000, Stretch = 20;
    const ULONGLONG start = GetTickCount64() + Lead;
    const std::wstring stem = config.wstring() + L".settings-" + std::to_wstring(GetCurrentProcessId()) + L"-";
    for (ULONGLONG tick = start; tick <= start + Stretch; ++tick)
        for (int sequence = 1; sequence <= 32; ++sequence)
            std::ofstream(std::filesystem::path(stem + std::to_wstring(tick) + L"-" + std::to_wstring(sequence) +
                                                L".tmp"))
                << "taken";
    const size_t entries = folder.entries();
    ASSERT_LT(GetTickCount64(), start) << "laying out the names took longer than " << Lead << " ms";
    while (GetTickCount64() < start)
        Sleep(1);

    settings::Hotkey h{MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F11, 1, false};
    std::string failure = "(no failure)";
    try {
        settings::saveHotkey(owner.handle, config, h, MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F12);
    } catch (const std::runtime_error &error) {
        failure = error.what();
    }
    EXPECT_EQ(failure, "Cannot prepare config.ini. Previous shortcut kept. Check file permissions.");
    EXPECT_EQ(folder.entries(), entries);
    EXPECT_FALSE(h.registered);
    EXPECT_EQ(h.id, 1);
    EXPECT_TRUE(scratch::available(MOD_CONTROL | MOD_ALT | MOD_SHIFT, VK_F12)) << "the new registration was kept";
}

} // namespace
