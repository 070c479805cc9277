#include "storage/storage.h"

#include <shlobj.h>

#include <cstring>

namespace storage {
namespace {

// Frees the block on every way out until the clipboard has taken it.
class GlobalBlock {
public:
    explicit GlobalBlock(SIZE_T bytes) : handle_(GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes)) {}
    GlobalBlock(const GlobalBlock&) = delete;
    GlobalBlock& operator=(const GlobalBlock&) = delete;
    ~GlobalBlock()
    {
        if (handle_)
            GlobalFree(handle_);
    }
    HGLOBAL get() const { return handle_; }
    void release() { handle_ = nullptr; }

private:
    HGLOBAL handle_;
};

class OpenedClipboard {
public:
    explicit OpenedClipboard(HWND owner) : open_(OpenClipboard(owner) != FALSE) {}
    OpenedClipboard(const OpenedClipboard&) = delete;
    OpenedClipboard& operator=(const OpenedClipboard&) = delete;
    ~OpenedClipboard()
    {
        if (open_)
            CloseClipboard();
    }
    bool open() const { return open_; }

private:
    bool open_;
};

// Refuses, before opening the file, names that can only be a clip still being written or no clip at all.
bool finishedClipName(const std::filesystem::path& clip)
{
    return clip.extension() == L".mp4" && clip.filename().wstring().find(L".partial") == std::wstring::npos;
}

} // namespace

bool clipboard(HWND owner, const std::filesystem::path& clip)
{
    try {
        if (!finishedClipName(clip))
            return false;
        const std::wstring physical = physicalPath(clip, true).wstring();

        // DROPFILES header, the path with its NUL, and the NUL that ends the list (left by the zero fill).
        const SIZE_T pathBytes = (physical.size() + 1) * sizeof(wchar_t);
        GlobalBlock block(sizeof(DROPFILES) + pathBytes + sizeof(wchar_t));
        if (!block.get())
            return false;
        auto* drop = static_cast<DROPFILES*>(GlobalLock(block.get()));
        if (!drop)
            return false;
        drop->pFiles = sizeof(DROPFILES);
        drop->fWide = TRUE;
        std::memcpy(reinterpret_cast<BYTE*>(drop) + sizeof(DROPFILES), physical.c_str(), pathBytes);
        GlobalUnlock(block.get());

        const OpenedClipboard board(owner);
        if (!board.open() || !EmptyClipboard() || !SetClipboardData(CF_HDROP, block.get()))
            return false;
        block.release();
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace storage
