#pragma once

#include <windows.h>

#include <cstdio>
#include <stdexcept>

namespace video {

// A failed platform call reads as its step text followed by the HRESULT in hexadecimal.
[[noreturn]] inline void fail(const char* step, HRESULT result)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s (0x%08lx)", step, static_cast<unsigned long>(result));
    throw std::runtime_error(text);
}

inline void check(HRESULT result, const char* step)
{
    if (FAILED(result))
        fail(step, result);
}

} // namespace video
