// A save tries at most 32 names for its copy: it gives up when all of them exist, and uses the 32nd when only that
// one is free. Its own program: the copy's sequence number starts at 1 here, so the names can be laid out beforehand.
#include "settings/settings.h"

#include "unit/settings/scratch.h"

#include <gtest/gtest.h>

// The slot of this program's import table through which every call of GetTickCount64 goes, the save's included.
extern "C" ULONGLONG(WINAPI* __imp_GetTickCount64)();

namespace {

constexpr std::uint32_t CtrlAltShift = MOD_CONTROL | MOD_ALT | MOD_SHIFT;

// The copy's name carries the tick count of each attempt. While this lives the count stands still, so the names the
// attempts try are known beforehand however slowly they run on a busy machine; it counts the readings.
class StoppedClock {
public:
    explicit StoppedClock(ULONGLONG at) : saved(__imp_GetTickCount64)
    {
        stoppedAt = at;
        readings = 0;
        point(&stopped);
    }
    StoppedClock(const StoppedClock&) = delete;
    StoppedClock& operator=(const StoppedClock&) = delete;
    ~StoppedClock() { point(saved); }
    static int readingsSoFar() { return readings; }

private:
    static ULONGLONG WINAPI stopped()
    {
        ++readings;
        return stoppedAt;
    }
    static void point(ULONGLONG(WINAPI* clock)())
    {
        DWORD previous = 0;
        VirtualProtect(&__imp_GetTickCount64, sizeof clock, PAGE_READWRITE, &previous);
        __imp_GetTickCount64 = clock;
        VirtualProtect(&__imp_GetTickCount64, sizeof clock, previous, &previous);
    }
    static inline ULONGLONG stoppedAt = 0;
    static inline int readings = 0;
    ULONGLONG(WINAPI* saved)();
};

// Lays out the names with sequence numbers 1 to `taken` for the tick count `tick`; returns the folder's entries.
size_t takeCopyNames(const scratch::Folder& folder, const std::filesystem::path& config, ULONGLONG tick, int taken)
{
    const std::wstring stem =
        config.wstring() + L".settings-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(tick) + L"-";
    for (int sequence = 1; sequence <= taken; ++sequence)
        std::ofstream(std::filesystem::path(stem + std::to_wstring(sequence) + L".tmp")) << "taken";
    return folder.entries();
}

TEST(ConfigCopy, ThirtyTwoCollisionsFailWithoutCreatingAnything)
{
    scratch::Folder folder;
    scratch::Window owner;
    const auto config = folder.write(L"config.ini", "[hotkey]\nmodifiers=6\nkey=55\n");
    const ULONGLONG tick = GetTickCount64();
    const size_t entries = takeCopyNames(folder, config, tick, 32);

    settings::Hotkey h{CtrlAltShift, VK_F11, 1, false};
    std::string failure = "(no failure)";
    int readings = 0;
    {
        const StoppedClock clock(tick);
        try {
            settings::saveHotkey(owner.handle, config, h, CtrlAltShift, VK_F12);
        } catch (const std::runtime_error& error) {
            failure = error.what();
        }
        readings = StoppedClock::readingsSoFar();
    }
    if (h.registered)
        UnregisterHotKey(owner.handle, h.id);
    EXPECT_EQ(failure, "Cannot prepare config.ini. Previous shortcut kept. Check file permissions.");
    EXPECT_EQ(readings, 32) << "names tried on the stopped clock";
    EXPECT_EQ(folder.entries(), entries);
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
    const ULONGLONG tick = GetTickCount64();
    const size_t entries = takeCopyNames(folder, config, tick, 31);

    settings::Hotkey h;
    std::string failure;
    int readings = 0;
    {
        const StoppedClock clock(tick);
        failure = scratch::failureOf([&] { settings::saveHotkey(owner.handle, config, h, CtrlAltShift, VK_F12); });
        readings = StoppedClock::readingsSoFar();
    }
    if (h.registered)
        UnregisterHotKey(owner.handle, h.id);
    EXPECT_EQ(failure, "(no failure)");
    EXPECT_EQ(readings, 32) << "names tried on the stopped clock";
    EXPECT_TRUE(h.registered);
    EXPECT_EQ(GetPrivateProfileIntW(L"hotkey", L"key", 0, config.c_str()), UINT(VK_F12));
    EXPECT_EQ(folder.entries(), entries) << "the copy was not moved onto config.ini";
}

} // namespace
