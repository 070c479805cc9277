#include "scratch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Names = std::vector<std::string>;

std::string ledgerText(const Names& names)
{
    std::string text;
    for (const std::string& name : names)
        text += name + "\r\n";
    return text;
}

class Retention : public testing::Test {
protected:
    fs::path folder() const { return scratch_.path(); }
    fs::path ledger() const { return folder() / L"completed.txt"; }

    // A finished clip as the recorder leaves it: non-empty, under a fresh owned name.
    std::string publish()
    {
        const fs::path clip = storage::newRecording(folder());
        writeBytes(clip, "finished clip");
        return clip.filename().string();
    }
    void retain(const std::string& name) { storage::retain(folder(), folder() / name); }
    // The text of the failure retaining the clip gives, or "no failure".
    std::string failureOf(const std::string& name)
    {
        try {
            retain(name);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "no failure";
    }
    Names publishAndRetainFive()
    {
        Names published;
        for (int n = 0; n < 5; ++n) {
            published.push_back(publish());
            retain(published.back());
        }
        return published;
    }
    bool exists(const std::string& name) const { return fs::exists(folder() / name); }

private:
    ScratchFolder scratch_;
};

TEST_F(Retention, KeepsTheFiveNewestListedClipsOldestFirst)
{
    Names published;
    for (int n = 1; n <= 8; ++n) {
        published.push_back(publish());
        retain(published.back());
        const Names newest(published.end() - std::min<std::ptrdiff_t>(n, 5), published.end());
        EXPECT_EQ(readBytes(ledger()), ledgerText(newest)) << "after retention " << n;
    }
    for (std::size_t i = 0; i < published.size(); ++i)
        EXPECT_EQ(exists(published[i]), i >= 3) << i;
}

std::string replaceAll(std::string text, const std::string& token, const std::string& by)
{
    for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at + by.size()))
        text.replace(at, token.size(), by);
    return text;
}

TEST(LedgerReading, AcceptsMoreThanTheWriterProducesButNeverActsOnIt)
{
    // {A} and {B} name existing clips and {C} the clip being retained; {U} is {A} in upper case and
    // {H} is {A} with its first 'a' replaced by the byte 0xE1, whose low seven bits spell 'a'.
    const std::string a = "clip-aaaaaaaa-0000-0000-0000-00000000000a.mp4";
    const std::string b = "clip-bbbbbbbb-0000-0000-0000-00000000000b.mp4";
    const std::string c = "clip-cccccccc-0000-0000-0000-00000000000c.mp4";
    const std::string upper = "clip-AAAAAAAA-0000-0000-0000-00000000000A.mp4";
    const std::string highByte = "clip-\xE1" + a.substr(6);
    const struct {
        const char* ledger;
        const char* kept;
    } cases[] = {
        {"{A}\n{B}\n", "{A}{B}{C}"},                   // bare LF
        {"{A}\r\n{B}", "{A}{B}{C}"},                   // no line end after the last line
        {"{A}\r\n{A}\r\n{B}\r\n{A}\r\n", "{A}{B}{C}"}, // duplicates keep their first place
        {"{C}\r\n{A}\r\n", "{C}{A}"},                  // the retained clip stays where it was listed
        {" {A}\r\n{B} \r\n\r\n", "{C}"},               // blanks around names, an empty line
        {"{A}\r\r\n", "{C}"},                          // a stray CR inside the line
        {"{B}\r\n{A}\r", "{B}{C}"},                    // a CR that ends the file without a line end
        {"\x1A{A}\r\n{B}\r\n", "{B}{C}"},              // Ctrl+Z is an ordinary byte, not the end of the file
        {"sub\\{A}\r\n./{B}\r\n..\\{A}\r\n", "{C}"},   // paths instead of bare names
        {"{U}\r\n", "{C}"},                            // upper-case digits
        {"{H}\r\n", "{C}"},                            // a byte above 0x7F
        {"clip-dddddddd-0000-0000-0000-00000000000d.mp4\r\n{B}\r\n", "{B}{C}"}, // listed, but no file
    };
    const auto expand = [&](std::string text, const std::string& lineEnd) {
        text = replaceAll(text, "{U}", upper + lineEnd);
        text = replaceAll(text, "{H}", highByte + lineEnd);
        text = replaceAll(text, "{A}", a + lineEnd);
        text = replaceAll(text, "{B}", b + lineEnd);
        return replaceAll(text, "{C}", c + lineEnd);
    };
    for (const auto& item : cases) {
        const ScratchFolder scratch;
        const fs::path f = scratch.path();
        for (const std::string& name : {a, b, c})
            writeBytes(f / name, "finished clip");
        writeBytes(f / L"completed.txt", expand(item.ledger, ""));

        storage::retain(f, f / c);
        EXPECT_EQ(readBytes(f / L"completed.txt"), expand(item.kept, "\r\n")) << "ledger: " << item.ledger;
        EXPECT_TRUE(fs::exists(f / a) && fs::exists(f / b)) << "nothing may be deleted: " << item.ledger;
    }
}

TEST_F(Retention, RefusesACompletionThatIsNotAnOwnedNameInTheFolder)
{
    const std::string listed = publish();
    retain(listed);
    const std::string before = readBytes(ledger());
    const std::string owned = storage::newRecording({}).string();
    const fs::path refused[] = {
        folder() / L"unrelated.mp4",
        folder() / L"sub" / owned,
        folder().parent_path() / owned,
        folder() / (owned + ".partial.mp4"),
    };
    for (const fs::path& completed : refused) {
        try {
            storage::retain(folder(), completed);
            ADD_FAILURE() << "accepted " << completed.string();
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Invalid completed recording name");
        }
    }
    EXPECT_EQ(readBytes(ledger()), before);
    EXPECT_FALSE(fs::exists(folder() / L"completed.txt.new"));
}

TEST_F(Retention, ClipInUseStaysListedUntilItCanBeDeleted)
{
    Names published = publishAndRetainFive();
    HeldFile player(folder() / published.front(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(player.open());

    for (int blocked = 0; blocked < 2; ++blocked) {
        published.push_back(publish());
        EXPECT_EQ(failureOf(published.back()), "Could not remove an old owned clip (file may be in use)");
        EXPECT_EQ(readBytes(ledger()), ledgerText(published)) << "the ledger must keep every existing clip";
    }

    player.close();
    published.push_back(publish());
    retain(published.back());
    EXPECT_EQ(readBytes(ledger()), ledgerText(Names(published.end() - 5, published.end())));
    for (std::size_t i = 0; i < published.size(); ++i)
        EXPECT_EQ(exists(published[i]), i + 5 >= published.size()) << i;
}

TEST_F(Retention, ListedFolderIsDroppedAndNeverDeleted)
{
    const std::string folderNamedLikeAClip = storage::newRecording({}).string();
    fs::create_directory(folder() / folderNamedLikeAClip);
    Names published;
    for (int n = 0; n < 5; ++n)
        published.push_back(publish());
    writeBytes(ledger(), ledgerText({folderNamedLikeAClip}) + ledgerText(published));
    published.push_back(publish());
    retain(published.back());

    EXPECT_TRUE(fs::is_directory(folder() / folderNamedLikeAClip));
    EXPECT_EQ(readBytes(ledger()), ledgerText(Names(published.begin() + 1, published.end())));
}

// A failed rewrite must leave the ledger as it was and delete nothing, so no existing clip drops out of it.
TEST_F(Retention, LedgerThatCannotBeWrittenKeepsTheOldListAndDeletesNothing)
{
    Names published = publishAndRetainFive();
    const std::string before = readBytes(ledger());
    fs::create_directory(folder() / L"completed.txt.new");
    published.push_back(publish());
    EXPECT_EQ(failureOf(published.back()),
              "Cannot write recording ownership ledger; check free space and folder permissions");
    EXPECT_EQ(readBytes(ledger()), before);
    for (const std::string& name : published)
        EXPECT_TRUE(exists(name)) << name;
}

TEST_F(Retention, LedgerThatCannotBeReplacedNamesTheWindowsError)
{
    fs::create_directory(ledger());
    const std::string clip = publish();
    const std::string text = failureOf(clip), opening = "Cannot replace recording ownership ledger (Windows error ";
    ASSERT_TRUE(text.starts_with(opening) && text.ends_with(")")) << text;
    const std::string code = text.substr(opening.size(), text.size() - opening.size() - 1);
    EXPECT_TRUE(!code.empty() && code.find_first_not_of("0123456789") == std::string::npos) << text;
    EXPECT_TRUE(fs::is_directory(ledger()));
    EXPECT_EQ(readBytes(folder() / L"completed.txt.new"), ledgerText({clip}));
}

TEST_F(Retention, LeftoverTemporaryLedgerIsOverwritten)
{
    writeBytes(folder() / L"completed.txt.new", "stale half-written ledger\r\n");
    const std::string clip = publish();
    retain(clip);
    EXPECT_EQ(readBytes(ledger()), ledgerText({clip}));
    EXPECT_FALSE(fs::exists(folder() / L"completed.txt.new"));
}

TEST_F(Retention, UnlistedOwnedLookingAndForeignFilesSurvive)
{
    const std::string unlisted = publish();
    writeBytes(folder() / (unlisted + ".partial.mp4"), "in progress");
    writeBytes(folder() / L"holiday.mp4", "someone else's");
    for (int n = 0; n < 7; ++n)
        retain(publish());
    EXPECT_TRUE(exists(unlisted) && exists(unlisted + ".partial.mp4") && exists("holiday.mp4"));
}

} // namespace
