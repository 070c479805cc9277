#include "video/encoder.h"

#include "video/failure.h"

#include <mfapi.h>

namespace video {
namespace {

constexpr UINT64 pack(std::uint32_t high, std::uint32_t low)
{
    return (static_cast<UINT64>(high) << 32) | low;
}

// Step texts of the attributes both stream types carry; only the output type has a bit rate.
struct VideoTypeSteps {
    const char* majorType;
    const char* subtype;
    const char* bitrate; // null: the type carries no bit rate
    const char* matrix;
    const char* range;
    const char* progressive;
    const char* size;
    const char* rate;
    const char* aspect;
};

void describeVideo(IMFMediaType* type, const GUID& subtype, std::uint32_t width, std::uint32_t height,
                   const VideoTypeSteps& steps)
{
    check(type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video), steps.majorType);
    check(type->SetGUID(MF_MT_SUBTYPE, subtype), steps.subtype);
    if (steps.bitrate)
        check(type->SetUINT32(MF_MT_AVG_BITRATE, Bitrate), steps.bitrate);
    check(type->SetUINT32(MF_MT_YUV_MATRIX, MFVideoTransferMatrix_BT601), steps.matrix);
    check(type->SetUINT32(MF_MT_VIDEO_NOMINAL_RANGE, MFNominalRange_16_235), steps.range);
    check(type->SetUINT32(MF_MT_INTERLACE_MODE, MFVideoInterlace_Progressive), steps.progressive);
    check(type->SetUINT64(MF_MT_FRAME_SIZE, pack(width, height)), steps.size);
    check(type->SetUINT64(MF_MT_FRAME_RATE, pack(FramesPerSecond, 1)), steps.rate);
    check(type->SetUINT64(MF_MT_PIXEL_ASPECT_RATIO, pack(1, 1)), steps.aspect);
}

constexpr VideoTypeSteps OutputSteps{.majorType = "Video type",
                                     .subtype = "H264",
                                     .bitrate = "Bitrate",
                                     .matrix = "Output color matrix",
                                     .range = "Output color range",
                                     .progressive = "Progressive",
                                     .size = "Output size",
                                     .rate = "Output fps",
                                     .aspect = "Output aspect"};
constexpr VideoTypeSteps InputSteps{.majorType = "Input video",
                                    .subtype = "NV12",
                                    .bitrate = nullptr,
                                    .matrix = "Input color matrix",
                                    .range = "Input color range",
                                    .progressive = "Input progressive",
                                    .size = "Input size",
                                    .rate = "Input fps",
                                    .aspect = "Input aspect"};

} // namespace

Encoder::Encoder(const std::wstring& path, std::uint32_t width, std::uint32_t height, bool allowHardware)
    : width(width), height(height)
{
    // Declared in reverse release order: input type, output type, attribute store, then writer.
    ComPtr<IMFAttributes> attributes;
    ComPtr<IMFMediaType> outputType;
    ComPtr<IMFMediaType> inputType;

    check(MFCreateAttributes(attributes.put(), 4), "Encoder attributes");
    check(attributes->SetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, allowHardware ? 1 : 0), "Hardware preference");
    check(attributes->SetUINT32(MF_SINK_WRITER_DISABLE_THROTTLING, 1), "Encoder throttle");
    check(attributes->SetGUID(MF_TRANSCODE_CONTAINERTYPE, MFTranscodeContainerType_MPEG4), "MP4 container");
    check(MFCreateSinkWriterFromURL(path.c_str(), nullptr, attributes.get(), writer.put()), "Create MP4");

    check(MFCreateMediaType(outputType.put()), "Output type");
    describeVideo(outputType.get(), MFVideoFormat_H264, width, height, OutputSteps);
    DWORD index = 0;
    check(writer->AddStream(outputType.get(), &index), "H264 stream");
    stream = index;

    check(MFCreateMediaType(inputType.put()), "Input type");
    describeVideo(inputType.get(), MFVideoFormat_NV12, width, height, InputSteps);
    check(writer->SetInputMediaType(stream, inputType.get(), nullptr), "Encoder input");
    check(writer->BeginWriting(), "Start encoder");
}

} // namespace video
