#line 2 "tests/handoff_check"
// The hand-off on the live desktop: files that are not finished clips leave the clipboard alone; the clip does not.
#undef NDEBUG
#include "storage/storage.h"
#include <shlobj.h>
#include <assert.h>
#include <fstream>
#include <iostream>
namespace fs = std::filesystem;
int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::cerr << "Usage: handoff_check FRESH_DIRECTORY HARMLESS_MP4\n";
        return 2;
    }
    const fs::path dir = argv[1], source = argv[2];
    if (!fs::is_regular_file(source) || !fs::create_directory(dir))
        return 2;
    const HWND owner =
        CreateWindowExW(0, L"STATIC", L"Orvanto handoff test", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    assert(owner);
    assert(storage::shellPath(L"\\\\?\\C:\\test.mp4") == L"C:\\test.mp4");
    assert(storage::shellPath(L"\\\\?\\UNC\\server\\share\\test.mp4") == L"\\\\server\\share\\test.mp4");

    // From here on nothing but the accepted clip may change the clipboard.
    const DWORD sequence = GetClipboardSequenceNumber();
    assert(!storage::clipboard(owner, dir / L"missing.mp4"));
    std::ofstream{dir / L"empty.mp4"};
    assert(!storage::clipboard(owner, dir / L"empty.mp4"));
    assert(GetClipboardSequenceNumber() == sequence);

    const fs::path partial = dir / L"fixture-é.partial.mp4";
    const fs::path final = dir / L"fixture-é.mp4";
    assert(CopyFileW(source.c_str(), partial.c_str(), TRUE));
    assert(!storage::clipboard(owner, partial));
    assert(GetClipboardSequenceNumber() == sequence);
    assert(MoveFileExW(partial.c_str(), final.c_str(), MOVEFILE_WRITE_THROUGH));
    const HANDLE writer =
        CreateFileW(final.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    assert(writer != INVALID_HANDLE_VALUE);
    assert(!storage::clipboard(owner, final));
    assert(GetClipboardSequenceNumber() == sequence);
    CloseHandle(writer);

    assert(storage::clipboard(owner, final));
    assert(OpenClipboard(owner));
    const HANDLE memory = GetClipboardData(CF_HDROP);
    assert(memory);
    const auto* drop = static_cast<const DROPFILES*>(GlobalLock(memory));
    assert(drop && drop->fWide && drop->pFiles == sizeof(DROPFILES));
    const auto* text = reinterpret_cast<const wchar_t*>(reinterpret_cast<const BYTE*>(drop) + drop->pFiles);
    // One path, then the second NUL that ends the list; the path is the physical one, é and all.
    assert(text[wcslen(text) + 1] == 0);
    assert(std::wstring(text) == storage::physicalPath(final, true).wstring());
    GlobalUnlock(memory);
    CloseClipboard();
    DestroyWindow(owner);
    std::cout << "PASS: missing/empty/partial/writer-open files preserve clipboard; "
                 "finalized Unicode physical CF_HDROP, double-null, DOS/UNC paths\n";
    return 0;
}
