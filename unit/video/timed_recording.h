#pragma once

#include "video/capture.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace videotest {

// Records the region until `length` has passed; the failure's text, or empty when the clip was finished.
inline std::string recordFor(HMONITOR monitor, RECT region, const std::wstring& path, std::chrono::milliseconds length)
{
    std::atomic<bool> stop{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(length);
        stop = true;
    });
    std::string error;
    try {
        video::recordRegion(monitor, region, path, stop);
    } catch (const std::runtime_error& failure) {
        error = failure.what();
    }
    stopper.join();
    return error;
}

} // namespace videotest
