#pragma once
// PNG images of 8-bit RGBA pixels, rows unfiltered, compressed by zlib at its best level: the same pixels give the
// same bytes with the same zlib, which keeps the committed icon reproducible from its tool.
#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace png {

using Bytes = std::vector<std::uint8_t>;

inline void putBig32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline void putChunk(Bytes& out, const char* type, const Bytes& data)
{
    putBig32(out, static_cast<std::uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBig32(out, static_cast<std::uint32_t>(::crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

inline Bytes compressed(const Bytes& raw)
{
    uLongf size = compressBound(raw.size());
    Bytes out(size);
    if (compress2(out.data(), &size, raw.data(), raw.size(), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib could not compress the image");
    out.resize(size);
    return out;
}

// width x height pixels, each four bytes R, G, B, A, row by row.
inline Bytes encode(std::uint32_t width, std::uint32_t height, const Bytes& rgba)
{
    Bytes raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0); // filter: none
        const auto row = rgba.begin() + static_cast<std::ptrdiff_t>(size_t(y) * width * 4);
        raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(width * 4));
    }
    Bytes header;
    putBig32(header, width);
    putBig32(header, height);
    header.insert(header.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, not interlaced
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putChunk(out, "IHDR", header);
    putChunk(out, "IDAT", compressed(raw));
    putChunk(out, "IEND", {});
    return out;
}

} // namespace png
