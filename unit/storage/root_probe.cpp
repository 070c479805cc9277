// Prints what storage::root makes of the real data folder: its path (twice, to show it is stable) or its error.
#include "storage/storage.h"

#include <iostream>

int wmain()
{
    try {
        const std::filesystem::path first = storage::root(), second = storage::root();
        std::wcout << first.wstring() << L'\n' << second.wstring() << L'\n';
        return 0;
    } catch (const std::exception& error) {
        std::cout << error.what() << '\n';
        return 1;
    }
}
