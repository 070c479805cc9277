#pragma once

// Test-only stand-in for DXGI desktop duplication, Direct3D 11 and the Media Foundation sink
// writer, which Wine lacks. Linked into test programs in place of the platform's import
// libraries, it answers the platform entry points with objects of its own. Without a script it
// shows the real primary monitor and writes what it receives into the output file (see
// standin_clip.h); with one, a test chooses the outputs, the desktop frames and failing calls,
// and reads back every call the code made. In a recorder built on it, the environment variable
// BRIMLET_STANDIN_FRAMES=N loses the duplication after N frames: every later acquisition fails
// with DXGI_ERROR_ACCESS_LOST (see also finalize_gate.h). It also paces the capture loop
// (video/pacing.h): on the steady clock, or on a virtual one that a script asks for.

#include <windows.h>
#include <dxgi.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace standin {

struct Output {
    RECT desktop{};
    DXGI_MODE_ROTATION rotation = DXGI_MODE_ROTATION_IDENTITY;
    HMONITOR monitor = nullptr;
};

// One answer of AcquireNextFrame.
struct Acquire {
    enum class Kind { Frame, Timeout, Fail };
    Kind kind = Kind::Timeout;
    std::uint32_t colour = 0;           // a frame's every pixel, 0xAARRGGBB
    bool realScreen = false;            // a frame that shows the real screen instead
    HRESULT result = S_OK;              // what a Fail answer returns
    std::chrono::milliseconds delay{0}; // waited before answering

    static Acquire frame(std::uint32_t colour);
    static Acquire screen();
    static Acquire timeout();
    static Acquire failure(HRESULT result);
    Acquire after(std::chrono::milliseconds wait) const;
};

// The `occurrence`-th call named `call` (a key as logged in Record::calls, without " = value")
// returns `result` instead of succeeding.
struct Failure {
    std::string call;
    HRESULT result = E_FAIL;
    int occurrence = 1;
};

struct Script {
    std::vector<std::vector<Output>> adapters; // empty: one adapter showing the real primary monitor
    std::deque<Acquire> acquires;              // answers in order, then `afterwards` for ever
    Acquire afterwards = Acquire::timeout();
    std::vector<Failure> failures;
    DWORD streamIndex = 0;                 // what AddStream hands out
    std::atomic<bool>* stopFlag = nullptr; // set once `stopAfterSamples` samples are written
    std::size_t stopAfterSamples = 0;
    // The capture loop's clock starts at the steady clock's epoch and moves only, at once, by the acquisitions'
    // delays and time-outs and by the loop's sleeps: the passes take the time scripted whatever the machine's load.
    bool virtualClock = false;
};

struct WrittenSample {
    DWORD stream;
    std::int64_t time;
    std::int64_t duration;
    std::size_t bytes;
    std::chrono::steady_clock::time_point written; // when WriteSample was called, on the capture loop's clock
};

struct Record {
    // Every call in order: "label.Method(detail) = value" or "Function = value"; an object's last
    // release reads "release label", and a caller's release that leaves it alive "label.Release = N"
    // (N references left). Labels: factory, adapterA, outputA.O (adapter and output
    // index), output1 (the IDXGIOutput1 view), device, context, duplication, frame,
    // "desktop texture", "staging texture", attributes, "media type N" (in creation order),
    // writer, buffer, sample. An attribute setter's detail is the attribute's name, for example
    // "media type 1.SetUINT32(MF_MT_AVG_BITRATE) = 12000000". The bytes of each sample are in the
    // written file (standin_clip.h).
    std::vector<std::string> calls;
    std::vector<WrittenSample> samples;
    std::vector<std::chrono::steady_clock::time_point> wakes; // each time the capture loop slept until
    int liveObjects = 0;
};

// Scripted mode: clears the record and logs every call from now on.
void play(Script script);
// The default: the real primary monitor and screen, nothing logged.
void playScreen();
const Record& record();

} // namespace standin
