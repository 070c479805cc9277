#include "video/capture.h"

#include "standin_helpers.h"
#include "standins/video/standin_clip.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using namespace videotest;
using standin::Acquire;

const HMONITOR Monitor = reinterpret_cast<HMONITOR>(static_cast<std::intptr_t>(0x1001));
const HMONITOR OtherMonitor = reinterpret_cast<HMONITOR>(static_cast<std::intptr_t>(0x2002));
constexpr std::uint32_t Red = 0xFFFF0000;
// The stand-in's AddStream hands out this index, not 0, so that a writer given a constant 0 shows.
constexpr DWORD Stream = 2;
constexpr auto Slot = std::chrono::microseconds(1'000'000 / 30);

std::wstring pathFor(const char* name)
{
    const std::wstring path = L"capture-" + std::wstring(name, name + std::strlen(name)) + L".mp4";
    std::filesystem::remove(path);
    return path;
}

// One adapter with one 640 x 480 output at the origin showing one red frame, then a still desktop.
standin::Script stillDesktop(std::atomic<bool>& stop, std::size_t samples)
{
    standin::Script script;
    script.adapters = {{standin::Output{RECT{0, 0, 640, 480}, DXGI_MODE_ROTATION_IDENTITY, Monitor}}};
    script.acquires = {Acquire::frame(Red)};
    script.streamIndex = Stream;
    script.stopFlag = &stop;
    script.stopAfterSamples = samples;
    return script;
}

// Runs the capture and returns its error text, or "" when it returned normally.
std::string record(const std::wstring& path, RECT region, const std::atomic<bool>& stop, HMONITOR monitor = Monitor)
{
    try {
        video::recordRegion(monitor, region, path, stop);
        return "";
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

// Checks that the calling thread's apartment was left, then leaves the one it probed with.
bool apartmentLeft()
{
    const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (SUCCEEDED(result))
        CoUninitialize();
    return result == S_OK;
}

template <class Body>
void onFreshThread(Body body)
{
    std::thread thread(body);
    thread.join();
}

// Slot of a sample time on the 30-per-second grid, or -1 when the time is off the grid.
std::int64_t gridIndex(std::int64_t time)
{
    const std::int64_t index = (time * 30 + 5'000'000) / 10'000'000;
    return index * 10'000'000 / 30 == time ? index : -1;
}

std::int64_t slotDuration(std::int64_t index)
{
    return (index + 1) * 10'000'000 / 30 - index * 10'000'000 / 30;
}

// The slot whose start a time from the grid's start is, within the microsecond that the loop may round to, or -1.
std::int64_t slotStartingAt(std::chrono::nanoseconds sinceGridStart)
{
    const std::int64_t index = (sinceGridStart.count() * 30 + 500'000'000) / 1'000'000'000;
    const auto start = std::chrono::nanoseconds(index * 1'000'000'000 / 30);
    return std::chrono::abs(sinceGridStart - start) < std::chrono::microseconds(1) ? index : -1;
}

// How the written samples kept to the grid, in figures: the reader of a failure must see which slots went empty and
// how long the passes took.
std::string gridFigures(const std::vector<standin::WrittenSample>& samples)
{
    if (samples.empty())
        return "no sample written";
    std::string skipped;
    std::int64_t previous = -1, empty = 0;
    auto longest = std::chrono::steady_clock::duration::zero();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const std::int64_t index = gridIndex(samples[i].time);
        for (std::int64_t slot = previous + 1; slot < index; ++slot, ++empty)
            skipped += (skipped.empty() ? "" : ", ") + std::to_string(slot);
        previous = index;
        if (i > 0)
            longest = std::max(longest, samples[i].written - samples[i - 1].written);
    }
    const auto milliseconds = [](auto duration) {
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()) + " ms";
    };
    return std::to_string(samples.size()) + " samples took slots 0 to " + std::to_string(previous) + ", " +
           std::to_string(empty) + " of them left empty" + (skipped.empty() ? "" : " (" + skipped + ")") +
           "; the longest pass took " + milliseconds(longest) + ", " + milliseconds(longest - Slot) +
           " past its slot; written over " + milliseconds(samples.back().written - samples.front().written);
}

// Red as NV12: every luma byte 82, every chroma pair U 90, V 240.
std::vector<std::uint8_t> redFrame(std::size_t width, std::size_t height)
{
    std::vector<std::uint8_t> frame(width * height, 82);
    for (std::size_t i = 0; i < width * height / 4; ++i)
        frame.insert(frame.end(), {90, 240});
    return frame;
}

TEST(VideoCapture, RecordsAStillDesktopOnTheGrid)
{
    constexpr std::int64_t Samples = 30;
    // On the stand-in's virtual clock each pass takes the time scripted here, whatever the machine's load. An
    // acquisition takes 12 ms, as on the platform: a loop that sleeps a fixed period instead of to its slot drifts
    // off the grid.
    constexpr auto AcquireTime = std::chrono::milliseconds(12);
    // The eleventh pass starts at slot 10 and is held up 100 ms more: it writes into slot 13, the one the clock then
    // gives, and leaves 10 to 12 empty instead of catching up.
    constexpr std::int64_t LatePass = 10;
    constexpr std::int64_t SlotsSkipped = 3;
    constexpr auto HeldUp = std::chrono::milliseconds(100);
    const std::wstring path = pathFor("still");
    std::atomic<bool> stop{false};
    standin::Script script = stillDesktop(stop, std::size_t{Samples});
    script.virtualClock = true;
    script.acquires = {Acquire::frame(Red).after(AcquireTime)};
    script.acquires.resize(LatePass, Acquire::timeout().after(AcquireTime));
    script.acquires.push_back(Acquire::timeout().after(AcquireTime + HeldUp));
    script.afterwards = Acquire::timeout().after(AcquireTime);
    standin::play(script);
    bool left = false;
    std::string error;
    onFreshThread([&] {
        // 100 pixels wide: the stand-in's staging rows are 512 bytes apart, 112 more than the pixels take.
        error = record(path, RECT{0, 0, 100, 32}, stop);
        left = apartmentLeft();
    });
    ASSERT_EQ(error, "");
    EXPECT_TRUE(left);

    // The pass that sets the flag still writes; the next one stops before acquiring.
    const auto& samples = standin::record().samples;
    ASSERT_EQ(samples.size(), std::size_t{Samples});
    std::vector<std::int64_t> indices;
    for (const auto& sample : samples) {
        const std::int64_t index = gridIndex(sample.time);
        ASSERT_GE(index, 0) << sample.time;
        EXPECT_EQ(sample.duration, slotDuration(index)) << index;
        EXPECT_EQ(sample.bytes, 100u * 32 * 3 / 2);
        indices.push_back(index);
    }
    std::vector<std::int64_t> expected(Samples);
    std::iota(expected.begin(), expected.end(), 0);
    std::for_each(expected.begin() + LatePass, expected.end(), [](std::int64_t& index) { index += SlotsSkipped; });
    EXPECT_EQ(indices, expected) << gridFigures(samples);
    // Every pass, the last one too, sleeps to the start of the slot after its own; the grid starts when the first
    // frame is in.
    const auto gridStart = std::chrono::steady_clock::time_point{} + AcquireTime;
    std::vector<std::int64_t> following, wokenAt;
    for (const std::int64_t index : indices)
        following.push_back(index + 1);
    for (const auto wake : standin::record().wakes)
        wokenAt.push_back(slotStartingAt(wake - gridStart));
    EXPECT_EQ(wokenAt, following) << "the slots whose start each pass slept until (-1: no slot's start)";

    // The first frame is waited for, later ones are only polled.
    const auto acquires = callsStartingWith("duplication.AcquireNextFrame");
    ASSERT_EQ(acquires.size(), std::size_t{Samples});
    EXPECT_EQ(acquires[0], "duplication.AcquireNextFrame = 35 ms");
    EXPECT_EQ(std::count(acquires.begin(), acquires.end(), "duplication.AcquireNextFrame = 0 ms"), Samples - 1);

    // Every sample repeats the one red frame, converted from the padded staging rows.
    const standin::Clip clip = standin::readClip(path);
    EXPECT_EQ(clip.width, 100u);
    EXPECT_EQ(clip.height, 32u);
    ASSERT_EQ(clip.samples.size(), std::size_t{Samples});
    const std::vector<std::uint8_t> red = redFrame(100, 32);
    for (const auto& sample : clip.samples)
        ASSERT_TRUE(sample.bytes == red)
            << "first wrong byte at "
            << std::mismatch(red.begin(), red.end(), sample.bytes.begin(), sample.bytes.end()).first - red.begin();

    const auto& calls = standin::record().calls;
    const std::vector<std::string> end(calls.end() - 7, calls.end());
    EXPECT_EQ(end,
              (std::vector<std::string>{"writer.Finalize", "release writer", "release staging texture",
                                        "release duplication", "release context", "release device", "MFShutdown"}));
    EXPECT_EQ(standin::record().liveObjects, 0);
}

TEST(VideoCapture, SetsUpInOrderAndKeepsOnlyWhatTheLoopNeeds)
{
    const std::wstring path = pathFor("setup");
    std::atomic<bool> stop{false};
    standin::play(stillDesktop(stop, 1));
    ASSERT_EQ(record(path, RECT{10, 20, 410, 320}, stop), "");
    const auto& calls = standin::record().calls;
    const std::vector<std::string> setUp(calls.begin(), calls.begin() + 16);
    EXPECT_EQ(setUp, (std::vector<std::string>{
                         "MFStartup = 0x20070 flags 0",
                         "CreateDXGIFactory1",
                         "factory.EnumAdapters1 = 0",
                         "adapter0.EnumOutputs = 0",
                         "output0.0.GetDesc",
                         "D3D11CreateDevice = adapter0 driver 0 software none flags 0x20 levels default sdk 7 "
                         "level none",
                         "output0.0.QueryInterface(IDXGIOutput1)",
                         "output1.DuplicateOutput = device",
                         "device.CreateTexture2D = 400x300 mips 1 array 1 format 87 samples 1/0 usage 3 bind 0x0 "
                         "cpu 0x20000 misc 0x0",
                         "release output1",
                         "release output0.0",
                         "release adapter0",
                         "release factory",
                         "MFCreateAttributes = 4",
                         "attributes.SetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS) = 1",
                         "attributes.SetUINT32(MF_SINK_WRITER_DISABLE_THROTTLING) = 1",
                     }));
    // The acquired frame goes back before the next pass; the sample before its buffer.
    const std::vector<std::string> pass(calls.begin() + position("duplication.AcquireNextFrame = 35 ms"),
                                        calls.begin() + position("duplication.AcquireNextFrame = 35 ms") + 19);
    EXPECT_EQ(pass, (std::vector<std::string>{
                        "duplication.AcquireNextFrame = 35 ms",
                        "frame.QueryInterface(ID3D11Texture2D)",
                        "context.CopySubresourceRegion = staging texture 0 at 0,0,0 from desktop texture 0 box "
                        "10,20,0-410,320,1",
                        "context.Map = staging texture 0 type 1 flags 0",
                        "context.Unmap = staging texture 0",
                        "release desktop texture",
                        "duplication.ReleaseFrame",
                        "release frame",
                        "MFCreateMemoryBuffer = 180000",
                        "buffer.Lock = maximum null current null",
                        "buffer.Unlock",
                        "buffer.SetCurrentLength = 180000",
                        "MFCreateSample",
                        "sample.AddBuffer = buffer",
                        "sample.SetSampleTime = 0",
                        "sample.SetSampleDuration = 333333",
                        "writer.WriteSample = stream 2 time 0 duration 333333 bytes 180000",
                        "release sample",
                        "release buffer",
                    }));
}

struct Layout {
    const char* name;
    RECT desktop;
    RECT region;
    const char* box;
    std::size_t bytes;
};

TEST(VideoCapture, CropsTheRegionOutOfItsOutput)
{
    const Layout layouts[] = {
        {"right of primary", {1920, 0, 3840, 1080}, {2000, 100, 2400, 400}, "80,100,0-480,400,1", 180000},
        {"left of primary", {-1920, 0, 0, 1080}, {-1000, 200, -600, 500}, "920,200,0-1320,500,1", 180000},
        {"whole output", {0, 0, 640, 480}, {0, 0, 640, 480}, "0,0,0-640,480,1", 460800},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::wstring path = pathFor("crop");
        std::atomic<bool> stop{false};
        standin::Script script = stillDesktop(stop, 1);
        script.adapters = {{standin::Output{layout.desktop, DXGI_MODE_ROTATION_IDENTITY, Monitor}}};
        standin::play(script);
        ASSERT_EQ(record(path, layout.region, stop), "");
        EXPECT_TRUE(logged("context.CopySubresourceRegion = staging texture 0 at 0,0,0 from desktop texture 0 box " +
                           std::string(layout.box)));
        ASSERT_EQ(standin::record().samples.size(), 1u);
        EXPECT_EQ(standin::record().samples[0].bytes, layout.bytes);
    }
}

TEST(VideoCapture, SearchesEveryAdapterAndOutputInOrder)
{
    const std::wstring path = pathFor("search");
    std::atomic<bool> stop{false};
    standin::Script script = stillDesktop(stop, 1);
    const HMONITOR third = reinterpret_cast<HMONITOR>(static_cast<std::intptr_t>(0x3003));
    script.adapters = {
        {standin::Output{RECT{0, 0, 1920, 1080}, DXGI_MODE_ROTATION_IDENTITY, OtherMonitor}},
        {},
        {standin::Output{RECT{1920, 0, 3840, 1080}, DXGI_MODE_ROTATION_IDENTITY, OtherMonitor},
         standin::Output{RECT{-800, -600, 0, 0}, DXGI_MODE_ROTATION_IDENTITY, third}},
    };
    standin::play(script);
    ASSERT_EQ(record(path, RECT{-100, -100, -20, -20}, stop, third), "");
    const auto& calls = standin::record().calls;
    const std::vector<std::string> search(calls.begin() + 2, calls.begin() + position("D3D11CreateDevice = adapter2 "
                                                                                      "driver 0 software none flags "
                                                                                      "0x20 levels default sdk 7 level "
                                                                                      "none"));
    EXPECT_EQ(search, (std::vector<std::string>{
                          "factory.EnumAdapters1 = 0",
                          "adapter0.EnumOutputs = 0",
                          "output0.0.GetDesc",
                          "release output0.0",
                          "adapter0.EnumOutputs = 1",
                          "release adapter0",
                          "factory.EnumAdapters1 = 1",
                          "adapter1.EnumOutputs = 0",
                          "release adapter1",
                          "factory.EnumAdapters1 = 2",
                          "adapter2.EnumOutputs = 0",
                          "output2.0.GetDesc",
                          "release output2.0",
                          "adapter2.EnumOutputs = 1",
                          "output2.1.GetDesc",
                      }));
    EXPECT_TRUE(logged("context.CopySubresourceRegion = staging texture 0 at 0,0,0 from desktop texture 0 box "
                       "700,500,0-780,580,1"));
}

// The releases that follow the last platform call (MFShutdown aside), and the same releases in the fixed
// clean-up order: the output being examined before its adapter, the set-up objects before what the loop
// would have kept.
std::pair<std::vector<std::string>, std::vector<std::string>> releasesAfterTheFailure()
{
    static const std::vector<std::string> order = {"release output1", "release output0.0",       "release adapter0",
                                                   "release factory", "release staging texture", "release duplication",
                                                   "release context", "release device"};
    const auto& calls = standin::record().calls;
    auto first = calls.end();
    while (first != calls.begin() && (std::prev(first)->rfind("release ", 0) == 0 || *std::prev(first) == "MFShutdown"))
        --first;
    std::vector<std::string> made;
    std::copy_if(first, calls.end(), std::back_inserter(made),
                 [](const std::string& entry) { return entry != "MFShutdown"; });
    std::vector<std::string> ordered;
    std::copy_if(order.begin(), order.end(), std::back_inserter(ordered), [&](const std::string& release) {
        return std::find(made.begin(), made.end(), release) != made.end();
    });
    return {made, ordered};
}

struct SetUpFailure {
    const char* name;
    std::function<void(standin::Script&)> change;
    RECT region;
    std::string text;
    bool mediaFoundationStarted;
};

TEST(VideoCapture, SetUpFailuresLeaveNoFileAndUndoTheStart)
{
    auto fail = [](const char* call) {
        return [call](standin::Script& script) { script.failures = {{call, Injected, 1}}; };
    };
    auto rotate = [](DXGI_MODE_ROTATION rotation) {
        return [rotation](standin::Script& script) { script.adapters[0][0].rotation = rotation; };
    };
    const auto none = [](standin::Script&) {};
    const RECT inside{100, 100, 300, 200};
    const std::string rotated = "Rotated monitors are not supported in this version";
    const std::string moved = "Monitor layout changed; select again";
    const SetUpFailure failures[] = {
        {"Media Foundation", fail("MFStartup"), inside, std::string("Media Foundation startup") + InjectedText, false},
        {"factory", fail("CreateDXGIFactory1"), inside, std::string("DXGI factory") + InjectedText, true},
        {"adapters", fail("factory.EnumAdapters1"), inside, std::string("Enumerate adapters") + InjectedText, true},
        {"outputs", fail("adapter0.EnumOutputs"), inside, std::string("Enumerate outputs") + InjectedText, true},
        {"description", fail("output0.0.GetDesc"), inside, std::string("Output description") + InjectedText, true},
        {"device", fail("D3D11CreateDevice"), inside, std::string("D3D11 device") + InjectedText, true},
        {"output1", fail("output0.0.QueryInterface(IDXGIOutput1)"), inside,
         std::string("Desktop duplication support") + InjectedText, true},
        {"duplication", fail("output1.DuplicateOutput"), inside,
         std::string("Duplicate desktop (local unlocked desktop required)") + InjectedText, true},
        {"staging", fail("device.CreateTexture2D"), inside, std::string("Crop texture") + InjectedText, true},
        {"disconnected", none, inside, "Selected monitor disconnected", true},
        {"portrait", rotate(DXGI_MODE_ROTATION_ROTATE90), inside, rotated, true},
        {"upside down", rotate(DXGI_MODE_ROTATION_ROTATE180), inside, rotated, true},
        {"portrait flipped", rotate(DXGI_MODE_ROTATION_ROTATE270), inside, rotated, true},
        {"unspecified", rotate(DXGI_MODE_ROTATION_UNSPECIFIED), inside, rotated, true},
        {"wider", none, RECT{0, 0, 641, 480}, moved, true},
        {"left of it", none, RECT{-1, 0, 64, 64}, moved, true},
        {"above it", none, RECT{0, -2, 64, 64}, moved, true},
        {"below it", none, RECT{0, 400, 64, 482}, moved, true},
    };
    for (const SetUpFailure& failure : failures) {
        SCOPED_TRACE(failure.name);
        const std::wstring path = pathFor("setup-failure");
        std::atomic<bool> stop{false};
        standin::Script script = stillDesktop(stop, 1);
        failure.change(script);
        standin::play(script);
        const HMONITOR monitor = std::string(failure.name) == "disconnected" ? OtherMonitor : Monitor;
        bool left = false;
        std::string error;
        onFreshThread([&] {
            error = record(path, failure.region, stop, monitor);
            left = apartmentLeft();
        });
        EXPECT_EQ(error, failure.text);
        EXPECT_TRUE(left);
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(standin::record().liveObjects, 0);
        EXPECT_EQ(standin::record().calls.back() == "MFShutdown", failure.mediaFoundationStarted)
            << standin::record().calls.back();
        const auto [made, ordered] = releasesAfterTheFailure();
        EXPECT_EQ(made, ordered);
    }
}

TEST(VideoCapture, FailsOnASingleThreadedApartmentWithoutStartingMediaFoundation)
{
    std::atomic<bool> stop{false};
    standin::play(stillDesktop(stop, 1));
    std::string error;
    onFreshThread([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
        error = record(pathFor("sta"), RECT{0, 0, 64, 64}, stop);
        CoUninitialize();
    });
    EXPECT_EQ(error, "COM startup (0x80010106)");
    EXPECT_TRUE(standin::record().calls.empty());
}

TEST(VideoCapture, RunsInsideAnExistingMultithreadedApartment)
{
    std::atomic<bool> stop{false};
    standin::play(stillDesktop(stop, 1));
    std::string error;
    HRESULT afterwards = E_FAIL;
    bool left = false;
    onFreshThread([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        error = record(pathFor("mta"), RECT{0, 0, 64, 64}, stop);
        // Still in the apartment the thread entered itself (not released once too often) ...
        afterwards = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CoUninitialize();
        // ... and out of it after the thread's own one release (not left entered once more).
        CoUninitialize();
        left = apartmentLeft();
    });
    EXPECT_EQ(error, "");
    EXPECT_EQ(afterwards, S_FALSE);
    EXPECT_TRUE(left);
}

struct LoopFailure {
    const char* call;
    standin::Acquire acquire;
    std::string text;
};

TEST(VideoCapture, LoopFailuresHandBackTheFrameAndLeaveTheFileUnfinalized)
{
    const auto frame = Acquire::frame(Red);
    const LoopFailure failures[] = {
        {"", Acquire::failure(DXGI_ERROR_ACCESS_LOST), "Acquire desktop (display mode/lock changed) (0x887a0026)"},
        {"frame.QueryInterface(ID3D11Texture2D)", frame, std::string("Desktop texture") + InjectedText},
        {"context.Map", frame, std::string("Map crop") + InjectedText},
        {"MFCreateMemoryBuffer", frame, std::string("Frame buffer") + InjectedText},
        {"buffer.Lock", frame, std::string("Lock buffer") + InjectedText},
        {"buffer.Unlock", frame, std::string("Unlock buffer") + InjectedText},
        {"buffer.SetCurrentLength", frame, std::string("Buffer length") + InjectedText},
        {"MFCreateSample", frame, std::string("Frame sample") + InjectedText},
        {"sample.AddBuffer", frame, std::string("Sample buffer") + InjectedText},
        {"sample.SetSampleTime", frame, std::string("Frame timestamp") + InjectedText},
        {"sample.SetSampleDuration", frame, std::string("Frame duration") + InjectedText},
        {"writer.WriteSample", frame, std::string("Encode frame") + InjectedText},
    };
    for (const LoopFailure& failure : failures) {
        SCOPED_TRACE(failure.text);
        const std::wstring path = pathFor("loop-failure");
        std::atomic<bool> stop{false};
        standin::Script script = stillDesktop(stop, 100);
        script.acquires = {failure.acquire};
        if (*failure.call)
            script.failures = {{failure.call, Injected, 1}};
        standin::play(script);
        EXPECT_EQ(record(path, RECT{0, 0, 64, 64}, stop), failure.text);
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_FALSE(logged("writer.Finalize"));
        if (failure.acquire.kind == Acquire::Kind::Frame) {
            EXPECT_LT(position("duplication.ReleaseFrame"), position("release duplication"));
            EXPECT_LT(position("release desktop texture"), position("duplication.ReleaseFrame"));
            EXPECT_LT(position("duplication.ReleaseFrame"), position("release frame"));
        }
        const auto& calls = standin::record().calls;
        const std::vector<std::string> end(calls.end() - 6, calls.end());
        EXPECT_EQ(end, (std::vector<std::string>{"release writer", "release staging texture", "release duplication",
                                                 "release context", "release device", "MFShutdown"}));
        EXPECT_EQ(standin::record().liveObjects, 0);
    }
}

struct LateFailure {
    const char* name;
    Acquire acquire;          // the answer after the frames written
    standin::Failure failure; // a call made to fail then, if any
    std::string text;
    bool endsEarly; // the capture side ends the clip early; the encoder side still fails the recording
};

TEST(VideoCapture, CaptureFailuresAfterTheFirstFrameEndTheClipEarly)
{
    constexpr std::size_t Written = 5;
    const auto frame = Acquire::frame(Red);
    const std::string lost = "Acquire desktop (display mode/lock changed) (0x887a0026)";
    const LateFailure failures[] = {
        {"duplication lost", Acquire::failure(DXGI_ERROR_ACCESS_LOST), {}, lost, true},
        {"desktop texture",
         frame,
         {"frame.QueryInterface(ID3D11Texture2D)", Injected, 2},
         std::string("Desktop texture") + InjectedText,
         true},
        {"map", frame, {"context.Map", Injected, 2}, std::string("Map crop") + InjectedText, true},
        {"encode",
         frame,
         {"writer.WriteSample", Injected, Written + 1},
         std::string("Encode frame") + InjectedText,
         false},
        {"finalize",
         Acquire::failure(DXGI_ERROR_ACCESS_LOST),
         {"writer.Finalize", Injected, 1},
         std::string("Finalize MP4") + InjectedText,
         false},
    };
    for (const LateFailure& failure : failures) {
        SCOPED_TRACE(failure.name);
        const std::wstring path = pathFor("late-failure");
        std::atomic<bool> stop{false};
        standin::Script script = stillDesktop(stop, 100);
        script.acquires.resize(Written, Acquire::timeout());
        script.acquires.push_back(failure.acquire);
        if (!failure.failure.call.empty())
            script.failures = {failure.failure};
        standin::play(script);
        std::string thrown;
        std::string early;
        bool left = false;
        onFreshThread([&] {
            try {
                if (const auto ended = video::recordRegion(Monitor, RECT{0, 0, 64, 64}, path, stop))
                    early = ended->what();
            } catch (const std::runtime_error& error) {
                thrown = error.what();
            }
            left = apartmentLeft();
        });
        EXPECT_EQ(early, failure.endsEarly ? failure.text : "");
        EXPECT_EQ(thrown, failure.endsEarly ? "" : failure.text);
        EXPECT_TRUE(left);
        EXPECT_EQ(standin::record().liveObjects, 0);
        EXPECT_LT(position("release frame"), position("release duplication"));
        if (!failure.endsEarly)
            continue;
        // Every frame acquired, the failing pass's own too, is handed back before the clip is finalized.
        const auto& calls = standin::record().calls;
        const auto finalize = calls.begin() + position("writer.Finalize");
        EXPECT_EQ(std::count(calls.begin(), finalize, "duplication.ReleaseFrame"),
                  std::ranges::count(script.acquires, Acquire::Kind::Frame, &Acquire::kind));
        // The frames written so far, finalized: a clip like any other.
        const standin::Clip clip = standin::readClip(path);
        ASSERT_EQ(clip.samples.size(), Written);
        std::int64_t previous = -1;
        for (const auto& sample : clip.samples) {
            const std::int64_t index = gridIndex(sample.time);
            EXPECT_GT(index, previous) << sample.time;
            EXPECT_EQ(sample.duration, slotDuration(index));
            previous = index;
        }
        const std::vector<std::string> end(calls.end() - 7, calls.end());
        EXPECT_EQ(end,
                  (std::vector<std::string>{"writer.Finalize", "release writer", "release staging texture",
                                            "release duplication", "release context", "release device", "MFShutdown"}));
    }
}

TEST(VideoCapture, AFailedFinalizeIsReported)
{
    const std::wstring path = pathFor("finalize");
    std::atomic<bool> stop{false};
    standin::Script script = stillDesktop(stop, 2);
    script.failures = {{"writer.Finalize", Injected, 1}};
    standin::play(script);
    EXPECT_EQ(record(path, RECT{0, 0, 64, 64}, stop), std::string("Finalize MP4") + InjectedText);
    EXPECT_EQ(standin::record().liveObjects, 0);
}

TEST(VideoCapture, FallsBackToSoftwareEncodingAfterDeletingTheFile)
{
    const std::wstring path = pathFor("fallback");
    std::atomic<bool> stop{false};
    standin::Script script = stillDesktop(stop, 3);
    script.failures = {{"writer.BeginWriting", Injected, 1}};
    standin::play(script);
    ASSERT_EQ(record(path, RECT{0, 0, 64, 64}, stop), "");
    EXPECT_EQ(callsStartingWith("attributes.SetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS)"),
              (std::vector<std::string>{"attributes.SetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS) = 1",
                                        "attributes.SetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS) = 0"}));
    // The second writer finds no file left by the first.
    EXPECT_EQ(callsStartingWith("MFCreateSinkWriterFromURL"),
              (std::vector<std::string>{"MFCreateSinkWriterFromURL = capture-fallback.mp4 no byte stream attributes",
                                        "MFCreateSinkWriterFromURL = capture-fallback.mp4 no byte stream attributes"}));
    EXPECT_EQ(standin::readClip(path).samples.size(), 3u);
}

TEST(VideoCapture, ASecondEncoderFailureReachesTheCaller)
{
    const std::wstring path = pathFor("no-encoder");
    std::atomic<bool> stop{false};
    standin::Script script = stillDesktop(stop, 3);
    script.failures = {{"writer.BeginWriting", Injected, 1}, {"MFCreateSinkWriterFromURL", E_ACCESSDENIED, 2}};
    standin::play(script);
    EXPECT_EQ(record(path, RECT{0, 0, 64, 64}, stop), "Create MP4 (0x80070005)");
    EXPECT_EQ(callsStartingWith("duplication.AcquireNextFrame").size(), 0u);
    EXPECT_EQ(standin::record().liveObjects, 0);
}

TEST(VideoCapture, StopBeforeTheFirstFrameLeavesTheUnfinalizedFile)
{
    const std::wstring path = pathFor("stopped");
    std::atomic<bool> stop{true};
    standin::play(stillDesktop(stop, 1));
    EXPECT_EQ(record(path, RECT{0, 0, 64, 64}, stop), "Recording stopped before its first frame");
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(callsStartingWith("duplication.AcquireNextFrame").empty());
    EXPECT_FALSE(logged("writer.Finalize"));
    EXPECT_EQ(standin::record().calls.back(), "MFShutdown");
}

TEST(VideoCapture, GivesUpWhenNoDesktopFrameArrives)
{
    std::atomic<bool> stop{false};
    standin::Script script = stillDesktop(stop, 1);
    script.acquires.clear();
    script.virtualClock = true;
    standin::play(script);
    EXPECT_EQ(record(pathFor("no-frame"), RECT{0, 0, 64, 64}, stop), "No desktop frame received");
    // The first 35 ms wait that ends past five seconds gives up: the 143rd, at 5005 ms.
    const auto acquires = callsStartingWith("duplication.AcquireNextFrame");
    EXPECT_EQ(acquires.size(), 143u);
    EXPECT_EQ(std::count(acquires.begin(), acquires.end(), "duplication.AcquireNextFrame = 35 ms"),
              static_cast<std::ptrdiff_t>(acquires.size()));
    EXPECT_TRUE(standin::record().samples.empty());
}

TEST(VideoCapture, TheGridStartsAtTheFirstFrame)
{
    std::atomic<bool> stop{false};
    standin::Script script = stillDesktop(stop, 2);
    // Three waits of 35 ms go by first, on a clock that no load holds up.
    script.virtualClock = true;
    script.acquires = {Acquire::timeout(), Acquire::timeout(), Acquire::timeout(), Acquire::frame(Red)};
    standin::play(script);
    ASSERT_EQ(record(pathFor("late-start"), RECT{0, 0, 64, 64}, stop), "");
    ASSERT_EQ(standin::record().samples.size(), 2u);
    EXPECT_EQ(standin::record().samples[0].time, 0);
}

TEST(VideoCapture, ALatePassSkipsSlotsWithoutCatchingUp)
{
    std::atomic<bool> stop{false};
    standin::Script script = stillDesktop(stop, 6);
    // The third pass is held up 200 ms: six slots go by.
    script.acquires = {Acquire::frame(Red), Acquire::timeout(),
                       Acquire::timeout().after(std::chrono::milliseconds(200))};
    standin::play(script);
    ASSERT_EQ(record(pathFor("late-pass"), RECT{0, 0, 64, 64}, stop), "");
    const auto& samples = standin::record().samples;
    ASSERT_EQ(samples.size(), 6u);
    std::vector<std::int64_t> indices;
    for (const auto& sample : samples)
        indices.push_back(gridIndex(sample.time));
    EXPECT_GE(indices[2] - indices[1], 6);
    for (std::size_t i = 1; i < indices.size(); ++i)
        EXPECT_GT(indices[i], indices[i - 1]);
    // The sample before the gap keeps its own slot's duration.
    EXPECT_EQ(samples[1].duration, slotDuration(indices[1]));
}

TEST(VideoCapture, NewFramesReplaceTheRepeatedOne)
{
    const std::wstring path = pathFor("new-frames");
    std::atomic<bool> stop{false};
    standin::Script script = stillDesktop(stop, 3);
    script.acquires = {Acquire::frame(Red), Acquire::timeout(), Acquire::frame(0xFF0000FF)};
    standin::play(script);
    ASSERT_EQ(record(path, RECT{0, 0, 64, 64}, stop), "");
    const standin::Clip clip = standin::readClip(path);
    ASSERT_EQ(clip.samples.size(), 3u);
    EXPECT_EQ(clip.samples[0].bytes, clip.samples[1].bytes);
    EXPECT_EQ(clip.samples[2].bytes[0], 41); // blue
}

} // namespace
