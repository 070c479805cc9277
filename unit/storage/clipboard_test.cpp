#include "scratch.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <thread>

namespace {

class Clipboard : public testing::Test {
protected:
    void SetUp() override
    {
        owner_ =
            CreateWindowExW(0, L"STATIC", L"clipboard test owner", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(owner_);
    }
    void TearDown() override { DestroyWindow(owner_); }

    fs::path clip(const wchar_t* name, const char* bytes = "finished clip") const
    {
        writeBytes(scratch_.path() / name, bytes);
        return scratch_.path() / name;
    }
    bool handOff(const fs::path& file) const { return storage::clipboard(owner_, file); }

    // The drop list's first path, after checking the block's layout.
    std::wstring droppedPath() const
    {
        EXPECT_TRUE(OpenClipboard(owner_));
        EXPECT_EQ(CountClipboardFormats(), 1);
        const HANDLE memory = GetClipboardData(CF_HDROP);
        EXPECT_TRUE(memory);
        std::wstring path;
        if (const auto* drop = static_cast<const DROPFILES*>(GlobalLock(memory))) {
            EXPECT_EQ(drop->pFiles, 20u);
            EXPECT_EQ(drop->pt.x, 0);
            EXPECT_EQ(drop->pt.y, 0);
            EXPECT_FALSE(drop->fNC);
            EXPECT_TRUE(drop->fWide);
            path = reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(drop) + drop->pFiles);
            EXPECT_EQ(GlobalSize(memory), 24 + 2 * path.size());
            GlobalUnlock(memory);
        }
        CloseClipboard();
        return path;
    }

    HWND owner_ = nullptr;
    ScratchFolder scratch_;
};

TEST_F(Clipboard, RefusalsLeaveTheClipboardAlone)
{
    fs::create_directory(scratch_.path() / L"folder.mp4");
    const fs::path written = clip(L"written.mp4");
    const HeldFile writer(written, GENERIC_WRITE, FILE_SHARE_READ);
    const fs::path refused[] = {
        scratch_.path() / L"missing.mp4",
        clip(L"empty.mp4", ""),
        clip(L"fixture-\u00e9.partial.mp4"),
        clip(L"clip.partial"),
        clip(L"upper.MP4"),
        clip(L".mp4"),
        clip(L"longer.mp4x"),
        clip(L"no-extension"),
        scratch_.path() / L"folder.mp4",
        written,
    };
    const DWORD sequence = GetClipboardSequenceNumber();
    for (const fs::path& file : refused)
        EXPECT_FALSE(handOff(file)) << file.string();
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence);
}

TEST_F(Clipboard, DropNamesThePhysicalPath)
{
    const fs::path file = clip(L"fixture-\u00e9.mp4");
    ASSERT_TRUE(handOff(file));
    EXPECT_EQ(droppedPath(), storage::physicalPath(file, true).wstring());
    EXPECT_EQ(GetClipboardOwner(), owner_);
}

TEST_F(Clipboard, PartialOnlyInTheFileNameAndOnlyInThatCase)
{
    fs::create_directory(scratch_.path() / L"old.partial");
    writeBytes(scratch_.path() / L"old.partial" / L"done.mp4", "finished clip");
    EXPECT_TRUE(handOff(scratch_.path() / L"old.partial" / L"done.mp4"));
    EXPECT_TRUE(handOff(clip(L"clip.PARTIAL.mp4")));
}

TEST_F(Clipboard, RepeatedHandOffLeavesOneDrop)
{
    const fs::path file = clip(L"twice.mp4");
    ASSERT_TRUE(handOff(file));
    ASSERT_TRUE(handOff(file));
    EXPECT_EQ(droppedPath(), storage::physicalPath(file, true).wstring());
}

TEST_F(Clipboard, LaterAttemptSucceedsOnceTheWriterCloses)
{
    const fs::path file = clip(L"closing.mp4");
    HeldFile writer(file, GENERIC_WRITE, FILE_SHARE_READ);
    EXPECT_FALSE(handOff(file));
    writer.close();
    EXPECT_TRUE(handOff(file));
}

TEST_F(Clipboard, ClipboardHeldByAnotherWindowIsNotTaken)
{
    const fs::path file = clip(L"held.mp4");
    const DWORD sequence = GetClipboardSequenceNumber();
    HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr), release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        const HWND other =
            CreateWindowExW(0, L"STATIC", L"other program", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
        OpenClipboard(other);
        SetEvent(opened);
        WaitForSingleObject(release, INFINITE);
        CloseClipboard();
        DestroyWindow(other);
    });
    WaitForSingleObject(opened, INFINITE);
    EXPECT_FALSE(handOff(file));
    SetEvent(release);
    holder.join();
    CloseHandle(opened);
    CloseHandle(release);
    EXPECT_EQ(GetClipboardSequenceNumber(), sequence);
    EXPECT_TRUE(handOff(file));
}

} // namespace
