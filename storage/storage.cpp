#include "storage/storage.h"

#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string_view>
#include <vector>

namespace storage {
namespace {

constexpr std::size_t keptClips = 5;
constexpr DWORD folderOrLink = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

[[noreturn]] void failStep(const char* step, HRESULT result)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s (0x%08lx)", step, static_cast<unsigned long>(result));
    throw std::runtime_error(text);
}

// INVALID_FILE_ATTRIBUTES has the reparse bit too, so a folder that cannot be examined counts as a link.
bool linkedFolder(const std::filesystem::path& folder)
{
    return (GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool plainFile(const std::filesystem::path& file)
{
    const DWORD attributes = GetFileAttributesW(file.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & folderOrLink) == 0;
}

// Each byte becomes one unit by sign extension, so no byte above 0x7F can spell an owned name.
std::wstring widen(std::string_view line)
{
    std::wstring wide;
    wide.reserve(line.size());
    for (const char byte : line)
        wide.push_back(static_cast<wchar_t>(static_cast<signed char>(byte)));
    return wide;
}

struct TaskMemory {
    void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

std::filesystem::path localAppData()
{
    PWSTR raw = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &raw);
    const std::unique_ptr<wchar_t, TaskMemory> folder(raw);
    if (FAILED(result))
        failStep("LocalAppData", result);
    return folder.get();
}

// Binary: a text-mode stream ends at a Ctrl+Z byte and would drop every clip listed after it. A CR is dropped
// only before a LF, as text mode drops it.
std::vector<std::wstring> readLedger(const std::filesystem::path& folder, std::set<std::wstring>& seen)
{
    std::vector<std::wstring> listed;
    std::ifstream in(folder / L"completed.txt", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!in.eof() && line.ends_with('\r'))
            line.pop_back();
        std::wstring name = widen(line);
        if (clip::ownedName(name) && seen.insert(name).second && plainFile(folder / name))
            listed.push_back(std::move(name));
    }
    return listed;
}

} // namespace

// Replaces the ledger by a move, so a reader sees the old or the new list, never half of one.
static void ledger(const std::filesystem::path& folder, const std::vector<std::wstring>& names)
{
    const std::filesystem::path replacement = folder / L"completed.txt.new";
    std::ofstream out(replacement, std::ios::out | std::ios::trunc);
    for (const std::wstring& name : names) {
        for (const wchar_t unit : name)
            out.put(static_cast<char>(unit & 0xFF));
        out.put('\n');
    }
    out.close();
    if (out.fail() || out.bad())
        throw std::runtime_error("Cannot write recording ownership ledger; check free space and folder permissions");

    if (!MoveFileExW(replacement.c_str(), (folder / L"completed.txt").c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        throw std::runtime_error("Cannot replace recording ownership ledger (Windows error " + std::to_string(error) +
                                 ")");
    }
}

std::filesystem::path root()
{
    const std::filesystem::path data = localAppData() / L"Orvanto Brimlet";
    std::filesystem::create_directories(data / L"Recordings");
    if (linkedFolder(data) || linkedFolder(data / L"Recordings"))
        throw std::runtime_error("App data folder must not be a junction/symlink");
    return physicalPath(data, false);
}

std::filesystem::path newRecording(const std::filesystem::path& folder)
{
    GUID id{};
    const HRESULT result = CoCreateGuid(&id);
    if (FAILED(result))
        failStep("Recording ID", result);
    wchar_t braced[40]{};
    StringFromGUID2(id, braced, 40);

    std::wstring name = L"clip-";
    for (const wchar_t unit : std::wstring_view(braced + 1, 36))
        name.push_back(unit >= L'A' && unit <= L'F' ? static_cast<wchar_t>(unit - L'A' + L'a') : unit);
    name += L".mp4";
    return folder / name;
}

// The ledger is rewritten before anything is deleted, so a failure part-way never forgets an existing clip.
void retain(const std::filesystem::path& folder, const std::filesystem::path& completed)
{
    const std::wstring completedName = completed.filename().wstring();
    if (completed.parent_path() != folder || !clip::ownedName(completedName))
        throw std::runtime_error("Invalid completed recording name");
    if (linkedFolder(folder))
        throw std::runtime_error("Refusing retention in a linked folder");

    std::set<std::wstring> seen;
    std::vector<std::wstring> kept = readLedger(folder, seen);
    if (!seen.contains(completedName))
        kept.push_back(completedName);
    ledger(folder, kept);

    if (kept.size() <= keptClips)
        return;
    while (kept.size() > keptClips) {
        const std::filesystem::path oldest = folder / kept.front();
        const DWORD attributes = GetFileAttributesW(oldest.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) {
            if ((attributes & folderOrLink) != 0)
                throw std::runtime_error("Retention refused a linked/non-file entry");
            if (!DeleteFileW(oldest.c_str()))
                throw std::runtime_error("Could not remove an old owned clip (file may be in use)");
        }
        kept.erase(kept.begin());
    }
    ledger(folder, kept);
}

} // namespace storage
