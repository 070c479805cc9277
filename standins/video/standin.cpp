#include "standins/video/standin.h"
#include "standins/video/finalize_gate.h"
#include "standins/video/standin_clip.h"
#include "standins/unique_handle.h"
#include "video/pacing.h"

#include <d3d11.h>
#include <dxgi1_2.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <map>
#include <thread>
#include <utility>

extern "C" {
extern const int standinSlots_IDXGIFactory1, standinSlot_IDXGIFactory1_EnumAdapters1;
extern const int standinSlots_IDXGIAdapter1, standinSlot_IDXGIAdapter1_EnumOutputs;
extern const int standinSlots_IDXGIOutput1, standinSlot_IDXGIOutput1_GetDesc, standinSlot_IDXGIOutput1_DuplicateOutput;
extern const int standinSlots_IDXGIOutputDuplication, standinSlot_IDXGIOutputDuplication_AcquireNextFrame,
    standinSlot_IDXGIOutputDuplication_ReleaseFrame;
extern const int standinSlots_IDXGIResource, standinSlots_ID3D11Texture2D;
extern const int standinSlots_ID3D11Device, standinSlot_ID3D11Device_CreateTexture2D;
extern const int standinSlots_ID3D11DeviceContext, standinSlot_ID3D11DeviceContext_CopySubresourceRegion,
    standinSlot_ID3D11DeviceContext_Map, standinSlot_ID3D11DeviceContext_Unmap;
extern const int standinSlots_IMFMediaType, standinSlot_IMFMediaType_SetUINT32, standinSlot_IMFMediaType_SetUINT64,
    standinSlot_IMFMediaType_SetGUID;
extern const int standinSlots_IMFSample, standinSlot_IMFSample_AddBuffer, standinSlot_IMFSample_SetSampleTime,
    standinSlot_IMFSample_SetSampleDuration;
extern const int standinSlots_IMFMediaBuffer, standinSlot_IMFMediaBuffer_Lock, standinSlot_IMFMediaBuffer_Unlock,
    standinSlot_IMFMediaBuffer_SetCurrentLength;
extern const int standinSlots_IMFSinkWriter, standinSlot_IMFSinkWriter_AddStream,
    standinSlot_IMFSinkWriter_SetInputMediaType, standinSlot_IMFSinkWriter_BeginWriting,
    standinSlot_IMFSinkWriter_WriteSample, standinSlot_IMFSinkWriter_Finalize;
}

namespace standin {

Acquire Acquire::frame(std::uint32_t colour)
{
    Acquire answer;
    answer.kind = Kind::Frame;
    answer.colour = colour;
    return answer;
}

Acquire Acquire::screen()
{
    Acquire answer;
    answer.kind = Kind::Frame;
    answer.realScreen = true;
    return answer;
}

Acquire Acquire::timeout()
{
    return Acquire{};
}

Acquire Acquire::failure(HRESULT result)
{
    Acquire answer;
    answer.kind = Kind::Fail;
    answer.result = result;
    return answer;
}

Acquire Acquire::after(std::chrono::milliseconds wait) const
{
    Acquire answer = *this;
    answer.delay = wait;
    return answer;
}

namespace {

// A recorder built on the stand-in has no script: its scenario may set, as when the secure desktop takes over, after
// how many frames every acquisition finds the duplication lost.
std::size_t framesBeforeLoss()
{
    wchar_t text[24] = {};
    const DWORD length = GetEnvironmentVariableW(L"BRIMLET_STANDIN_FRAMES", text, 24);
    return length > 0 && length < 24 ? std::wcstoul(text, nullptr, 10) : 0;
}

Script screenScript()
{
    Script script;
    script.afterwards = Acquire::screen();
    if (const std::size_t frames = framesBeforeLoss()) {
        script.acquires.assign(frames, Acquire::screen());
        script.afterwards = Acquire::failure(DXGI_ERROR_ACCESS_LOST);
    }
    return script;
}

struct State {
    Script script = screenScript();
    bool scripted = false;
    Record record;
    std::map<std::string, int> counts;
    int mediaTypes = 0;
    std::chrono::steady_clock::time_point virtualNow;
};

State& state()
{
    static State instance;
    return instance;
}

bool onVirtualClock()
{
    return state().scripted && state().script.virtualClock;
}

// Waits on the capture loop's clock: a virtual one moves on at once.
void spend(std::chrono::milliseconds wait)
{
    if (onVirtualClock())
        state().virtualNow += wait;
    else
        std::this_thread::sleep_for(wait);
}

void log(std::string entry)
{
    if (state().scripted)
        state().record.calls.push_back(std::move(entry));
}

// Logs one call and answers with the failure a script chose for it, if any.
HRESULT call(const std::string& key, const std::string& value = {})
{
    State& current = state();
    if (!current.scripted)
        return S_OK;
    log(value.empty() ? key : key + " = " + value);
    const int occurrence = ++current.counts[key];
    for (const Failure& failure : current.script.failures)
        if (failure.call == key && failure.occurrence == occurrence)
            return failure.result;
    return S_OK;
}

std::string hex(unsigned long long value)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", value);
    return text;
}

std::string guidName(const GUID& guid)
{
    static const std::pair<const GUID*, const char*> names[] = {
        {&MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, "MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS"},
        {&MF_SINK_WRITER_DISABLE_THROTTLING, "MF_SINK_WRITER_DISABLE_THROTTLING"},
        {&MF_TRANSCODE_CONTAINERTYPE, "MF_TRANSCODE_CONTAINERTYPE"},
        {&MFTranscodeContainerType_MPEG4, "MFTranscodeContainerType_MPEG4"},
        {&MF_MT_MAJOR_TYPE, "MF_MT_MAJOR_TYPE"},
        {&MF_MT_SUBTYPE, "MF_MT_SUBTYPE"},
        {&MF_MT_AVG_BITRATE, "MF_MT_AVG_BITRATE"},
        {&MF_MT_YUV_MATRIX, "MF_MT_YUV_MATRIX"},
        {&MF_MT_VIDEO_NOMINAL_RANGE, "MF_MT_VIDEO_NOMINAL_RANGE"},
        {&MF_MT_INTERLACE_MODE, "MF_MT_INTERLACE_MODE"},
        {&MF_MT_FRAME_SIZE, "MF_MT_FRAME_SIZE"},
        {&MF_MT_FRAME_RATE, "MF_MT_FRAME_RATE"},
        {&MF_MT_PIXEL_ASPECT_RATIO, "MF_MT_PIXEL_ASPECT_RATIO"},
        {&MFMediaType_Video, "MFMediaType_Video"},
        {&MFVideoFormat_H264, "MFVideoFormat_H264"},
        {&MFVideoFormat_NV12, "MFVideoFormat_NV12"},
    };
    for (const auto& [known, name] : names)
        if (IsEqualGUID(*known, guid))
            return name;
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return std::string(text, text + std::wcslen(text));
}

// ---- COM objects: a table of function pointers first, as the platform's callers expect.

using Slot = void (*)();

[[noreturn]] void trap()
{
    std::fputs("stand-in: a platform method it does not answer was called\n", stderr);
    std::abort();
}

struct Object {
    const Slot* table = nullptr;
    ULONG references = 1;
    std::string label;
    std::vector<GUID> interfaces; // answered by QueryInterface with the object itself
    void (*destroy)(Object*) = nullptr;
};

ULONG STDMETHODCALLTYPE addRef(Object* self)
{
    return ++self->references;
}

ULONG STDMETHODCALLTYPE release(Object* self)
{
    const ULONG left = --self->references;
    if (left == 0) {
        log("release " + self->label);
        --state().record.liveObjects;
        self->destroy(self);
    }
    return left;
}

// The caller's Release. One that leaves the object alive is logged too: where another object still holds a
// reference (a sample its buffer, an IDXGIOutput1 its output), the order of the caller's releases shows only here.
ULONG STDMETHODCALLTYPE callerRelease(Object* self)
{
    if (self->references > 1)
        log(self->label + ".Release = " + std::to_string(self->references - 1));
    return release(self);
}

HRESULT STDMETHODCALLTYPE queryInterface(Object* self, REFIID iid, void** out)
{
    const bool known =
        IsEqualGUID(iid, __uuidof(IUnknown)) || std::any_of(self->interfaces.begin(), self->interfaces.end(),
                                                            [&](const GUID& each) { return IsEqualGUID(each, iid); });
    *out = known ? self : nullptr;
    if (!known)
        return E_NOINTERFACE;
    addRef(self);
    return S_OK;
}

class Table {
public:
    explicit Table(int size) : slots(static_cast<std::size_t>(size), &trap)
    {
        set(0, &queryInterface).set(1, &addRef).set(2, &callerRelease);
    }
    template <class Function>
    Table& set(int slot, Function function)
    {
        slots.at(static_cast<std::size_t>(slot)) = reinterpret_cast<Slot>(function);
        return *this;
    }
    const Slot* data() const { return slots.data(); }

private:
    std::vector<Slot> slots;
};

template <class Type>
Type* make(const Table& table, std::string label, std::vector<GUID> interfaces)
{
    auto* object = new Type();
    object->table = table.data();
    object->label = std::move(label);
    object->interfaces = std::move(interfaces);
    object->destroy = [](Object* any) { delete static_cast<Type*>(any); };
    ++state().record.liveObjects;
    return object;
}

template <class Interface>
Interface* as(Object* object)
{
    return reinterpret_cast<Interface*>(object);
}

template <class Type>
Type* from(void* platformPointer)
{
    return static_cast<Type*>(reinterpret_cast<Object*>(platformPointer));
}

// Holds one reference to another stand-in object.
class Ref {
public:
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { hold(nullptr); }
    void hold(Object* other)
    {
        if (other)
            addRef(other);
        if (object)
            release(object);
        object = other;
    }

private:
    Object* object = nullptr;
};

// ---- Textures: the desktop image of one acquired frame, and the CPU-readable crop.

struct Texture : Object {
    Acquire content; // desktop texture: what its pixels show
    RECT desktop{};  // desktop texture: the output's place on the virtual desktop
    D3D11_TEXTURE2D_DESC description{};
    UINT rowPitch = 0;
    std::vector<std::uint8_t> pixels; // staging texture
};

const Table& textureTable()
{
    static const Table table(standinSlots_ID3D11Texture2D);
    return table;
}

void fillColour(Texture& target, UINT width, UINT height, std::uint32_t colour)
{
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x)
            std::memcpy(&target.pixels[y * target.rowPitch + 4 * x], &colour, 4);
}

void fillFromScreen(Texture& target, int left, int top, UINT width, UINT height)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = static_cast<LONG>(width);
    info.bmiHeader.biHeight = -static_cast<LONG>(height);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (memory && bitmap) {
        HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, static_cast<int>(width), static_cast<int>(height), screen, left, top, SRCCOPY);
        GdiFlush();
        for (UINT y = 0; y < height; ++y)
            std::memcpy(&target.pixels[y * target.rowPitch], static_cast<std::uint8_t*>(bits) + 4 * width * y,
                        4 * width);
        SelectObject(memory, previous);
    }
    if (bitmap)
        DeleteObject(bitmap);
    if (memory)
        DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// ---- Direct3D 11 device and immediate context.

struct Device : Object {};
struct Context : Object {};

HRESULT STDMETHODCALLTYPE createTexture2D(Device*, const D3D11_TEXTURE2D_DESC* description,
                                          const D3D11_SUBRESOURCE_DATA* initial, ID3D11Texture2D** out)
{
    *out = nullptr;
    const D3D11_TEXTURE2D_DESC& d = *description;
    const HRESULT result =
        call("device.CreateTexture2D",
             std::to_string(d.Width) + "x" + std::to_string(d.Height) + " mips " + std::to_string(d.MipLevels) +
                 " array " + std::to_string(d.ArraySize) + " format " + std::to_string(d.Format) + " samples " +
                 std::to_string(d.SampleDesc.Count) + "/" + std::to_string(d.SampleDesc.Quality) + " usage " +
                 std::to_string(d.Usage) + " bind " + hex(d.BindFlags) + " cpu " + hex(d.CPUAccessFlags) + " misc " +
                 hex(d.MiscFlags) + (initial ? " with data" : ""));
    if (FAILED(result))
        return result;
    auto* texture = make<Texture>(textureTable(), "staging texture", {__uuidof(ID3D11Texture2D)});
    texture->description = d;
    // Padded rows, as graphics drivers lay them out.
    texture->rowPitch = (d.Width * 4 + 255) / 256 * 256;
    texture->pixels.assign(static_cast<std::size_t>(texture->rowPitch) * d.Height, 0);
    *out = as<ID3D11Texture2D>(texture);
    return S_OK;
}

void STDMETHODCALLTYPE copySubresourceRegion(Context*, ID3D11Resource* destination, UINT destinationIndex, UINT x,
                                             UINT y, UINT z, ID3D11Resource* source, UINT sourceIndex,
                                             const D3D11_BOX* box)
{
    auto* target = from<Texture>(destination);
    auto* desktop = from<Texture>(source);
    call("context.CopySubresourceRegion",
         target->label + " " + std::to_string(destinationIndex) + " at " + std::to_string(x) + "," + std::to_string(y) +
             "," + std::to_string(z) + " from " + desktop->label + " " + std::to_string(sourceIndex) + " box " +
             (box ? std::to_string(box->left) + "," + std::to_string(box->top) + "," + std::to_string(box->front) +
                        "-" + std::to_string(box->right) + "," + std::to_string(box->bottom) + "," +
                        std::to_string(box->back)
                  : std::string("none")));
    if (!box)
        return;
    const UINT width = std::min(box->right - box->left, target->description.Width);
    const UINT height = std::min(box->bottom - box->top, target->description.Height);
    if (desktop->content.realScreen)
        fillFromScreen(*target, desktop->desktop.left + static_cast<int>(box->left),
                       desktop->desktop.top + static_cast<int>(box->top), width, height);
    else
        fillColour(*target, width, height, desktop->content.colour);
}

HRESULT STDMETHODCALLTYPE map(Context*, ID3D11Resource* resource, UINT index, D3D11_MAP type, UINT flags,
                              D3D11_MAPPED_SUBRESOURCE* mapped)
{
    auto* texture = from<Texture>(resource);
    const HRESULT result = call("context.Map", texture->label + " " + std::to_string(index) + " type " +
                                                   std::to_string(type) + " flags " + std::to_string(flags));
    if (FAILED(result))
        return result;
    mapped->pData = texture->pixels.data();
    mapped->RowPitch = texture->rowPitch;
    mapped->DepthPitch = static_cast<UINT>(texture->pixels.size());
    return S_OK;
}

void STDMETHODCALLTYPE unmap(Context*, ID3D11Resource* resource, UINT index)
{
    call("context.Unmap", from<Texture>(resource)->label + " " + std::to_string(index));
}

const Table& deviceTable()
{
    static const Table table =
        Table(standinSlots_ID3D11Device).set(standinSlot_ID3D11Device_CreateTexture2D, &createTexture2D);
    return table;
}

const Table& contextTable()
{
    static const Table table = Table(standinSlots_ID3D11DeviceContext)
                                   .set(standinSlot_ID3D11DeviceContext_CopySubresourceRegion, &copySubresourceRegion)
                                   .set(standinSlot_ID3D11DeviceContext_Map, &map)
                                   .set(standinSlot_ID3D11DeviceContext_Unmap, &unmap);
    return table;
}

// ---- Desktop duplication.

// The desktop texture is made when asked for, so that its last release is the caller's own.
struct FrameResource : Object {
    Acquire content;
    RECT desktop{};
};

HRESULT STDMETHODCALLTYPE frameQueryInterface(FrameResource* self, REFIID iid, void** out)
{
    if (!IsEqualGUID(iid, __uuidof(ID3D11Texture2D)))
        return queryInterface(self, iid, out);
    *out = nullptr;
    const HRESULT result = call("frame.QueryInterface(ID3D11Texture2D)");
    if (FAILED(result))
        return result;
    auto* texture = make<Texture>(textureTable(), "desktop texture", {__uuidof(ID3D11Texture2D)});
    texture->content = self->content;
    texture->desktop = self->desktop;
    *out = as<ID3D11Texture2D>(texture);
    return S_OK;
}

const Table& frameTable()
{
    static const Table table = Table(standinSlots_IDXGIResource).set(0, &frameQueryInterface);
    return table;
}

struct Duplication : Object {
    RECT desktop{};
    bool holdingFrame = false; // as the platform, refuse a second frame before the first goes back
};

HRESULT STDMETHODCALLTYPE acquireNextFrame(Duplication* self, UINT timeoutMs, DXGI_OUTDUPL_FRAME_INFO* info,
                                           IDXGIResource** out)
{
    *out = nullptr;
    Script& script = state().script;
    Acquire answer = script.afterwards;
    if (!script.acquires.empty()) {
        answer = script.acquires.front();
        script.acquires.pop_front();
    }
    const HRESULT injected = call("duplication.AcquireNextFrame", std::to_string(timeoutMs) + " ms");
    spend(answer.delay);
    if (FAILED(injected))
        return injected;
    if (self->holdingFrame)
        return DXGI_ERROR_INVALID_CALL;
    if (answer.kind == Acquire::Kind::Fail)
        return answer.result;
    if (answer.kind == Acquire::Kind::Timeout) {
        spend(std::chrono::milliseconds(timeoutMs));
        return DXGI_ERROR_WAIT_TIMEOUT;
    }
    *info = DXGI_OUTDUPL_FRAME_INFO{};
    QueryPerformanceCounter(&info->LastPresentTime);
    info->AccumulatedFrames = 1;
    auto* frame = make<FrameResource>(frameTable(), "frame", {__uuidof(IDXGIResource)});
    frame->content = answer;
    frame->desktop = self->desktop;
    self->holdingFrame = true;
    *out = as<IDXGIResource>(frame);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE releaseFrame(Duplication* self)
{
    const HRESULT result = call("duplication.ReleaseFrame");
    if (FAILED(result))
        return result;
    if (!self->holdingFrame)
        return DXGI_ERROR_INVALID_CALL;
    self->holdingFrame = false;
    return S_OK;
}

const Table& duplicationTable()
{
    static const Table table = Table(standinSlots_IDXGIOutputDuplication)
                                   .set(standinSlot_IDXGIOutputDuplication_AcquireNextFrame, &acquireNextFrame)
                                   .set(standinSlot_IDXGIOutputDuplication_ReleaseFrame, &releaseFrame);
    return table;
}

// ---- DXGI factory, adapters and outputs.

struct OutputObject : Object {
    Output output;
    Ref parent; // the output an IDXGIOutput1 view was asked of
};

const Table& outputTable();

HRESULT STDMETHODCALLTYPE outputQueryInterface(OutputObject* self, REFIID iid, void** out)
{
    if (!IsEqualGUID(iid, __uuidof(IDXGIOutput1)))
        return queryInterface(self, iid, out);
    *out = nullptr;
    const HRESULT result = call(self->label + ".QueryInterface(IDXGIOutput1)");
    if (FAILED(result))
        return result;
    auto* view = make<OutputObject>(outputTable(), "output1",
                                    {__uuidof(IDXGIObject), __uuidof(IDXGIOutput), __uuidof(IDXGIOutput1)});
    view->output = self->output;
    view->parent.hold(self);
    *out = view;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE getDesc(OutputObject* self, DXGI_OUTPUT_DESC* description)
{
    const HRESULT result = call(self->label + ".GetDesc");
    if (FAILED(result))
        return result;
    *description = DXGI_OUTPUT_DESC{};
    std::wcscpy(description->DeviceName, L"\\\\.\\DISPLAY1");
    description->DesktopCoordinates = self->output.desktop;
    description->AttachedToDesktop = TRUE;
    description->Rotation = self->output.rotation;
    description->Monitor = self->output.monitor;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE duplicateOutput(OutputObject* self, IUnknown* device, IDXGIOutputDuplication** out)
{
    *out = nullptr;
    const HRESULT result =
        call(self->label + ".DuplicateOutput", device ? reinterpret_cast<Object*>(device)->label : "none");
    if (FAILED(result))
        return result;
    auto* duplication = make<Duplication>(duplicationTable(), "duplication", {__uuidof(IDXGIOutputDuplication)});
    duplication->desktop = self->output.desktop;
    *out = as<IDXGIOutputDuplication>(duplication);
    return S_OK;
}

const Table& outputTable()
{
    static const Table table = Table(standinSlots_IDXGIOutput1)
                                   .set(0, &outputQueryInterface)
                                   .set(standinSlot_IDXGIOutput1_GetDesc, &getDesc)
                                   .set(standinSlot_IDXGIOutput1_DuplicateOutput, &duplicateOutput);
    return table;
}

struct Adapter : Object {
    std::size_t index = 0;
};

std::vector<std::vector<Output>> adapterLayout()
{
    const auto& scripted = state().script.adapters;
    if (!scripted.empty())
        return scripted;
    const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO info{};
    info.cbSize = sizeof info;
    GetMonitorInfoW(primary, &info);
    return {{Output{info.rcMonitor, DXGI_MODE_ROTATION_IDENTITY, primary}}};
}

HRESULT STDMETHODCALLTYPE enumOutputs(Adapter* self, UINT index, IDXGIOutput** out)
{
    *out = nullptr;
    const HRESULT result = call(self->label + ".EnumOutputs", std::to_string(index));
    if (FAILED(result))
        return result;
    const auto layout = adapterLayout();
    const auto& outputs = layout.at(self->index);
    if (index >= outputs.size())
        return DXGI_ERROR_NOT_FOUND;
    auto* output =
        make<OutputObject>(outputTable(), "output" + std::to_string(self->index) + "." + std::to_string(index),
                           {__uuidof(IDXGIObject), __uuidof(IDXGIOutput), __uuidof(IDXGIOutput1)});
    output->output = outputs[index];
    *out = as<IDXGIOutput>(output);
    return S_OK;
}

const Table& adapterTable()
{
    static const Table table =
        Table(standinSlots_IDXGIAdapter1).set(standinSlot_IDXGIAdapter1_EnumOutputs, &enumOutputs);
    return table;
}

struct Factory : Object {};

HRESULT STDMETHODCALLTYPE enumAdapters1(Factory*, UINT index, IDXGIAdapter1** out)
{
    *out = nullptr;
    const HRESULT result = call("factory.EnumAdapters1", std::to_string(index));
    if (FAILED(result))
        return result;
    if (index >= adapterLayout().size())
        return DXGI_ERROR_NOT_FOUND;
    auto* adapter = make<Adapter>(adapterTable(), "adapter" + std::to_string(index),
                                  {__uuidof(IDXGIObject), __uuidof(IDXGIAdapter), __uuidof(IDXGIAdapter1)});
    adapter->index = index;
    *out = as<IDXGIAdapter1>(adapter);
    return S_OK;
}

const Table& factoryTable()
{
    static const Table table =
        Table(standinSlots_IDXGIFactory1).set(standinSlot_IDXGIFactory1_EnumAdapters1, &enumAdapters1);
    return table;
}

// ---- Media Foundation attributes, media types, buffers, samples and the sink writer.

struct Attributes : Object {
    UINT64 frameSize = 0;
};

std::string attributeKey(const Attributes* self, const char* method, REFGUID key)
{
    return self->label + "." + method + "(" + guidName(key) + ")";
}

HRESULT STDMETHODCALLTYPE setUint32(Attributes* self, REFGUID key, UINT32 value)
{
    return call(attributeKey(self, "SetUINT32", key), std::to_string(value));
}

HRESULT STDMETHODCALLTYPE setUint64(Attributes* self, REFGUID key, UINT64 value)
{
    const HRESULT result = call(attributeKey(self, "SetUINT64", key),
                                std::to_string(value >> 32) + ":" + std::to_string(value & 0xFFFFFFFFu));
    if (SUCCEEDED(result) && IsEqualGUID(key, MF_MT_FRAME_SIZE))
        self->frameSize = value;
    return result;
}

HRESULT STDMETHODCALLTYPE setGuid(Attributes* self, REFGUID key, REFGUID value)
{
    return call(attributeKey(self, "SetGUID", key), guidName(value));
}

const Table& attributesTable()
{
    static const Table table = Table(standinSlots_IMFMediaType)
                                   .set(standinSlot_IMFMediaType_SetUINT32, &setUint32)
                                   .set(standinSlot_IMFMediaType_SetUINT64, &setUint64)
                                   .set(standinSlot_IMFMediaType_SetGUID, &setGuid);
    return table;
}

struct Buffer : Object {
    std::vector<std::uint8_t> bytes;
    DWORD length = 0;
};

HRESULT STDMETHODCALLTYPE lock(Buffer* self, BYTE** memory, DWORD* maximum, DWORD* current)
{
    const HRESULT result = call("buffer.Lock", std::string("maximum ") + (maximum ? "asked" : "null") + " current " +
                                                   (current ? "asked" : "null"));
    if (FAILED(result))
        return result;
    *memory = self->bytes.data();
    if (maximum)
        *maximum = static_cast<DWORD>(self->bytes.size());
    if (current)
        *current = self->length;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE unlock(Buffer*)
{
    return call("buffer.Unlock");
}

HRESULT STDMETHODCALLTYPE setCurrentLength(Buffer* self, DWORD length)
{
    const HRESULT result = call("buffer.SetCurrentLength", std::to_string(length));
    if (FAILED(result))
        return result;
    if (length > self->bytes.size())
        return E_INVALIDARG;
    self->length = length;
    return S_OK;
}

const Table& bufferTable()
{
    static const Table table = Table(standinSlots_IMFMediaBuffer)
                                   .set(standinSlot_IMFMediaBuffer_Lock, &lock)
                                   .set(standinSlot_IMFMediaBuffer_Unlock, &unlock)
                                   .set(standinSlot_IMFMediaBuffer_SetCurrentLength, &setCurrentLength);
    return table;
}

struct SampleObject : Object {
    std::vector<Object*> buffers; // each holds a reference
    LONGLONG time = -1;
    LONGLONG duration = -1;
    ~SampleObject()
    {
        for (Object* buffer : buffers)
            release(buffer);
    }
};

HRESULT STDMETHODCALLTYPE addBuffer(SampleObject* self, IMFMediaBuffer* buffer)
{
    auto* object = reinterpret_cast<Object*>(buffer);
    const HRESULT result = call("sample.AddBuffer", object->label);
    if (FAILED(result))
        return result;
    addRef(object);
    self->buffers.push_back(object);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE setSampleTime(SampleObject* self, LONGLONG time)
{
    const HRESULT result = call("sample.SetSampleTime", std::to_string(time));
    if (SUCCEEDED(result))
        self->time = time;
    return result;
}

HRESULT STDMETHODCALLTYPE setSampleDuration(SampleObject* self, LONGLONG duration)
{
    const HRESULT result = call("sample.SetSampleDuration", std::to_string(duration));
    if (SUCCEEDED(result))
        self->duration = duration;
    return result;
}

const Table& sampleTable()
{
    static const Table table = Table(standinSlots_IMFSample)
                                   .set(standinSlot_IMFSample_AddBuffer, &addBuffer)
                                   .set(standinSlot_IMFSample_SetSampleTime, &setSampleTime)
                                   .set(standinSlot_IMFSample_SetSampleDuration, &setSampleDuration);
    return table;
}

struct Writer : Object {
    HANDLE file = INVALID_HANDLE_VALUE;
    UINT64 frameSize = 0;
    ~Writer() { closeFile(); }
    void closeFile()
    {
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
    void put(const void* data, std::size_t size)
    {
        DWORD written = 0;
        if (file != INVALID_HANDLE_VALUE)
            WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr);
    }
    template <class Value>
    void putLittleEndian(Value value)
    {
        std::uint8_t bytes[sizeof(Value)];
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
        put(bytes, sizeof bytes);
    }
};

HRESULT STDMETHODCALLTYPE addStream(Writer* self, IMFMediaType* type, DWORD* index)
{
    auto* media = reinterpret_cast<Attributes*>(type);
    const HRESULT result = call("writer.AddStream", media->label);
    if (FAILED(result))
        return result;
    self->frameSize = media->frameSize;
    *index = state().script.streamIndex;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE setInputMediaType(Writer*, DWORD stream, IMFMediaType* type, IMFAttributes* parameters)
{
    return call("writer.SetInputMediaType", "stream " + std::to_string(stream) + " " +
                                                reinterpret_cast<Object*>(type)->label +
                                                (parameters ? " with parameters" : " no parameters"));
}

HRESULT STDMETHODCALLTYPE beginWriting(Writer* self)
{
    const HRESULT result = call("writer.BeginWriting");
    if (FAILED(result))
        return result;
    self->put(ClipMagic, ClipMagicSize);
    self->putLittleEndian(static_cast<std::uint32_t>(self->frameSize >> 32));
    self->putLittleEndian(static_cast<std::uint32_t>(self->frameSize));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE writeSample(Writer* self, DWORD stream, IMFSample* sample)
{
    auto* written = reinterpret_cast<SampleObject*>(sample);
    std::size_t bytes = 0;
    for (Object* buffer : written->buffers)
        bytes += static_cast<Buffer*>(buffer)->length;
    const HRESULT result = call(
        "writer.WriteSample", "stream " + std::to_string(stream) + " time " + std::to_string(written->time) +
                                  " duration " + std::to_string(written->duration) + " bytes " + std::to_string(bytes));
    if (FAILED(result))
        return result;
    self->putLittleEndian(static_cast<std::int64_t>(written->time));
    self->putLittleEndian(static_cast<std::int64_t>(written->duration));
    self->putLittleEndian(static_cast<std::uint32_t>(bytes));
    for (Object* buffer : written->buffers) {
        const auto* data = static_cast<Buffer*>(buffer);
        self->put(data->bytes.data(), data->length);
    }
    State& current = state();
    if (current.scripted) {
        current.record.samples.push_back(
            WrittenSample{stream, written->time, written->duration, bytes, video::pacing::now()});
        if (current.script.stopFlag && current.record.samples.size() >= current.script.stopAfterSamples)
            current.script.stopFlag->store(true);
    }
    return S_OK;
}

void awaitFinalizeGate()
{
    wchar_t name[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(FinalizeGateVariable, name, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return;
    const testside::UniqueHandle gate(OpenEventW(SYNCHRONIZE, FALSE, name));
    if (gate)
        WaitForSingleObject(gate.get(), FinalizeGateLimitMs);
}

HRESULT STDMETHODCALLTYPE finalize(Writer* self)
{
    const HRESULT result = call("writer.Finalize");
    if (FAILED(result))
        return result;
    awaitFinalizeGate();
    self->closeFile();
    return S_OK;
}

const Table& writerTable()
{
    static const Table table = Table(standinSlots_IMFSinkWriter)
                                   .set(standinSlot_IMFSinkWriter_AddStream, &addStream)
                                   .set(standinSlot_IMFSinkWriter_SetInputMediaType, &setInputMediaType)
                                   .set(standinSlot_IMFSinkWriter_BeginWriting, &beginWriting)
                                   .set(standinSlot_IMFSinkWriter_WriteSample, &writeSample)
                                   .set(standinSlot_IMFSinkWriter_Finalize, &finalize);
    return table;
}

std::string narrow(const wchar_t* text)
{
    std::string result;
    for (; text && *text; ++text)
        result += *text < 128 ? static_cast<char>(*text) : '?';
    return result;
}

} // namespace

void play(Script script)
{
    State& current = state();
    current.script = std::move(script);
    current.scripted = true;
    current.record = Record{};
    current.counts.clear();
    current.mediaTypes = 0;
    current.virtualNow = {};
}

void playScreen()
{
    State& current = state();
    current.script = screenScript();
    current.scripted = false;
    current.record = Record{};
    current.counts.clear();
    current.mediaTypes = 0;
}

const Record& record()
{
    return state().record;
}

} // namespace standin

namespace video::pacing {

std::chrono::steady_clock::time_point now()
{
    return standin::onVirtualClock() ? standin::state().virtualNow : std::chrono::steady_clock::now();
}

void sleepUntil(std::chrono::steady_clock::time_point wake)
{
    standin::State& current = standin::state();
    if (current.scripted)
        current.record.wakes.push_back(wake);
    if (standin::onVirtualClock())
        current.virtualNow = std::max(current.virtualNow, wake);
    else
        std::this_thread::sleep_until(wake);
}

} // namespace video::pacing

using namespace standin;

// The platform entry points the capture code calls. The platform headers declare them without
// dllimport, so these definitions satisfy the linker when no import library is linked.
extern "C" {

HRESULT WINAPI CreateDXGIFactory1(REFIID iid, void** out)
{
    *out = nullptr;
    const HRESULT result = call("CreateDXGIFactory1");
    if (FAILED(result))
        return result;
    if (!IsEqualGUID(iid, __uuidof(IDXGIFactory1)))
        return E_NOINTERFACE;
    *out = make<Factory>(factoryTable(), "factory",
                         {__uuidof(IDXGIObject), __uuidof(IDXGIFactory), __uuidof(IDXGIFactory1)});
    return S_OK;
}

HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driver, HMODULE software, UINT flags,
                                 const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion,
                                 ID3D11Device** device, D3D_FEATURE_LEVEL* level, ID3D11DeviceContext** context)
{
    if (device)
        *device = nullptr;
    if (context)
        *context = nullptr;
    const HRESULT result =
        call("D3D11CreateDevice", (adapter ? reinterpret_cast<Object*>(adapter)->label : std::string("no adapter")) +
                                      " driver " + std::to_string(driver) + " software " + (software ? "set" : "none") +
                                      " flags " + hex(flags) + " levels " +
                                      (levels ? std::to_string(levelCount) : std::string("default")) + " sdk " +
                                      std::to_string(sdkVersion) + " level " + (level ? "asked" : "none"));
    if (FAILED(result))
        return result;
    if (level)
        *level = D3D_FEATURE_LEVEL_11_0;
    if (device)
        *device = as<ID3D11Device>(make<Device>(deviceTable(), "device", {__uuidof(ID3D11Device)}));
    if (context)
        *context = as<ID3D11DeviceContext>(make<Context>(contextTable(), "context", {__uuidof(ID3D11DeviceContext)}));
    return S_OK;
}

HRESULT WINAPI MFStartup(ULONG version, DWORD flags)
{
    return call("MFStartup", hex(version) + " flags " + std::to_string(flags));
}

HRESULT WINAPI MFShutdown()
{
    return call("MFShutdown");
}

HRESULT WINAPI MFCreateAttributes(IMFAttributes** out, UINT32 size)
{
    *out = nullptr;
    const HRESULT result = call("MFCreateAttributes", std::to_string(size));
    if (FAILED(result))
        return result;
    *out = as<IMFAttributes>(make<Attributes>(attributesTable(), "attributes", {__uuidof(IMFAttributes)}));
    return S_OK;
}

HRESULT WINAPI MFCreateMediaType(IMFMediaType** out)
{
    *out = nullptr;
    const HRESULT result = call("MFCreateMediaType");
    if (FAILED(result))
        return result;
    const std::string label = "media type " + std::to_string(++state().mediaTypes);
    *out =
        as<IMFMediaType>(make<Attributes>(attributesTable(), label, {__uuidof(IMFAttributes), __uuidof(IMFMediaType)}));
    return S_OK;
}

HRESULT WINAPI MFCreateSinkWriterFromURL(const WCHAR* url, IMFByteStream* stream, IMFAttributes* attributes,
                                         IMFSinkWriter** out)
{
    *out = nullptr;
    const bool replacing = GetFileAttributesW(url) != INVALID_FILE_ATTRIBUTES;
    const HRESULT result =
        call("MFCreateSinkWriterFromURL", narrow(url) + (stream ? " with byte stream" : " no byte stream") + " " +
                                              (attributes ? reinterpret_cast<Object*>(attributes)->label : "none") +
                                              (replacing ? " replacing a file" : ""));
    if (FAILED(result))
        return result;
    const HANDLE file = CreateFileW(url, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return HRESULT_FROM_WIN32(GetLastError());
    auto* writer = make<Writer>(writerTable(), "writer", {__uuidof(IMFSinkWriter)});
    writer->file = file;
    *out = as<IMFSinkWriter>(writer);
    return S_OK;
}

HRESULT WINAPI MFCreateMemoryBuffer(DWORD size, IMFMediaBuffer** out)
{
    *out = nullptr;
    const HRESULT result = call("MFCreateMemoryBuffer", std::to_string(size));
    if (FAILED(result))
        return result;
    auto* buffer = make<Buffer>(bufferTable(), "buffer", {__uuidof(IMFMediaBuffer)});
    buffer->bytes.assign(size, 0);
    *out = as<IMFMediaBuffer>(buffer);
    return S_OK;
}

HRESULT WINAPI MFCreateSample(IMFSample** out)
{
    *out = nullptr;
    const HRESULT result = call("MFCreateSample");
    if (FAILED(result))
        return result;
    *out = as<IMFSample>(make<SampleObject>(sampleTable(), "sample", {__uuidof(IMFAttributes), __uuidof(IMFSample)}));
    return S_OK;
}

} // extern "C"
