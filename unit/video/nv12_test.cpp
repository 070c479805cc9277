#include "video/nv12.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Converter = void (*)(const std::uint8_t*, int, int, int, std::uint8_t*);

// Straight from the formulas: luma over the whole image, then chroma per 2 x 2 block.
void reference(const std::uint8_t* src, int pitch, int width, int height, std::uint8_t* dst)
{
    if (height <= 0)
        return;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = src + y * pitch + 4 * x;
            dst[y * width + x] = static_cast<std::uint8_t>(((66 * p[2] + 129 * p[1] + 25 * p[0] + 128) >> 8) + 16);
        }
    for (int y = 0; y < height; y += 2)
        for (int k = 0; k < width / 2; ++k) {
            int b = 0, g = 0, r = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const std::uint8_t* p = src + (y + dy) * pitch + 4 * (2 * k + dx);
                    b += p[0];
                    g += p[1];
                    r += p[2];
                }
            b /= 4;
            g /= 4;
            r /= 4;
            std::uint8_t* uv = dst + width * height + (y / 2) * width + 2 * k;
            uv[0] = static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
            uv[1] = static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
}

struct Implementation {
    const char* name;
    Converter convert;
};

std::vector<Implementation> implementations()
{
    std::vector<Implementation> all{{"dispatched", video::bgraToNv12}, {"portable", video::nv12::convertPortable}};
#ifdef VIDEO_NV12_X64
    if (video::nv12::hasSsse3())
        all.push_back({"ssse3", video::nv12::convertSsse3});
    if (video::nv12::hasAvx2())
        all.push_back({"avx2", video::nv12::convertAvx2});
#endif
    return all;
}

Bytes uniform(int width, int height, std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    Bytes image(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < image.size(); i += 4) {
        image[i] = b;
        image[i + 1] = g;
        image[i + 2] = r;
        image[i + 3] = 255;
    }
    return image;
}

Bytes convert(Converter converter, const Bytes& image, int pitch, int width, int height)
{
    Bytes frame(static_cast<std::size_t>(width) * height * 3 / 2, 0xEE);
    converter(image.data(), pitch, width, height, frame.data());
    return frame;
}

struct Colour {
    const char* name;
    std::uint8_t b, g, r;
    std::uint8_t y, u, v;
};

TEST(VideoNv12, UniformColoursGiveTheirBt601Values)
{
    const Colour colours[] = {
        {"white", 255, 255, 255, 235, 128, 128}, {"black", 0, 0, 0, 16, 128, 128},
        {"grey", 128, 128, 128, 126, 128, 128},  {"red", 0, 0, 255, 82, 90, 240},
        {"green", 0, 255, 0, 144, 54, 34},       {"blue", 255, 0, 0, 41, 240, 110},
    };
    // 50 columns: the 32- and 16-pixel paths and the plain tail all run.
    const int width = 50, height = 4;
    for (const Implementation& implementation : implementations())
        for (const Colour& colour : colours) {
            SCOPED_TRACE(std::string(implementation.name) + " " + colour.name);
            const Bytes frame = convert(implementation.convert, uniform(width, height, colour.b, colour.g, colour.r),
                                        width * 4, width, height);
            for (int i = 0; i < width * height; ++i)
                ASSERT_EQ(frame[i], colour.y) << i;
            for (int i = width * height; i < width * height * 3 / 2; i += 2) {
                ASSERT_EQ(frame[i], colour.u) << i;
                ASSERT_EQ(frame[i + 1], colour.v) << i;
            }
        }
}

TEST(VideoNv12, BlockAveragesAreTruncated)
{
    // Three pixels of B 10 and one black: B' = 30 / 4 = 7.
    const Bytes block = {10, 0, 0, 255, 10, 0, 0, 255, 10, 0, 0, 255, 0, 0, 0, 255};
    for (const Implementation& implementation : implementations()) {
        SCOPED_TRACE(implementation.name);
        EXPECT_EQ(convert(implementation.convert, block, 8, 2, 2), (Bytes{17, 17, 17, 16, 131, 128}));
    }
}

TEST(VideoNv12, IgnoresAlphaAndRowPadding)
{
    const int width = 38, height = 6, pitch = width * 4 + 24;
    std::mt19937 random(7);
    Bytes packed(static_cast<std::size_t>(width) * height * 4);
    for (auto& byte : packed)
        byte = static_cast<std::uint8_t>(random());
    Bytes padded(static_cast<std::size_t>(pitch) * height);
    for (int y = 0; y < height; ++y) {
        std::memcpy(&padded[y * pitch], &packed[y * width * 4], width * 4);
        for (int i = width * 4; i < pitch; ++i)
            padded[y * pitch + i] = static_cast<std::uint8_t>(random());
    }
    Bytes otherAlpha = padded;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            otherAlpha[y * pitch + 4 * x + 3] ^= 0x5A;
    for (const Implementation& implementation : implementations()) {
        SCOPED_TRACE(implementation.name);
        const Bytes expected = convert(implementation.convert, packed, width * 4, width, height);
        EXPECT_EQ(convert(implementation.convert, padded, pitch, width, height), expected);
        EXPECT_EQ(convert(implementation.convert, otherAlpha, pitch, width, height), expected);
    }
}

// The source ends where an inaccessible page begins, and the frame sits between guard bytes: a
// read past the last row's pixels faults, a write outside the frame shows.
TEST(VideoNv12, TouchesOnlyTheImageAndTheFrame)
{
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const std::size_t page = system.dwPageSize;
    struct Size {
        int width, height, pitch;
    };
    for (const Size size : {Size{2, 2, 8}, Size{18, 4, 80}, Size{64, 6, 256}, Size{50, 2, 200}}) {
        const std::size_t imageBytes = static_cast<std::size_t>(size.pitch) * (size.height - 1) + 4 * size.width;
        const std::size_t pages = (imageBytes + page - 1) / page;
        auto* block = static_cast<std::uint8_t*>(
            VirtualAlloc(nullptr, (pages + 1) * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        ASSERT_NE(block, nullptr);
        DWORD previous = 0;
        ASSERT_TRUE(VirtualProtect(block + pages * page, page, PAGE_NOACCESS, &previous));
        std::uint8_t* image = block + pages * page - imageBytes;
        for (std::size_t i = 0; i < imageBytes; ++i)
            image[i] = static_cast<std::uint8_t>(i * 31);
        const std::size_t frameBytes = static_cast<std::size_t>(size.width) * size.height * 3 / 2;
        for (const Implementation& implementation : implementations()) {
            SCOPED_TRACE(std::string(implementation.name) + " width " + std::to_string(size.width));
            Bytes guarded(frameBytes + 32, 0xAB);
            implementation.convert(image, size.pitch, size.width, size.height, guarded.data() + 16);
            Bytes expected(frameBytes);
            reference(image, size.pitch, size.width, size.height, expected.data());
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), guarded.begin() + 16));
            for (int i = 0; i < 16; ++i) {
                EXPECT_EQ(guarded[i], 0xAB);
                EXPECT_EQ(guarded[16 + frameBytes + i], 0xAB);
            }
        }
        VirtualFree(block, 0, MEM_RELEASE);
    }
}

TEST(VideoNv12, EmptySizesWriteNothing)
{
    const Bytes image = uniform(4, 4, 1, 2, 3);
    struct Size {
        int width, height;
    };
    for (const Implementation& implementation : implementations())
        for (const Size size : {Size{0, 4}, Size{4, 0}, Size{-2, 4}, Size{4, -2}}) {
            Bytes frame(24, 0xCD);
            implementation.convert(image.data(), 16, size.width, size.height, frame.data());
            EXPECT_EQ(frame, Bytes(24, 0xCD)) << implementation.name << " " << size.width << "x" << size.height;
        }
}

TEST(VideoNv12, MatchesTheFormulasOnRandomImages)
{
    std::mt19937 random(20261217);
    for (int round = 0; round < 400; ++round) {
        const int width = 2 * static_cast<int>(random() % 120 + 1);
        const int height = 2 * static_cast<int>(random() % 12 + 1);
        const int pitch = width * 4 + static_cast<int>(random() % 5) * 4;
        Bytes image(static_cast<std::size_t>(pitch) * height);
        // Extreme values often, so saturation and floor rounding get exercised.
        for (auto& byte : image) {
            const auto pick = random() % 4;
            byte = pick == 0 ? 0 : pick == 1 ? 255 : static_cast<std::uint8_t>(random());
        }
        Bytes expected(static_cast<std::size_t>(width) * height * 3 / 2);
        reference(image.data(), pitch, width, height, expected.data());
        for (const Implementation& implementation : implementations())
            ASSERT_EQ(convert(implementation.convert, image, pitch, width, height), expected)
                << implementation.name << " " << width << "x" << height << " pitch " << pitch;
    }
}

} // namespace
