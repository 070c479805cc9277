#pragma once

#include "video/com_ptr.h"

#include <mfidl.h>
#include <mfreadwrite.h>

#include <cstdint>
#include <string>

namespace video {

inline constexpr std::uint32_t FramesPerSecond = 30;
inline constexpr std::uint32_t Bitrate = 12'000'000;

// A sink writer that encodes NV12 frames of one size into an H.264 MP4 file. Writing has begun
// once the constructor returns; the owner writes samples through `writer` and finalizes them.
// The destructor never finalizes: a file left unfinalized is the owner's decision.
class Encoder {
public:
    Encoder(const std::wstring& path, std::uint32_t width, std::uint32_t height, bool allowHardware);
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    ComPtr<IMFSinkWriter> writer;
    std::uint32_t stream = 0;
    std::uint32_t width;
    std::uint32_t height;
};

} // namespace video
