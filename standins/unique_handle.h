#pragma once
// One handle closer for the test-side programs and stand-ins; the shipped recorder keeps its own, since nothing
// under standins/ may be linked into it.
#include <windows.h>

#include <memory>

namespace testside {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

} // namespace testside
