#include "video/capture.h"

#include "video/com_ptr.h"
#include "video/encoder.h"
#include "video/failure.h"
#include "video/nv12.h"
#include "video/pacing.h"

#include <d3d11.h>
#include <dxgi1_2.h>
#include <mfapi.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace video {
namespace {

using Clock = std::chrono::steady_clock;

constexpr UINT FirstFrameWaitMs = 35;
constexpr std::int64_t TicksPerSecond = 10'000'000; // sample times are in 100 ns units

class ComApartment {
public:
    ComApartment() { check(CoInitializeEx(nullptr, COINIT_MULTITHREADED), "COM startup"); }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() { CoUninitialize(); }
};

class MediaFoundation {
public:
    MediaFoundation() { check(MFStartup(MF_VERSION, MFSTARTUP_FULL), "Media Foundation startup"); }
    MediaFoundation(const MediaFoundation&) = delete;
    MediaFoundation& operator=(const MediaFoundation&) = delete;
    ~MediaFoundation() { MFShutdown(); }
};

// What the frame loop keeps of the set-up; members release in reverse: staging texture,
// duplication, context, device.
struct Capture {
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    ComPtr<IDXGIOutputDuplication> duplication;
    ComPtr<ID3D11Texture2D> staging;
    D3D11_BOX crop{};
};

struct FoundOutput {
    ComPtr<IDXGIAdapter1> adapter;
    ComPtr<IDXGIOutput> output;
    DXGI_OUTPUT_DESC description{};
};

FoundOutput findOutput(IDXGIFactory1* factory, HMONITOR monitor)
{
    FoundOutput found;
    for (UINT adapterIndex = 0;; ++adapterIndex) {
        const HRESULT adapterResult = factory->EnumAdapters1(adapterIndex, found.adapter.put());
        if (adapterResult == DXGI_ERROR_NOT_FOUND)
            throw std::runtime_error("Selected monitor disconnected");
        check(adapterResult, "Enumerate adapters");
        for (UINT outputIndex = 0;; ++outputIndex) {
            const HRESULT outputResult = found.adapter->EnumOutputs(outputIndex, found.output.put());
            if (outputResult == DXGI_ERROR_NOT_FOUND)
                break;
            check(outputResult, "Enumerate outputs");
            found.description = DXGI_OUTPUT_DESC{};
            check(found.output->GetDesc(&found.description), "Output description");
            if (found.description.Monitor == monitor)
                return found;
        }
    }
}

bool inside(const RECT& region, const RECT& desktop)
{
    return region.left >= desktop.left && region.top >= desktop.top && region.right <= desktop.right &&
           region.bottom <= desktop.bottom;
}

Capture prepare(HMONITOR monitor, const RECT& region)
{
    Capture capture; // declared first so that the set-up objects below are released before it
    ComPtr<IDXGIFactory1> factory;
    check(CreateDXGIFactory1(__uuidof(IDXGIFactory1), factory.putVoid()), "DXGI factory");
    FoundOutput found = findOutput(factory.get(), monitor);
    const RECT& desktop = found.description.DesktopCoordinates;
    if (found.description.Rotation != DXGI_MODE_ROTATION_IDENTITY)
        throw std::runtime_error("Rotated monitors are not supported in this version");
    if (!inside(region, desktop))
        throw std::runtime_error("Monitor layout changed; select again");

    check(D3D11CreateDevice(found.adapter.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, D3D11_CREATE_DEVICE_BGRA_SUPPORT,
                            nullptr, 0, D3D11_SDK_VERSION, capture.device.put(), nullptr, capture.context.put()),
          "D3D11 device");
    ComPtr<IDXGIOutput1> output1;
    check(found.output->QueryInterface(__uuidof(IDXGIOutput1), output1.putVoid()), "Desktop duplication support");
    check(output1->DuplicateOutput(capture.device.get(), capture.duplication.put()),
          "Duplicate desktop (local unlocked desktop required)");

    D3D11_TEXTURE2D_DESC staging{};
    staging.Width = static_cast<UINT>(region.right - region.left);
    staging.Height = static_cast<UINT>(region.bottom - region.top);
    staging.MipLevels = 1;
    staging.ArraySize = 1;
    staging.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    staging.SampleDesc.Count = 1;
    staging.Usage = D3D11_USAGE_STAGING;
    staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    check(capture.device->CreateTexture2D(&staging, nullptr, capture.staging.put()), "Crop texture");

    capture.crop.left = static_cast<UINT>(region.left - desktop.left);
    capture.crop.top = static_cast<UINT>(region.top - desktop.top);
    capture.crop.front = 0;
    capture.crop.right = static_cast<UINT>(region.right - desktop.left);
    capture.crop.bottom = static_cast<UINT>(region.bottom - desktop.top);
    capture.crop.back = 1;

    // Set-up objects go in this order: output1, output, adapter, factory.
    output1.reset();
    found.output.reset();
    found.adapter.reset();
    return capture;
}

std::unique_ptr<Encoder> openEncoder(const std::wstring& path, std::uint32_t width, std::uint32_t height)
{
    try {
        return std::make_unique<Encoder>(path, width, height, true);
    } catch (const std::exception&) {
        // Hardware encoders may refuse the size or be busy; the software path is always there.
        DeleteFileW(path.c_str());
        return std::make_unique<Encoder>(path, width, height, false);
    }
}

// An acquired desktop frame, handed back to the duplication on every way out of the pass.
class HeldFrame {
public:
    HeldFrame(IDXGIOutputDuplication* duplication, ComPtr<IDXGIResource> resource)
        : duplication(duplication), resource(std::move(resource))
    {
    }
    HeldFrame(const HeldFrame&) = delete;
    HeldFrame& operator=(const HeldFrame&) = delete;
    ~HeldFrame()
    {
        texture.reset();
        duplication->ReleaseFrame();
    }

    IDXGIOutputDuplication* duplication;
    ComPtr<IDXGIResource> resource;
    ComPtr<ID3D11Texture2D> texture;
};

void convertFrame(const Capture& capture, HeldFrame& frame, int width, int height, std::vector<std::uint8_t>& nv12)
{
    check(frame.resource->QueryInterface(__uuidof(ID3D11Texture2D), frame.texture.putVoid()), "Desktop texture");
    capture.context->CopySubresourceRegion(capture.staging.get(), 0, 0, 0, 0, frame.texture.get(), 0, &capture.crop);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    check(capture.context->Map(capture.staging.get(), 0, D3D11_MAP_READ, 0, &mapped), "Map crop");
    bgraToNv12(static_cast<const std::uint8_t*>(mapped.pData), static_cast<int>(mapped.RowPitch), width, height,
               nv12.data());
    capture.context->Unmap(capture.staging.get(), 0);
}

// The capture side of a pass that acquired something: the frame is handed back before this returns or throws.
void takeFrame(const Capture& capture, HRESULT acquired, ComPtr<IDXGIResource> resource, int width, int height,
               std::vector<std::uint8_t>& nv12)
{
    check(acquired, "Acquire desktop (display mode/lock changed)");
    HeldFrame frame(capture.duplication.get(), std::move(resource));
    convertFrame(capture, frame, width, height, nv12);
}

std::int64_t microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(pacing::now() - start).count();
}

// Writes the frame into the grid slot the clock gives, never one below `nextIndex`, and returns
// the slot taken. A late pass skips slots instead of catching up.
std::int64_t writeSample(const Encoder& encoder, const std::vector<std::uint8_t>& nv12, Clock::time_point timeBase,
                         std::int64_t nextIndex)
{
    const std::int64_t slot = microsecondsSince(timeBase) * FramesPerSecond / 1'000'000;
    const std::int64_t index = std::max(slot, nextIndex);
    const LONGLONG time = index * TicksPerSecond / FramesPerSecond;
    const LONGLONG duration = (index + 1) * TicksPerSecond / FramesPerSecond - time;
    const auto size = static_cast<DWORD>(nv12.size());

    ComPtr<IMFMediaBuffer> buffer;
    ComPtr<IMFSample> sample; // released before the buffer
    check(MFCreateMemoryBuffer(size, buffer.put()), "Frame buffer");
    BYTE* memory = nullptr;
    check(buffer->Lock(&memory, nullptr, nullptr), "Lock buffer");
    std::memcpy(memory, nv12.data(), nv12.size());
    check(buffer->Unlock(), "Unlock buffer");
    check(buffer->SetCurrentLength(size), "Buffer length");
    check(MFCreateSample(sample.put()), "Frame sample");
    check(sample->AddBuffer(buffer.get()), "Sample buffer");
    check(sample->SetSampleTime(time), "Frame timestamp");
    check(sample->SetSampleDuration(duration), "Frame duration");
    check(encoder.writer->WriteSample(encoder.stream, sample.get()), "Encode frame");
    return index;
}

void sleepUntilSlot(Clock::time_point timeBase, std::int64_t index)
{
    pacing::sleepUntil(timeBase + std::chrono::microseconds(index * 1'000'000 / FramesPerSecond));
}

} // namespace

std::optional<std::runtime_error> recordRegion(HMONITOR monitor, RECT region, const std::wstring& path,
                                               const std::atomic<bool>& stopFlag)
{
    const int width = region.right - region.left;
    const int height = region.bottom - region.top;
    ComApartment apartment;
    MediaFoundation mediaFoundation;
    const Capture capture = prepare(monitor, region);
    const std::unique_ptr<Encoder> encoder =
        openEncoder(path, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    std::vector<std::uint8_t> nv12(static_cast<std::size_t>(static_cast<std::int64_t>(width) * height * 3 / 2));

    Clock::time_point timeBase = pacing::now();
    std::int64_t nextIndex = 0;
    bool frameWritten = false;
    std::optional<std::runtime_error> stoppedEarly;
    while (!stopFlag.load()) {
        ComPtr<IDXGIResource> resource;
        DXGI_OUTDUPL_FRAME_INFO info{};
        const HRESULT acquired =
            capture.duplication->AcquireNextFrame(frameWritten ? 0 : FirstFrameWaitMs, &info, resource.put());
        if (acquired == DXGI_ERROR_WAIT_TIMEOUT) {
            if (!frameWritten) {
                if (pacing::now() - timeBase > FirstFrameTimeout)
                    throw std::runtime_error("No desktop frame received");
                continue;
            }
        } else {
            try {
                takeFrame(capture, acquired, std::move(resource), width, height, nv12);
            } catch (const std::runtime_error& failure) {
                // A lock screen or UAC prompt must not cost the minutes already recorded.
                if (!frameWritten)
                    throw;
                stoppedEarly = failure;
                break;
            }
            if (!frameWritten)
                timeBase = pacing::now();
        }
        nextIndex = writeSample(*encoder, nv12, timeBase, nextIndex) + 1;
        sleepUntilSlot(timeBase, nextIndex);
        frameWritten = true;
    }
    if (!frameWritten)
        throw std::runtime_error("Recording stopped before its first frame");
    check(encoder->writer->Finalize(), "Finalize MP4");
    return stoppedEarly;
}

} // namespace video
