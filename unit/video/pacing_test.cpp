#include "video/pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

namespace {

using namespace std::chrono_literals;

// The grid tests pace on the stand-in's clock; only this program runs the recorder's own. Each wake is checked
// against its target, never against an upper bound that a loaded machine could miss.
TEST(VideoPlatformPacing, NeverWakesBeforeItsTarget)
{
    struct Target {
        std::chrono::microseconds fromNow;
        int tries;
    };
    // One sleep of the wait rounded down to whole milliseconds leaves out its part under a millisecond, spread here
    // from 0.1 to 0.9 ms. Under 1 ms that is the whole wait, so such a sleep wakes early in every try at any load;
    // past 1 ms Wine's overshoot of the sleep covers the part left out in some tries, the more often the smaller
    // that part, hence parts up to 0.9 ms and many tries. Each target reports its count of early wakes.
    const Target targets[] = {
        {-1s, 3},     {0us, 3},     {100us, 20},  {300us, 20},  {500us, 20}, {700us, 20}, {900us, 20},
        {1500us, 20}, {1900us, 20}, {2900us, 10}, {4900us, 10}, {20ms, 5},   {50ms, 3},
    };
    for (const Target& target : targets) {
        int early = 0;
        std::chrono::nanoseconds earliest{0};
        for (int i = 0; i < target.tries; ++i) {
            const auto wake = video::pacing::now() + target.fromNow;
            video::pacing::sleepUntil(wake);
            const std::chrono::nanoseconds before = wake - video::pacing::now();
            if (before > before.zero()) {
                ++early;
                earliest = std::max(earliest, before);
            }
        }
        EXPECT_EQ(early, 0) << "target " << target.fromNow.count() << " us from now: woke before it in " << early
                            << " of " << target.tries << " tries, the earliest " << earliest.count() << " ns before";
    }
}

} // namespace
