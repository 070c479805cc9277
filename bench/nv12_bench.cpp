// Time per frame of video::bgraToNv12 beside libyuv's ARGBToNV12 and a plain copy (a memcpy of the whole BGRA
// frame), at 1920 x 1080 and 3840 x 2160, with the ratios from the same run.
//   bash scripts/bench.sh [benchmark arguments]

#include "video/nv12.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert_from_argb.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

struct Frame {
    int width;
    int height;
    std::vector<std::uint8_t> bgra;
    std::vector<std::uint8_t> out;
};

Frame makeFrame(int width, int height)
{
    Frame frame{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4),
                std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    std::mt19937 random(42);
    for (auto& byte : frame.bgra)
        byte = static_cast<std::uint8_t>(random());
    return frame;
}

void convertBrimlet(benchmark::State& state, int width, int height)
{
    Frame frame = makeFrame(width, height);
    for (auto _ : state) {
        video::bgraToNv12(frame.bgra.data(), width * 4, width, height, frame.out.data());
        benchmark::ClobberMemory();
    }
}

void convertLibyuv(benchmark::State& state, int width, int height)
{
    Frame frame = makeFrame(width, height);
    std::uint8_t* luma = frame.out.data();
    std::uint8_t* chroma = luma + static_cast<std::size_t>(width) * height;
    for (auto _ : state) {
        libyuv::ARGBToNV12(frame.bgra.data(), width * 4, luma, width, chroma, width, width, height);
        benchmark::ClobberMemory();
    }
}

void copyBytes(benchmark::State& state, int width, int height)
{
    Frame frame = makeFrame(width, height);
    for (auto _ : state) {
        std::memcpy(frame.out.data(), frame.bgra.data(), frame.bgra.size());
        benchmark::ClobberMemory();
    }
}

// Keeps each run's time per frame so the ratios come from this very run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_None) {}
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With --benchmark_repetitions the median stands for the run, else its one measurement.
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (!median && (run.run_type != Run::RT_Iteration || medians.count(run.run_name.function_name)))
                continue;
            if (median)
                medians.insert(run.run_name.function_name);
            milliseconds[run.run_name.function_name] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e3;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> milliseconds;

private:
    std::set<std::string> medians;
};

} // namespace

int main(int argc, char** argv)
{
    const struct {
        const char* name;
        int width, height;
    } sizes[] = {{"1920x1080", 1920, 1080}, {"3840x2160", 3840, 2160}};
    for (const auto& size : sizes) {
        const std::string suffix = std::string("/") + size.name;
        for (const auto& [name, function] :
             {std::pair{"brimlet", &convertBrimlet}, {"libyuv", &convertLibyuv}, {"copy", &copyBytes}})
            benchmark::RegisterBenchmark((name + suffix).c_str(), function, size.width, size.height)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-10s %14s %14s %14s %16s %14s\n", "size", "brimlet ms", "libyuv ms", "copy ms", "libyuv/brimlet",
                "brimlet/copy");
    for (const auto& size : sizes) {
        const std::string suffix = std::string("/") + size.name;
        const double ours = reporter.milliseconds["brimlet" + suffix];
        const double theirs = reporter.milliseconds["libyuv" + suffix];
        const double copied = reporter.milliseconds["copy" + suffix];
        if (ours <= 0 || copied <= 0)
            continue;
        std::printf("%-10s %14.3f %14.3f %14.3f %16.2f %14.2f\n", size.name, ours, theirs, copied, theirs / ours,
                    ours / copied);
    }
    benchmark::Shutdown();
}
