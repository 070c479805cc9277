#pragma once
// Test-only: Wine accepts balloon notices but never shows them, so the recorder built on the video stand-in also
// writes each one it shows into "notices.log" beside its data folder, in the local application data folder where
// the scenarios read them. The shipped recorder has none of this.
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace notices {

struct Notice {
    DWORD icon; // NIIF_INFO, NIIF_WARNING or NIIF_ERROR
    std::wstring text;

    bool operator==(const Notice&) const = default;
};

inline constexpr wchar_t LogName[] = L"notices.log";

// Appends one notice; a notice that cannot be written is lost, as a balloon would be.
void write(const std::filesystem::path& dataFolder, const std::wstring& text, DWORD icon) noexcept;

// Every notice in the log of a local application data folder, oldest first.
std::vector<Notice> read(const std::filesystem::path& localAppData);

} // namespace notices
