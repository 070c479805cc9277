#pragma once

#include "video/capture.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace videotest {

// Records the region until `done` holds (looked at every 10 ms) or `limit` has passed; the failure's text, or empty
// when the clip was finished.
inline std::string recordUntil(HMONITOR monitor, RECT region, const std::wstring& path,
                               const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    std::atomic<bool> stop{false};
    std::atomic<bool> ended{false};
    std::thread stopper([&] {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!ended && !done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop = true;
    });
    std::string error;
    try {
        video::recordRegion(monitor, region, path, stop);
    } catch (const std::runtime_error& failure) {
        error = failure.what();
    }
    ended = true;
    stopper.join();
    return error;
}

// Records the region until `length` has passed.
inline std::string recordFor(HMONITOR monitor, RECT region, const std::wstring& path, std::chrono::milliseconds length)
{
    return recordUntil(
        monitor, region, path, [] { return false; }, length);
}

} // namespace videotest
