#pragma once

#include "standins/video/standin.h"

#include <algorithm>
#include <string>
#include <vector>

namespace videotest {

inline constexpr HRESULT Injected = static_cast<HRESULT>(0x8000FFFF); // E_UNEXPECTED
inline constexpr char InjectedText[] = " (0x8000ffff)";

// The log entries that start with `prefix`, in order.
inline std::vector<std::string> callsStartingWith(const std::string& prefix)
{
    std::vector<std::string> found;
    for (const std::string& entry : standin::record().calls)
        if (entry.rfind(prefix, 0) == 0)
            found.push_back(entry);
    return found;
}

inline std::vector<std::string> releases()
{
    return callsStartingWith("release ");
}

inline bool logged(const std::string& entry)
{
    const auto& calls = standin::record().calls;
    return std::find(calls.begin(), calls.end(), entry) != calls.end();
}

inline std::ptrdiff_t position(const std::string& entry)
{
    const auto& calls = standin::record().calls;
    const auto found = std::find(calls.begin(), calls.end(), entry);
    return found == calls.end() ? -1 : found - calls.begin();
}

} // namespace videotest
