#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>

namespace video {

inline constexpr std::chrono::seconds FirstFrameTimeout{5};

// Records `region` (virtual-desktop pixels, right and bottom exclusive, even size) of `monitor`
// into an H.264 MP4 at `path` on a 30-per-second grid until `stopFlag` is set, then finalizes the
// file. Blocks throughout; throws std::runtime_error with the failed step's text. Once a frame is
// written, a failure to capture the next one (the duplication lost to a secure desktop or a mode
// change) ends the recording early instead: the file is finalized and that failure is returned.
std::optional<std::runtime_error> recordRegion(HMONITOR monitor, RECT region, const std::wstring& path,
                                               const std::atomic<bool>& stopFlag);

} // namespace video
