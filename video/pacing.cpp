#include "video/pacing.h"

#include <thread>

namespace video::pacing {

std::chrono::steady_clock::time_point now()
{
    return std::chrono::steady_clock::now();
}

void sleepUntil(std::chrono::steady_clock::time_point wake)
{
    std::this_thread::sleep_until(wake);
}

} // namespace video::pacing
