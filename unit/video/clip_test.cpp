#include "standins/video/standin_clip.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

void writeFile(const char* name, const std::string& bytes)
{
    std::ofstream(name, std::ios::binary) << bytes;
}

std::string header()
{
    return std::string("BRIMLET-STANDIN1") + std::string("\x04\0\0\0\x02\0\0\0", 8);
}

std::string record(std::int64_t time, std::int64_t duration, const std::string& bytes)
{
    std::string out;
    auto put = [&](std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i)
            out += static_cast<char>(value >> (8 * i));
    };
    put(static_cast<std::uint64_t>(time), 8);
    put(static_cast<std::uint64_t>(duration), 8);
    put(bytes.size(), 4);
    return out + bytes;
}

TEST(VideoStandInClip, ReadsHeaderAndSamples)
{
    writeFile("clip-good.bin", header() + record(0, 333333, "abcdefghijkl") + record(333333, 333333, "123456789012"));
    const standin::Clip clip = standin::readClip("clip-good.bin");
    EXPECT_EQ(clip.width, 4u);
    EXPECT_EQ(clip.height, 2u);
    ASSERT_EQ(clip.samples.size(), 2u);
    EXPECT_EQ(clip.samples[1].time, 333333);
    EXPECT_EQ(clip.samples[1].duration, 333333);
    EXPECT_EQ(std::string(clip.samples[1].bytes.begin(), clip.samples[1].bytes.end()), "123456789012");
}

TEST(VideoStandInClip, RefusesMalformedFiles)
{
    const std::string good = header() + record(0, 333333, "abcdefghijkl");
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"other magic", "BRIMLET-STANDIN2" + good.substr(16)},
        {"short header", good.substr(0, 20)},
        {"short record header", good.substr(0, 30)},
        {"short bytes", good.substr(0, good.size() - 1)},
        {"huge count", header() + record(0, 1, "").substr(0, 16) + std::string("\xff\xff\xff\x7f", 4)},
    };
    for (const auto& [name, bytes] : cases) {
        writeFile("clip-bad.bin", bytes);
        EXPECT_THROW(standin::readClip("clip-bad.bin"), std::runtime_error) << name;
    }
    EXPECT_THROW(standin::readClip("clip-missing.bin"), std::runtime_error);
}

} // namespace
