#include "video/pacing.h"

#include <thread>

namespace video::pacing {

std::chrono::steady_clock::time_point now()
{
    return std::chrono::steady_clock::now();
}

void sleepUntil(std::chrono::steady_clock::time_point wake)
{
    // One sleep can end early: MinGW's sleeps whole milliseconds rounded down (none under 1 ms), and Windows'
    // Sleep may end on the tick before its time.
    for (auto left = wake - now(); left > left.zero(); left = wake - now())
        std::this_thread::sleep_for(std::chrono::ceil<std::chrono::milliseconds>(left));
}

} // namespace video::pacing
