// Reads the resources back from built executables and checks them against what the program relies on:
// the Settings dialog template, the icon group and its PNG images, the version block and the manifest; and that
// every executable given carries the same thirteen resources, byte for byte.
//   resources_check MANIFEST EXE [EXE...]      MANIFEST: the manifest source the script compiles in
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
// Type and name as numbers: every resource of the script is numbered.
using Id = std::tuple<WORD, WORD, LANGID>;

int failures = 0;

void check(bool condition, const std::wstring& what)
{
    if (!condition) {
        std::fwprintf(stderr, L"FAIL: %ls\n", what.c_str());
        ++failures;
    }
}

constexpr LANGID EnglishUS = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

struct Walk {
    std::map<Id, Bytes> found;
    WORD type = 0;
    WORD name = 0;
};

BOOL CALLBACK eachLanguage(HMODULE module, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR parameter)
{
    auto& walk = *reinterpret_cast<Walk*>(parameter);
    const HRSRC resource = FindResourceExW(module, type, name, language);
    const auto* data = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, resource)));
    walk.found[{walk.type, walk.name, language}] = Bytes(data, data + SizeofResource(module, resource));
    return TRUE;
}

BOOL CALLBACK eachName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR parameter)
{
    auto& walk = *reinterpret_cast<Walk*>(parameter);
    check(IS_INTRESOURCE(name), L"a resource is named by a string");
    walk.name = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    return EnumResourceLanguagesW(module, type, name, eachLanguage, parameter);
}

BOOL CALLBACK eachType(HMODULE module, LPWSTR type, LONG_PTR parameter)
{
    auto& walk = *reinterpret_cast<Walk*>(parameter);
    check(IS_INTRESOURCE(type), L"a resource type is a string");
    walk.type = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(type));
    return EnumResourceNamesW(module, type, eachName, parameter);
}

std::map<Id, Bytes> resourcesOf(const wchar_t* file)
{
    const HMODULE module = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    check(module != nullptr, std::wstring(L"cannot load ") + file);
    Walk walk;
    if (module) {
        EnumResourceTypesW(module, eachType, reinterpret_cast<LONG_PTR>(&walk));
        FreeLibrary(module);
    }
    return walk.found;
}

// Reads a compiled template field by field.
class Reader {
public:
    explicit Reader(const Bytes& bytes) : bytes(bytes) {}
    std::uint32_t word()
    {
        const std::uint32_t value = at(offset) | at(offset + 1) << 8;
        offset += 2;
        return value;
    }
    std::uint32_t dword() { return word() | word() << 16; }
    std::wstring string()
    {
        std::wstring text;
        while (const auto unit = word())
            text += static_cast<wchar_t>(unit);
        return text;
    }
    // A class or title: 0xFFFF and an ordinal, or a string.
    std::wstring nameOrOrdinal()
    {
        if (at(offset) == 0xFF && at(offset + 1) == 0xFF) {
            word();
            return L"#" + std::to_wstring(word());
        }
        return string();
    }
    void alignToDword() { offset = (offset + 3) & ~size_t(3); }
    bool atEnd() const { return offset >= bytes.size(); }

private:
    std::uint32_t at(size_t position) const { return position < bytes.size() ? bytes[position] : 0; }
    const Bytes& bytes;
    size_t offset = 0;
};

struct Control {
    std::int32_t id;
    const wchar_t* windowClass;
    const wchar_t* text;
    std::uint32_t style;
    short x, y, cx, cy;
};

void checkDialog(const Bytes& dialog)
{
    Reader in(dialog);
    check(in.word() == 1 && in.word() == 0xFFFF, L"dialog: not an extended template");
    check(in.dword() == 0, L"dialog: help id");
    check(in.dword() == WS_EX_APPWINDOW, L"dialog: extended style");
    check(in.dword() == 0x80CA0840, L"dialog: style");
    check(in.word() == 7, L"dialog: control count");
    check(in.word() == 0 && in.word() == 0 && in.word() == 270 && in.word() == 141, L"dialog: position or size");
    check(in.nameOrOrdinal().empty() && in.nameOrOrdinal().empty(), L"dialog: menu or class");
    check(in.string() == L"Vidirez Aruv - Settings", L"dialog: caption");
    check(in.word() == 9 && in.word() == 0, L"dialog: point size or weight");
    const std::uint32_t italicAndCharset = in.word();
    check(italicAndCharset == 0x0100, L"dialog: italic or character set");
    check(in.string() == L"Segoe UI", L"dialog: font");
    const Control controls[] = {
        {-1, L"#130", L"Recording &shortcut", 0x50020000, 12, 10, 246, 10},
        {1001, L"#129", L"", 0x50810880, 12, 24, 246, 18},
        {-1, L"#130", L"Click the box, then press a key combination. Tab moves on.", 0x50020000, 12, 46, 246, 18},
        {1002, L"BUTTON", L"Start with &Windows", 0x50010003, 12, 70, 246, 12},
        {1003, L"#130", L"", 0x50020000, 12, 86, 246, 24},
        {IDOK, L"#128", L"&Save", 0x50010001, 146, 116, 53, 16},
        {IDCANCEL, L"#128", L"Cancel", 0x50010000, 205, 116, 53, 16},
    };
    for (const Control& expected : controls) {
        in.alignToDword();
        const std::wstring what = L"dialog control " + std::to_wstring(expected.id) + L" \"" + expected.text + L"\": ";
        check(in.dword() == 0, what + L"help id");
        check(in.dword() == 0, what + L"extended style");
        check(in.dword() == expected.style, what + L"style");
        const short x = static_cast<short>(in.word()), y = static_cast<short>(in.word());
        const short cx = static_cast<short>(in.word()), cy = static_cast<short>(in.word());
        check(x == expected.x && y == expected.y && cx == expected.cx && cy == expected.cy, what + L"placement");
        check(static_cast<std::int32_t>(in.dword()) == expected.id, what + L"id");
        check(in.nameOrOrdinal() == expected.windowClass, what + L"class");
        check(in.nameOrOrdinal() == expected.text, what + L"text");
        check(in.word() == 0, what + L"creation data");
    }
    check(in.atEnd(), L"dialog: bytes after the last control");
}

std::uint32_t big32(const Bytes& bytes, size_t offset)
{
    return std::uint32_t(bytes[offset]) << 24 | bytes[offset + 1] << 16 | bytes[offset + 2] << 8 | bytes[offset + 3];
}

// The image's rows, each a filter byte and its pixels; empty unless the data inflates to exactly that size.
Bytes inflateRows(const Bytes& zlib, int size)
{
    Bytes rows(size_t(size) * (size * 4 + 1));
    uLongf length = rows.size();
    if (uncompress(rows.data(), &length, zlib.data(), zlib.size()) != Z_OK || length != rows.size())
        return {};
    return rows;
}

void checkPng(const Bytes& png, int size)
{
    const std::wstring what = L"icon " + std::to_wstring(size) + L": ";
    static const Bytes signature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    check(png.size() > 8 && Bytes(png.begin(), png.begin() + 8) == signature, what + L"not a PNG image");
    std::vector<std::string> chunks;
    Bytes header, data;
    for (size_t offset = 8; offset + 12 <= png.size();) {
        const size_t length = big32(png, offset);
        const std::string type(png.begin() + static_cast<std::ptrdiff_t>(offset + 4),
                               png.begin() + static_cast<std::ptrdiff_t>(offset + 8));
        const auto body = png.begin() + static_cast<std::ptrdiff_t>(offset + 8);
        if (offset + 12 + length > png.size())
            break;
        chunks.push_back(type);
        (type == "IHDR" ? header : data)
            .insert((type == "IHDR" ? header : data).end(), body, body + static_cast<std::ptrdiff_t>(length));
        offset += 12 + length;
    }
    check(chunks == std::vector<std::string>{"IHDR", "IDAT", "IEND"}, what + L"chunks other than IHDR, IDAT, IEND");
    check(header.size() == 13 && big32(header, 0) == std::uint32_t(size) && big32(header, 4) == std::uint32_t(size),
          what + L"dimensions");
    check(header.size() == 13 && header[8] == 8 && header[9] == 6 && header[12] == 0,
          what + L"not 8-bit RGBA without interlace");
    const Bytes pixels = inflateRows(data, size);
    check(!pixels.empty(), what + L"pixel data");
    if (pixels.empty())
        return;
    // Stored uncompressed, the nine images would weigh a third of a megabyte in every carrier.
    check(data.size() * 4 < pixels.size(), what + L"pixel data not compressed");
    const std::set<std::uint32_t> allowed{0x00000000, 0xD5F65AFF, 0x172116FF};
    std::set<std::uint32_t> used;
    for (int y = 0; y < size; ++y) {
        const size_t row = size_t(y) * (size * 4 + 1);
        check(pixels[row] == 0, what + L"row filter");
        for (int x = 0; x < size; ++x)
            used.insert(big32(pixels, row + 1 + size_t(x) * 4));
    }
    check(used == allowed, what + L"not exactly transparent, lime and near-black");
}

void checkIcons(const std::map<Id, Bytes>& resources)
{
    const auto group = resources.find({14 /* RT_GROUP_ICON */, 102, EnglishUS});
    if (group == resources.end())
        return;
    Reader in(group->second);
    check(in.word() == 0 && in.word() == 1 && in.word() == 9, L"icon group: header");
    const int sizes[] = {16, 20, 24, 32, 40, 48, 64, 128, 256};
    for (WORD id = 1; id <= 9; ++id) {
        const int size = sizes[id - 1];
        const std::wstring what = L"icon group entry " + std::to_wstring(id) + L": ";
        const std::uint32_t widthHeight = in.word();
        check(widthHeight == std::uint32_t((size & 0xFF) | (size & 0xFF) << 8), what + L"size");
        check(in.word() == 0, what + L"colour count or reserved");
        check(in.word() == 1 && in.word() == 32, what + L"planes or bit count");
        const std::uint32_t bytes = in.dword();
        check(in.word() == id, what + L"icon id");
        const auto image = resources.find({3 /* RT_ICON */, id, EnglishUS});
        check(image != resources.end() && image->second.size() == bytes, what + L"byte count");
        if (image != resources.end())
            checkPng(image->second, size);
    }
    check(in.atEnd(), L"icon group: more than nine entries");
}

// One node of the version block: key, value bytes and children.
struct VersionNode {
    std::wstring key;
    Bytes value;
    bool text;
    std::vector<VersionNode> children;
};

VersionNode parseVersion(const Bytes& bytes, size_t offset, size_t end)
{
    Bytes slice(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.begin() + static_cast<std::ptrdiff_t>(end));
    Reader in(slice);
    VersionNode node;
    const size_t length = in.word();
    const size_t valueLength = in.word();
    node.text = in.word() == 1;
    node.key = in.string();
    size_t position = (6 + (node.key.size() + 1) * 2 + 3) & ~size_t(3);
    const size_t valueBytes = node.text ? valueLength * 2 : valueLength;
    node.value.assign(slice.begin() + static_cast<std::ptrdiff_t>(std::min(position, slice.size())),
                      slice.begin() + static_cast<std::ptrdiff_t>(std::min(position + valueBytes, slice.size())));
    position = (position + valueBytes + 3) & ~size_t(3);
    while (position < length && position < slice.size()) {
        const size_t childLength = slice[position] | slice[position + 1] << 8;
        if (childLength == 0)
            break;
        node.children.push_back(parseVersion(slice, position, std::min(position + childLength, slice.size())));
        position = (position + childLength + 3) & ~size_t(3);
    }
    return node;
}

std::wstring textOf(const Bytes& value)
{
    std::wstring text;
    for (size_t i = 0; i + 1 < value.size(); i += 2)
        if (const wchar_t unit = static_cast<wchar_t>(value[i] | value[i + 1] << 8))
            text += unit;
    return text;
}

void checkVersion(const Bytes& block)
{
    const VersionNode root = parseVersion(block, 0, block.size());
    check(root.key == L"VS_VERSION_INFO" && root.value.size() == sizeof(VS_FIXEDFILEINFO), L"version: fixed part");
    if (root.value.size() == sizeof(VS_FIXEDFILEINFO)) {
        VS_FIXEDFILEINFO fixed;
        std::memcpy(&fixed, root.value.data(), sizeof(fixed));
        check(fixed.dwSignature == 0xFEEF04BD, L"version: signature");
        check(fixed.dwFileVersionMS == 0x00000004 && fixed.dwFileVersionLS == 0x00030000, L"version: file version");
        check(fixed.dwProductVersionMS == 0x00000004 && fixed.dwProductVersionLS == 0x00030000,
              L"version: product version");
        check(fixed.dwFileFlagsMask == 0 && fixed.dwFileFlags == 0, L"version: flags");
        check(fixed.dwFileOS == VOS_NT_WINDOWS32 && fixed.dwFileType == VFT_APP && fixed.dwFileSubtype == 0,
              L"version: OS or type");
        check(fixed.dwFileDateMS == 0 && fixed.dwFileDateLS == 0, L"version: date");
    }
    std::map<std::wstring, std::wstring> strings;
    bool translation = false;
    for (const VersionNode& child : root.children) {
        if (child.key == L"StringFileInfo") {
            check(child.children.size() == 1 && child.children[0].key == L"040904b0", L"version: string table");
            for (const VersionNode& table : child.children)
                for (const VersionNode& entry : table.children)
                    strings[entry.key] = textOf(entry.value);
        } else if (child.key == L"VarFileInfo") {
            translation = child.children.size() == 1 && child.children[0].key == L"Translation" &&
                          child.children[0].value == Bytes{0x09, 0x04, 0xB0, 0x04};
        }
    }
    check(strings == std::map<std::wstring, std::wstring>{{L"FileDescription", L"Orvanto Brimlet"},
                                                          {L"FileVersion", L"0.4.3.0"},
                                                          {L"ProductName", L"Orvanto Brimlet"},
                                                          {L"ProductVersion", L"0.4.3 candidate"}},
          L"version: strings");
    check(translation, L"version: translation");
}

void checkManifest(const Bytes& manifest, const wchar_t* source)
{
    std::ifstream in(source, std::ios::binary);
    const Bytes expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    check(!expected.empty() && manifest == expected, L"manifest: differs from its source");
    const std::string text(manifest.begin(), manifest.end());
    check(text.find('\r') == std::string::npos && !text.empty() && text.back() == '\n',
          L"manifest: lines must end with a line feed alone");
}

void checkLoadableIcons(const wchar_t* file)
{
    const HMODULE module = LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    for (const int size : {16, 20, 24, 32, 40, 48, 64, 96, 128, 256}) {
        const HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(102), IMAGE_ICON, size, size, 0);
        check(icon != nullptr, std::wstring(file) + L": AppIcon cannot be loaded at " + std::to_wstring(size));
        if (icon)
            DestroyIcon(static_cast<HICON>(icon));
    }
    FreeLibrary(module);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::fputs("usage: resources_check MANIFEST EXE [EXE...]\n", stderr);
        return 2;
    }
    const std::set<Id> expected{
        {3, 1, EnglishUS},   {3, 2, EnglishUS},  {3, 3, EnglishUS},  {3, 4, EnglishUS}, {3, 5, EnglishUS},
        {3, 6, EnglishUS},   {3, 7, EnglishUS},  {3, 8, EnglishUS},  {3, 9, EnglishUS}, {14, 102, EnglishUS},
        {5, 101, EnglishUS}, {16, 1, EnglishUS}, {24, 1, EnglishUS},
    };
    std::map<Id, Bytes> first;
    for (int i = 2; i < argc; ++i) {
        const std::map<Id, Bytes> resources = resourcesOf(argv[i]);
        std::set<Id> ids;
        for (const auto& entry : resources)
            ids.insert(entry.first);
        check(ids == expected, std::wstring(argv[i]) + L": not exactly the thirteen resources of the script");
        if (i == 2) {
            first = resources;
            if (const auto dialog = resources.find({5, 101, EnglishUS}); dialog != resources.end())
                checkDialog(dialog->second);
            if (const auto version = resources.find({16, 1, EnglishUS}); version != resources.end())
                checkVersion(version->second);
            if (const auto manifest = resources.find({24, 1, EnglishUS}); manifest != resources.end())
                checkManifest(manifest->second, argv[1]);
            checkIcons(resources);
        } else {
            check(resources == first, std::wstring(argv[i]) + L": resources differ from " + argv[2]);
        }
        checkLoadableIcons(argv[i]);
    }
    if (failures)
        return 1;
    std::printf("PASS: %d executables carry the same thirteen resources as listed\n", argc - 2);
    return 0;
}
