#include "video/pacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;

// The grid tests pace on the stand-in's clock; only this program runs the recorder's own. Each wake is checked
// against its target, never against an upper bound that a loaded machine could miss.
TEST(VideoPlatformPacing, NeverWakesBeforeItsTarget)
{
    // 1.5 ms: a remainder under a millisecond that a whole-millisecond sleep leaves out.
    const std::chrono::microseconds fromNow[] = {-1s, 0us, 1500us, 20ms, 50ms};
    for (const std::chrono::microseconds offset : fromNow) {
        SCOPED_TRACE("target " + std::to_string(offset.count()) + " us from now");
        const auto target = video::pacing::now() + offset;
        video::pacing::sleepUntil(target);
        const std::chrono::nanoseconds late = video::pacing::now() - target;
        EXPECT_GE(late.count(), 0) << "woke " << -late.count() << " ns before its target";
    }
}

} // namespace
