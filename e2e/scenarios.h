#pragma once
// The end-to-end scenarios, each run against the recorder executable it is given; main.cpp names them.
#include <filesystem>

namespace scenarios {

// On the shipped recorder, OrvantoBrimlet (shipped_scenarios.cpp).
void startup(const std::filesystem::path& recorderFile);
void unansweredInstance(const std::filesystem::path& recorderFile);
void refusedStartup(const std::filesystem::path& recorderFile);
void fullVolume(const std::filesystem::path& recorderFile);
void recentClips(const std::filesystem::path& recorderFile);
void platformFailure(const std::filesystem::path& recorderFile);
void lateInstance(const std::filesystem::path& recorderFile);

// On OrvantoBrimlet_standin, the recorder built on the video stand-in (standin_scenarios.cpp).
void recordings(const std::filesystem::path& recorderFile);
void refusals(const std::filesystem::path& recorderFile);
void exitWhileRecording(const std::filesystem::path& recorderFile);
void busyClipboard(const std::filesystem::path& recorderFile);
void sessionEnd(const std::filesystem::path& recorderFile);
void trayMenu(const std::filesystem::path& recorderFile);
void finishing(const std::filesystem::path& recorderFile);
void strayOutcomes(const std::filesystem::path& recorderFile);
void lostDuplication(const std::filesystem::path& recorderFile);
void poses(const std::filesystem::path& recorderFile);

} // namespace scenarios
