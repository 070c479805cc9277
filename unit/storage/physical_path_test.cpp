#include "scratch.h"

#include <gtest/gtest.h>

namespace {

std::string failureOf(const fs::path& target, bool isFile)
{
    try {
        storage::physicalPath(target, isFile);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no failure";
}

TEST(PhysicalPath, RefusesWhatIsNoFinishedFile)
{
    const ScratchFolder scratch;
    const fs::path empty = scratch.path() / L"empty.mp4", written = scratch.path() / L"written.mp4";
    writeBytes(empty, "");
    writeBytes(written, "still being written");
    fs::create_directory(scratch.path() / L"folder.mp4");
    const HeldFile writer(written, GENERIC_WRITE, FILE_SHARE_READ);
    ASSERT_TRUE(writer.open());

    const struct {
        fs::path target;
        const char* failure;
    } cases[] = {
        {scratch.path() / L"missing.mp4", "Cannot open completed clip/data folder"},
        {scratch.path() / L"folder.mp4", "Cannot open completed clip/data folder"},
        {written, "Cannot open completed clip/data folder"},
        {empty, "Completed clip is empty or not a file"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf(c.target, true), c.failure) << c.target.string();
}

TEST(PhysicalPath, NamesTheFileInShellFormKeepingItsCharacters)
{
    const ScratchFolder scratch;
    const fs::path clip = scratch.path() / L"fixture-\u00e9.mp4";
    writeBytes(clip, "finished clip");
    const std::wstring physical = storage::physicalPath(clip, true).wstring();
    EXPECT_FALSE(physical.starts_with(LR"(\\?\)")) << fs::path(physical).string();
    EXPECT_TRUE(physical.ends_with(L"\\fixture-\u00e9.mp4"));
    EXPECT_TRUE(fs::equivalent(physical, clip));
}

TEST(PhysicalPath, ResolvesAFolderWhenAskedForOne)
{
    const ScratchFolder scratch;
    const fs::path physical = storage::physicalPath(scratch.path(), false);
    EXPECT_TRUE(fs::equivalent(physical, scratch.path()));
    EXPECT_EQ(failureOf(scratch.path(), true), "Cannot open completed clip/data folder");
}

// "links" is made by the build: links/linked is a directory link to links/real, and
// links/recordings/clip-00000000-0000-0000-0000-000000000000.mp4 a directory link to links/elsewhere.
// The tests run in parallel, so each writes into a folder of its own.
class Links : public testing::Test {
protected:
    void SetUp() override
    {
        if (!(GetFileAttributesW(linked().c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) ||
            GetFileAttributesW(linked().c_str()) == INVALID_FILE_ATTRIBUTES)
            GTEST_SKIP() << "the build could not make directory links here (needs link rights on Windows)";
    }
    static fs::path real() { return fs::current_path() / L"links" / L"real"; }
    static fs::path linked() { return fs::current_path() / L"links" / L"linked"; }
    static fs::path recordings() { return fs::current_path() / L"links" / L"recordings"; }
    static std::string linkedClip() { return "clip-00000000-0000-0000-0000-000000000000.mp4"; }
};

TEST_F(Links, PhysicalPathFollowsALinkToTheRealLocation)
{
    const fs::path clip = real() / L"through-link.mp4";
    writeBytes(clip, "finished clip");
    EXPECT_EQ(storage::physicalPath(linked() / L"through-link.mp4", true), storage::physicalPath(clip, true));
    fs::remove(clip);
}

TEST_F(Links, RetentionRefusesALinkedFolder)
{
    const fs::path clip = storage::newRecording(linked());
    try {
        storage::retain(linked(), clip);
        ADD_FAILURE() << "retention ran in a linked folder";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Refusing retention in a linked folder");
    }
    EXPECT_FALSE(fs::exists(real() / L"completed.txt"));
}

TEST_F(Links, ListedLinkIsDroppedAndNeverDeleted)
{
    // With the link dropped only five clips remain listed, so nothing is deleted either.
    std::string ledger = linkedClip() + "\r\n", expected;
    std::vector<fs::path> made;
    for (int n = 0; n < 5; ++n) {
        made.push_back(storage::newRecording(recordings()));
        writeBytes(made.back(), "finished clip");
        expected += made.back().filename().string() + "\r\n";
    }
    ledger += expected.substr(0, expected.size() - 49);
    writeBytes(recordings() / L"completed.txt", ledger);
    storage::retain(recordings(), made.back());

    EXPECT_TRUE(GetFileAttributesW((recordings() / linkedClip()).c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(readBytes(recordings() / L"completed.txt"), expected);
    for (const fs::path& clip : made) {
        EXPECT_TRUE(fs::exists(clip));
        fs::remove(clip);
    }
    fs::remove(recordings() / L"completed.txt");
}

} // namespace
