#pragma once

#include <chrono>

// The clock and the sleep that pace the capture loop's grid. The recorder links the steady clock's
// (video_platform); a test program links the video stand-in's, which a script can make virtual.
namespace video::pacing {

std::chrono::steady_clock::time_point now();
void sleepUntil(std::chrono::steady_clock::time_point wake);

} // namespace video::pacing
