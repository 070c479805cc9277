#line 2 "tests/storage_check"
// Retention through a real ledger in a scratch folder; with "--clipboard", the hand-off through the real clipboard.
// Expectations abort at once and leave the scratch folder behind for inspection.
#undef NDEBUG
#include "storage/storage.h"
#include <shlobj.h>

#include <assert.h>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <vector>

namespace fs = std::filesystem;
namespace {

void write(const fs::path& file, const char* text) { std::ofstream(file) << text; }

[[noreturn]] void failStep(const char* step, HRESULT result)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s (0x%08lx)", step, static_cast<unsigned long>(result));
    throw std::runtime_error(text);
}

void retainEight(const fs::path& scratch, std::vector<fs::path>& completed)
{
    for (int made = 0; made < 8; ++made) {
        const fs::path c = storage::newRecording(scratch);
        write(c, "test completed file");
        completed.push_back(c);
        storage::retain(scratch, c);
    }
}

void checkRetention(const fs::path& scratch, const fs::path& unrelated, const fs::path& partial,
                    const std::vector<fs::path>& completed)
{
    for (std::size_t i = 0; i < completed.size(); ++i)
        assert(fs::exists(completed[i]) == (i >= 3));
    assert(fs::exists(unrelated) && fs::exists(partial));
    bool rejected = false;
    try {
        storage::retain(scratch, scratch / L"unrelated.mp4");
    } catch (...) {
        rejected = true;
    }
    assert(rejected);
}

void checkClipboard(HWND window, const std::vector<fs::path>& completed)
{
    assert(window);
    assert(storage::clipboard(window, completed.back()));
    assert(OpenClipboard(window));
    const HANDLE h = GetClipboardData(CF_HDROP);
    assert(h);
    const auto* drop = static_cast<const DROPFILES*>(GlobalLock(h));
    assert(drop && drop->fWide);
    const auto* text = reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(drop) + drop->pFiles);
    // The list names the clip's physical path, then ends with a second NUL.
    assert(std::wstring(text) == storage::physicalPath(completed.back(), true).wstring());
    assert(text[wcslen(text) + 1] == 0);
    GlobalUnlock(h);
    EmptyClipboard();
    CloseClipboard();
    DestroyWindow(window);
    std::cout << "PASS: actual CF_HDROP file payload (clipboard was intentionally changed/cleared)\n";
}

HWND ownerWindow()
{
    return CreateWindowExW(0, L"STATIC", L"Clip test clipboard owner", 0, 0, 0, 0, 0, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    try {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(com))
            failStep("Test COM", com);
        // A path longer than the buffer counts as undeterminable rather than being read half.
        wchar_t temporary[MAX_PATH];
        const DWORD length = GetTempPathW(MAX_PATH, temporary);
        if (length == 0 || length >= MAX_PATH)
            return 1;
        const fs::path scratch = fs::path(temporary) / storage::newRecording({}).stem();
        fs::create_directory(scratch);
        struct Cleanup {
            fs::path folder;
            ~Cleanup()
            {
                std::error_code ignored;
                fs::remove_all(folder, ignored);
                CoUninitialize();
            }
        } cleanup{scratch};

        const fs::path unrelated = storage::newRecording(scratch);
        write(unrelated, "not app-owned");
        const fs::path partial = scratch / L"clip-current.partial.mp4";
        write(partial, "in progress");
        write(scratch / L"completed.txt", "../unrelated.mp4\nwrong.mp4\n");
        std::vector<fs::path> completed;
        retainEight(scratch, completed);
        checkRetention(scratch, unrelated, partial, completed);
        if (argc == 2 && std::wstring(argv[1]) == L"--clipboard")
            checkClipboard(ownerWindow(), completed);
        std::cout << "PASS: actual Windows retention leaves five ledger-owned completed clips; "
                     "unrelated/current files survive; invalid completion rejected\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << error.what() << '\n';
        return 1;
    }
}
