#include "video/capture.h"
#include "video/encoder.h"

#include "unit/video/timed_recording.h"

#include <gtest/gtest.h>
#include <mfapi.h>
#include <objbase.h>

#include <chrono>
#include <filesystem>

namespace {

// Wine lacks desktop duplication and the MP4 sink writer; a real Windows desktop records.
bool underWine()
{
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(VideoPlatform, RecordsTheRealMonitorOrRefusesDuplication)
{
    const std::wstring path = L"platform-capture.mp4";
    std::filesystem::remove(path);
    const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    const std::string error = videotest::recordFor(primary, RECT{0, 0, 320, 240}, path, std::chrono::seconds(1));
    if (underWine()) {
        EXPECT_EQ(error, "Duplicate desktop (local unlocked desktop required) (0x80004001)");
        EXPECT_FALSE(std::filesystem::exists(path));
    } else {
        EXPECT_EQ(error, "");
        EXPECT_GT(std::filesystem::file_size(path), 0u);
    }
}

TEST(VideoPlatform, BuildsTheMp4EncoderOrRefusesTheSinkWriter)
{
    const std::wstring path = L"platform-encoder.mp4";
    std::filesystem::remove(path);
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    ASSERT_EQ(MFStartup(MF_VERSION, MFSTARTUP_FULL), S_OK);
    std::string error;
    try {
        video::Encoder encoder(path, 320, 240, true);
        EXPECT_NE(encoder.writer.get(), nullptr);
    } catch (const std::runtime_error& failure) {
        error = failure.what();
    }
    MFShutdown();
    CoUninitialize();
    EXPECT_EQ(error, underWine() ? "Create MP4 (0x80070057)" : "");
}

} // namespace
