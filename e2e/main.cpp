// End-to-end scenarios of the recorder, run against the real program from outside.
//   recorder_e2e <scenario> <recorder executable>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "e2e/drive.h"
#include "e2e/scenarios.h"

namespace {

struct Scenario {
    const wchar_t* name;
    void (*run)(const std::filesystem::path& recorderFile);
};

// The two recorder lists of e2e/CMakeLists.txt.
constexpr Scenario Scenarios[] = {
    // On OrvantoBrimlet.
    {L"startup", scenarios::startup},
    {L"instance", scenarios::unansweredInstance},
    {L"late", scenarios::lateInstance},
    {L"recent", scenarios::recentClips},
    {L"failure", scenarios::platformFailure},
    {L"refused", scenarios::refusedStartup},
    {L"fullvolume", scenarios::fullVolume},
    // On OrvantoBrimlet_standin.
    {L"recordings", scenarios::recordings},
    {L"refusals", scenarios::refusals},
    {L"menu", scenarios::trayMenu},
    {L"finishing", scenarios::finishing},
    {L"exit", scenarios::exitWhileRecording},
    {L"session", scenarios::sessionEnd},
    {L"clipboard", scenarios::busyClipboard},
    {L"stray", scenarios::strayOutcomes},
    {L"lost", scenarios::lostDuplication},
    // "poses" is no test: scripts/screenshot-recorder.sh photographs the overlay while it holds still.
    {L"poses", scenarios::poses},
};

std::string usage()
{
    std::string names;
    for (const Scenario& scenario : Scenarios)
        names += (names.empty() ? "" : "|") + drive::narrow(scenario.name);
    return "usage: recorder_e2e " + names + " <recorder.exe>\n";
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const Scenario* const end = std::end(Scenarios);
    const Scenario* const scenario =
        argc == 3 ? std::find_if(std::begin(Scenarios), end,
                                 [&](const Scenario& known) { return std::wstring_view(known.name) == argv[1]; })
                  : end;
    if (scenario == end) {
        std::fputs(usage().c_str(), stderr);
        return 2;
    }
    try {
        scenario->run(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "FAIL: %s: %s\n", drive::narrow(argv[1]).c_str(), e.what());
        return 1;
    }
    std::printf("PASS: %s\n", drive::narrow(argv[1]).c_str());
    return 0;
}
