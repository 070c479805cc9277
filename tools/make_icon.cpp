// Draws the application icon: nine PNG images (16 to 256 pixels) in one .ico file.
//   make_icon out.ico        writes the file
//   make_icon --verify f     ends with 0 when f holds exactly what this program draws, else 1
// Three pixel values only and no anti-aliasing; with the same zlib every run gives the same bytes on every machine.
#include "tools/png.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using png::Bytes;

void putLittle16(Bytes& out, unsigned value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void putLittle32(Bytes& out, std::uint32_t value)
{
    putLittle16(out, value & 0xFFFF);
    putLittle16(out, value >> 16);
}

constexpr std::array<std::uint8_t, 4> Transparent{0, 0, 0, 0};
constexpr std::array<std::uint8_t, 4> Lime{213, 246, 90, 255};
constexpr std::array<std::uint8_t, 4> Ink{23, 33, 22, 255};
constexpr std::array<int, 9> Sizes{16, 20, 24, 32, 40, 48, 64, 128, 256};

// A bold "B" on a 5 x 7 grid.
constexpr std::array<const char*, 7> Letter{
    "####.", "##.##", "##.##", "####.", "##.##", "##.##", "####.",
};

bool insideRoundedSquare(double x, double y, double size, double radius)
{
    const double cx = x < radius ? radius : (x > size - radius ? size - radius : x);
    const double cy = y < radius ? radius : (y > size - radius ? size - radius : y);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

const std::array<std::uint8_t, 4>& pixel(int x, int y, int size)
{
    const double u = x + 0.5, v = y + 0.5, s = size;
    if (!insideRoundedSquare(u, v, s, s * 0.22))
        return Transparent;
    const double left = s * 0.25, top = s * 0.17, width = s * 0.5, height = s * 0.66;
    if (u >= left && u < left + width && v >= top && v < top + height) {
        const int column = static_cast<int>((u - left) / width * 5);
        const int row = static_cast<int>((v - top) / height * 7);
        if (Letter[static_cast<size_t>(row)][column] == '#')
            return Ink;
    }
    return Lime;
}

Bytes drawIcon(int size)
{
    Bytes rgba;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const auto& value = pixel(x, y, size);
            rgba.insert(rgba.end(), value.begin(), value.end());
        }
    return png::encode(static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size), rgba);
}

Bytes icon()
{
    std::vector<Bytes> images;
    for (const int size : Sizes)
        images.push_back(drawIcon(size));
    Bytes out;
    putLittle16(out, 0);
    putLittle16(out, 1);
    putLittle16(out, static_cast<unsigned>(images.size()));
    std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        out.push_back(static_cast<std::uint8_t>(Sizes[i] & 0xFF)); // 256 is stored as 0
        out.push_back(static_cast<std::uint8_t>(Sizes[i] & 0xFF));
        out.push_back(0);
        out.push_back(0);
        putLittle16(out, 1);
        putLittle16(out, 32);
        putLittle32(out, static_cast<std::uint32_t>(images[i].size()));
        putLittle32(out, offset);
        offset += static_cast<std::uint32_t>(images[i].size());
    }
    for (const Bytes& image : images)
        out.insert(out.end(), image.begin(), image.end());
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    const Bytes drawn = icon();
    if (argc == 3 && std::string(argv[1]) == "--verify") {
        std::ifstream in(argv[2], std::ios::binary);
        const Bytes stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (stored == drawn)
            return 0;
        std::fprintf(stderr, "%s differs from the drawn icon; run make_icon to rewrite it\n", argv[2]);
        return 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon out.ico | make_icon --verify file.ico\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(drawn.data()), static_cast<std::streamsize>(drawn.size()));
    return out ? 0 : 1;
}
