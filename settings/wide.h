#pragma once
#include <windows.h>

#include <exception>
#include <string>

// An exception's text for the user. The program's own texts are ASCII; a file-system error names its path in
// UTF-8, so UTF-8 is tried first and the ANSI code page takes whatever is not valid UTF-8.
inline std::wstring wide(const std::exception& error)
{
    const std::string text = error.what();
    if (text.empty())
        return {};
    const int length = static_cast<int>(text.size());
    for (const UINT codePage : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
        const DWORD flags = codePage == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
        const int units = MultiByteToWideChar(codePage, flags, text.data(), length, nullptr, 0);
        if (units > 0) {
            std::wstring result(static_cast<size_t>(units), L'\0');
            MultiByteToWideChar(codePage, flags, text.data(), length, result.data(), units);
            return result;
        }
    }
    // Unreachable in practice: every byte maps in the ANSI code page. Widen byte by byte as a last resort.
    std::wstring result;
    for (const char byte : text)
        result += static_cast<wchar_t>(static_cast<unsigned char>(byte));
    return result;
}
