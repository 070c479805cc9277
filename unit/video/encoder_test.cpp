#include "video/encoder.h"

#include "standin_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

using namespace videotest;

const std::vector<std::string> ConstructionCalls = {
    "MFCreateAttributes = 4",
    "attributes.SetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS) = 1",
    "attributes.SetUINT32(MF_SINK_WRITER_DISABLE_THROTTLING) = 1",
    "attributes.SetGUID(MF_TRANSCODE_CONTAINERTYPE) = MFTranscodeContainerType_MPEG4",
    "MFCreateSinkWriterFromURL = encoder-test.mp4 no byte stream attributes",
    "MFCreateMediaType",
    "media type 1.SetGUID(MF_MT_MAJOR_TYPE) = MFMediaType_Video",
    "media type 1.SetGUID(MF_MT_SUBTYPE) = MFVideoFormat_H264",
    "media type 1.SetUINT32(MF_MT_AVG_BITRATE) = 12000000",
    "media type 1.SetUINT32(MF_MT_YUV_MATRIX) = 2",
    "media type 1.SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE) = 2",
    "media type 1.SetUINT32(MF_MT_INTERLACE_MODE) = 2",
    "media type 1.SetUINT64(MF_MT_FRAME_SIZE) = 640:360",
    "media type 1.SetUINT64(MF_MT_FRAME_RATE) = 30:1",
    "media type 1.SetUINT64(MF_MT_PIXEL_ASPECT_RATIO) = 1:1",
    "writer.AddStream = media type 1",
    "MFCreateMediaType",
    "media type 2.SetGUID(MF_MT_MAJOR_TYPE) = MFMediaType_Video",
    "media type 2.SetGUID(MF_MT_SUBTYPE) = MFVideoFormat_NV12",
    "media type 2.SetUINT32(MF_MT_YUV_MATRIX) = 2",
    "media type 2.SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE) = 2",
    "media type 2.SetUINT32(MF_MT_INTERLACE_MODE) = 2",
    "media type 2.SetUINT64(MF_MT_FRAME_SIZE) = 640:360",
    "media type 2.SetUINT64(MF_MT_FRAME_RATE) = 30:1",
    "media type 2.SetUINT64(MF_MT_PIXEL_ASPECT_RATIO) = 1:1",
    "writer.SetInputMediaType = stream 3 media type 2 no parameters",
    "writer.BeginWriting",
    "release media type 2",
    "release media type 1",
    "release attributes",
};

standin::Script scriptWithStream3()
{
    standin::Script script;
    script.streamIndex = 3;
    return script;
}

TEST(VideoEncoder, DeclaresTheMp4StreamAndStartsWriting)
{
    std::filesystem::remove("encoder-test.mp4");
    standin::play(scriptWithStream3());
    {
        video::Encoder encoder(L"encoder-test.mp4", 640, 360, true);
        EXPECT_EQ(standin::record().calls, ConstructionCalls);
        EXPECT_EQ(encoder.stream, 3u);
        EXPECT_EQ(encoder.width, 640u);
        EXPECT_EQ(encoder.height, 360u);
        EXPECT_EQ(standin::record().liveObjects, 1);
    }
    // Destruction releases the writer and never finalizes.
    EXPECT_EQ(standin::record().calls.back(), "release writer");
    EXPECT_FALSE(logged("writer.Finalize"));
    EXPECT_EQ(standin::record().liveObjects, 0);
}

TEST(VideoEncoder, SoftwareOnlyStillSetsTheHardwarePreference)
{
    standin::play({});
    video::Encoder encoder(L"encoder-software.mp4", 64, 64, false);
    EXPECT_TRUE(logged("attributes.SetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS) = 0"));
}

struct Step {
    const char* call;
    int occurrence;
    const char* text;
};

TEST(VideoEncoder, EachFailedStepStopsWithItsTextAndReleasesInOrder)
{
    const Step steps[] = {
        {"MFCreateAttributes", 1, "Encoder attributes"},
        {"attributes.SetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS)", 1, "Hardware preference"},
        {"attributes.SetUINT32(MF_SINK_WRITER_DISABLE_THROTTLING)", 1, "Encoder throttle"},
        {"attributes.SetGUID(MF_TRANSCODE_CONTAINERTYPE)", 1, "MP4 container"},
        {"MFCreateSinkWriterFromURL", 1, "Create MP4"},
        {"MFCreateMediaType", 1, "Output type"},
        {"media type 1.SetGUID(MF_MT_MAJOR_TYPE)", 1, "Video type"},
        {"media type 1.SetGUID(MF_MT_SUBTYPE)", 1, "H264"},
        {"media type 1.SetUINT32(MF_MT_AVG_BITRATE)", 1, "Bitrate"},
        {"media type 1.SetUINT32(MF_MT_YUV_MATRIX)", 1, "Output color matrix"},
        {"media type 1.SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE)", 1, "Output color range"},
        {"media type 1.SetUINT32(MF_MT_INTERLACE_MODE)", 1, "Progressive"},
        {"media type 1.SetUINT64(MF_MT_FRAME_SIZE)", 1, "Output size"},
        {"media type 1.SetUINT64(MF_MT_FRAME_RATE)", 1, "Output fps"},
        {"media type 1.SetUINT64(MF_MT_PIXEL_ASPECT_RATIO)", 1, "Output aspect"},
        {"writer.AddStream", 1, "H264 stream"},
        {"MFCreateMediaType", 2, "Input type"},
        {"media type 2.SetGUID(MF_MT_MAJOR_TYPE)", 1, "Input video"},
        {"media type 2.SetGUID(MF_MT_SUBTYPE)", 1, "NV12"},
        {"media type 2.SetUINT32(MF_MT_YUV_MATRIX)", 1, "Input color matrix"},
        {"media type 2.SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE)", 1, "Input color range"},
        {"media type 2.SetUINT32(MF_MT_INTERLACE_MODE)", 1, "Input progressive"},
        {"media type 2.SetUINT64(MF_MT_FRAME_SIZE)", 1, "Input size"},
        {"media type 2.SetUINT64(MF_MT_FRAME_RATE)", 1, "Input fps"},
        {"media type 2.SetUINT64(MF_MT_PIXEL_ASPECT_RATIO)", 1, "Input aspect"},
        {"writer.SetInputMediaType", 1, "Encoder input"},
        {"writer.BeginWriting", 1, "Start encoder"},
    };
    const std::vector<std::string> releaseOrder = {"release media type 2", "release media type 1", "release attributes",
                                                   "release writer"};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.text);
        standin::Script script;
        script.failures = {{step.call, Injected, step.occurrence}};
        standin::play(script);
        try {
            video::Encoder encoder(L"encoder-failure.mp4", 640, 360, true);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(), std::string(step.text) + InjectedText);
        }
        // The failed call is the last one made; what existed is released in the fixed order.
        const auto& calls = standin::record().calls;
        const auto lastCall = std::find_if(calls.rbegin(), calls.rend(),
                                           [](const std::string& entry) { return entry.rfind("release ", 0) != 0; });
        ASSERT_NE(lastCall, calls.rend());
        EXPECT_EQ(lastCall->rfind(step.call, 0), 0u) << *lastCall;
        const std::vector<std::string> after(lastCall.base(), calls.end());
        std::vector<std::string> expected;
        for (const std::string& release : releaseOrder)
            if (std::find(after.begin(), after.end(), release) != after.end())
                expected.push_back(release);
        EXPECT_EQ(after, expected);
        EXPECT_EQ(standin::record().liveObjects, 0);
    }
}

} // namespace
