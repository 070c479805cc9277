#pragma once

// Reads the file the stand-in's sink writer writes in place of an MP4: the 16 bytes
// "BRIMLET-STANDIN1", the frame width and height (uint32, little-endian), then per written sample
// its time and duration (int64, 100 ns units), its byte count (uint32) and its bytes.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace standin {

struct Sample {
    std::int64_t time;
    std::int64_t duration;
    std::vector<std::uint8_t> bytes;
};

struct Clip {
    std::uint32_t width;
    std::uint32_t height;
    std::vector<Sample> samples;
};

inline constexpr char ClipMagic[] = "BRIMLET-STANDIN1";
inline constexpr std::size_t ClipMagicSize = sizeof ClipMagic - 1;
// Bytes before the first sample (the magic, the width and the height) and before each sample's bytes (time,
// duration, byte count): a reader of a clip still being written counts its whole frames by them.
inline constexpr std::size_t ClipHeaderSize = ClipMagicSize + 8;
inline constexpr std::size_t SampleHeaderSize = 20;

namespace detail {

template <class Value>
bool readLittleEndian(std::istream& in, Value& value)
{
    unsigned char bytes[sizeof(Value)];
    if (!in.read(reinterpret_cast<char*>(bytes), sizeof bytes))
        return false;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < sizeof bytes; ++i)
        bits |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    value = static_cast<Value>(bits);
    return true;
}

} // namespace detail

inline Clip readClip(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("Cannot open stand-in clip");
    const std::uintmax_t fileSize = std::filesystem::file_size(file);
    char magic[ClipMagicSize];
    Clip clip{};
    if (!in.read(magic, sizeof magic) || std::memcmp(magic, ClipMagic, sizeof magic) != 0 ||
        !detail::readLittleEndian(in, clip.width) || !detail::readLittleEndian(in, clip.height))
        throw std::runtime_error("Not a stand-in clip");
    while (in.peek() != std::char_traits<char>::eof()) {
        Sample sample{};
        std::uint32_t size = 0;
        if (!detail::readLittleEndian(in, sample.time) || !detail::readLittleEndian(in, sample.duration) ||
            !detail::readLittleEndian(in, size))
            throw std::runtime_error("Truncated stand-in sample header");
        if (size > fileSize - static_cast<std::uintmax_t>(in.tellg()))
            throw std::runtime_error("Truncated stand-in sample");
        sample.bytes.resize(size);
        if (!in.read(reinterpret_cast<char*>(sample.bytes.data()), size))
            throw std::runtime_error("Truncated stand-in sample");
        clip.samples.push_back(std::move(sample));
    }
    return clip;
}

} // namespace standin
