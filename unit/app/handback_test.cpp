// The worker's outcome is taken only from its own message: any program can post one with any parameter.
#include <gtest/gtest.h>

#include <string>

#include "app/handback.h"

namespace {

using Handback = cycle::Handback<std::string>;

LPARAM named(const std::string* record)
{
    return reinterpret_cast<LPARAM>(record);
}

void unposted(LPARAM)
{
}

TEST(Handback, StrayClaimsLeaveTheRecordToItsWorker)
{
    Handback handback;
    std::string* record = handback.open();
    // The right pointer too, as long as the worker has not sealed it: a guess must not race the worker's writes.
    for (const LPARAM stray : {LPARAM{0}, LPARAM{0x30}, named(record) + 1, named(record)})
        EXPECT_EQ(handback.take(stray), nullptr) << stray;
    *record = "clip";
    handback.handBack(unposted);
    for (const LPARAM stray : {LPARAM{0}, named(record) + 1})
        EXPECT_EQ(handback.take(stray), nullptr) << stray;
    const auto taken = handback.take(named(record));
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken.get(), record);
    EXPECT_EQ(*taken, "clip");
}

TEST(Handback, ARecordIsTakenOnce)
{
    Handback handback;
    std::string* first = handback.open();
    handback.handBack(unposted);
    ASSERT_NE(handback.take(named(first)), nullptr);
    EXPECT_EQ(handback.take(named(first)), nullptr);
    // The next worker's record, which the heap may place where the first one was, waits for its own seal.
    std::string* second = handback.open();
    EXPECT_EQ(handback.take(named(first)), nullptr);
    EXPECT_EQ(handback.take(named(second)), nullptr);
    handback.handBack(unposted);
    EXPECT_NE(handback.take(named(second)), nullptr);
}

// The UI thread may handle the worker's post before the worker's call returns: it must find the record sealed.
TEST(Handback, APostHandledAtOnceTakesTheRecord)
{
    Handback handback;
    std::string* record = handback.open();
    *record = "clip";
    std::unique_ptr<std::string> taken;
    handback.handBack([&](LPARAM posted) {
        EXPECT_EQ(posted, named(record));
        taken = handback.take(posted);
    });
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, "clip");
}

} // namespace
