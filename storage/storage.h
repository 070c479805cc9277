#pragma once

// Clip storage: the data folder, clip names, the ownership ledger with retention, and the clipboard hand-off.
// The inline functions below also serve programs built without storage.cpp.

#include <windows.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace clip {

// The one rule for files this program made: "clip-", a lower-case GUID, ".mp4". Looks at the name only.
inline bool ownedName(const std::wstring& name) noexcept
{
    constexpr std::size_t nameLength = 45;
    if (name.size() != nameLength || name.compare(0, 5, L"clip-") != 0 || name.compare(41, 4, L".mp4") != 0)
        return false;
    for (std::size_t at = 5; at <= 40; ++at) {
        const wchar_t unit = name[at];
        const bool dashPosition = at == 13 || at == 18 || at == 23 || at == 28;
        const bool lowerHex = (unit >= L'0' && unit <= L'9') || (unit >= L'a' && unit <= L'f');
        if (dashPosition ? unit != L'-' : !lowerHex)
            return false;
    }
    return true;
}

} // namespace clip

namespace storage {

// Drops the "\\?\" prefix where the shell has a shorter spelling of the same path.
inline std::wstring shellPath(std::wstring finalPath)
{
    if (finalPath.starts_with(LR"(\\?\UNC\)"))
        return LR"(\\)" + finalPath.substr(8);
    if (finalPath.starts_with(LR"(\\?\)") && finalPath.size() > 6 && finalPath[5] == L':')
        return finalPath.substr(4);
    return finalPath;
}

// The final path of a file or folder after links, junctions and mapped drives, in shell form.
// Sharing only reading keeps out a file that something still writes.
inline std::filesystem::path physicalPath(const std::filesystem::path& target, bool isFile)
{
    struct OpenFile {
        HANDLE handle;
        ~OpenFile() { CloseHandle(handle); }
    };
    const HANDLE handle = CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      isFile ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        throw std::runtime_error("Cannot open completed clip/data folder");
    const OpenFile file{handle};

    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.handle, &info))
        throw std::runtime_error("Completed clip is empty or not a file");
    const bool folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const bool empty = info.nFileSizeHigh == 0 && info.nFileSizeLow == 0;
    if (isFile && (folder || empty))
        throw std::runtime_error("Completed clip is empty or not a file");

    const DWORD needed = GetFinalPathNameByHandleW(file.handle, nullptr, 0, 0);
    if (needed == 0)
        throw std::runtime_error("Cannot resolve physical clip path");
    std::wstring finalPath(needed + 1, L'\0');
    const DWORD written = GetFinalPathNameByHandleW(file.handle, finalPath.data(), needed + 1, 0);
    if (written == 0 || written >= needed + 1)
        throw std::runtime_error("Cannot resolve physical clip path");
    finalPath.resize(written);
    return shellPath(std::move(finalPath));
}

// Creates the data folder and its "Recordings" folder when missing; returns the data folder's physical path.
std::filesystem::path root();

// The folder joined with a new clip name; touches no file.
std::filesystem::path newRecording(const std::filesystem::path& folder);

// Lists the published clip in the folder's ledger and deletes the oldest listed clips beyond the newest five.
void retain(const std::filesystem::path& folder, const std::filesystem::path& completed);

// Puts the finished clip on the clipboard as a file drop naming its physical path. Never throws.
bool clipboard(HWND owner, const std::filesystem::path& clip);

} // namespace storage
