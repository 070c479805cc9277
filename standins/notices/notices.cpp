#include "standins/notices/notices.h"
#include "standins/unique_handle.h"

#include <cstring>
#include <cwchar>
#include <fstream>
#include <iterator>

namespace notices {
namespace {

// A record is the icon's number, a tab and the text, in UTF-16, ended by a NUL: texts may span lines.
constexpr wchar_t Separator = L'\t';
constexpr wchar_t End = L'\0';

using testside::UniqueHandle;

} // namespace

void write(const std::filesystem::path& dataFolder, const std::wstring& text, DWORD icon) noexcept
{
    try {
        const std::filesystem::path path = dataFolder.parent_path() / LogName;
        const HANDLE opened = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (opened == INVALID_HANDLE_VALUE)
            return;
        const UniqueHandle file(opened);
        const std::wstring record = std::to_wstring(icon) + Separator + text + End;
        DWORD written = 0;
        WriteFile(file.get(), record.data(), static_cast<DWORD>(record.size() * sizeof(wchar_t)), &written, nullptr);
    } catch (...) {
        // The notice itself has been shown; only the test loses sight of it.
    }
}

std::vector<Notice> read(const std::filesystem::path& localAppData)
{
    std::ifstream file(localAppData / LogName, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    std::wstring units(bytes.size() / sizeof(wchar_t), End);
    std::memcpy(units.data(), bytes.data(), units.size() * sizeof(wchar_t));
    std::vector<Notice> found;
    for (std::size_t start = 0, end; (end = units.find(End, start)) != std::wstring::npos; start = end + 1) {
        const std::wstring record = units.substr(start, end - start);
        const std::size_t separator = record.find(Separator);
        if (separator != std::wstring::npos)
            found.push_back({std::wcstoul(record.c_str(), nullptr, 10), record.substr(separator + 1)});
    }
    return found;
}

} // namespace notices
