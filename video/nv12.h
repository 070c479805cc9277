#pragma once

// BGRA to NV12 (BT.601, limited range) with fixed integer formulas. Needs no Windows header, so it
// also builds natively for benchmarks and fuzzing.

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#define VIDEO_NV12_X64 1
#include <immintrin.h>
#if defined(_MSC_VER)
#include <intrin.h>
#define VIDEO_NV12_SSSE3
#else
#define VIDEO_NV12_SSSE3 __attribute__((target("ssse3")))
#endif
#endif

namespace video {
namespace nv12 {

using Byte = std::uint8_t;

inline Byte luma(int b, int g, int r) { return static_cast<Byte>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }

inline void lumaRow(const Byte* row, int from, int to, Byte* out) {
    for (int x = from; x < to; ++x) {
        const Byte* pixel = row + 4 * x;
        out[x] = luma(pixel[0], pixel[1], pixel[2]);
    }
}

// Blocks [from, to) of the 2 x 2 blocks spanning `top` and `bottom`; U then V per block.
inline void chromaRow(const Byte* top, const Byte* bottom, int from, int to, Byte* out) {
    for (int k = from; k < to; ++k) {
        const Byte* a = top + 8 * k;
        const Byte* b = bottom + 8 * k;
        const int blue = (a[0] + a[4] + b[0] + b[4]) / 4;
        const int green = (a[1] + a[5] + b[1] + b[5]) / 4;
        const int red = (a[2] + a[6] + b[2] + b[6]) / 4;
        out[2 * k] = static_cast<Byte>(((-38 * red - 74 * green + 112 * blue + 128) >> 8) + 128);
        out[2 * k + 1] = static_cast<Byte>(((112 * red - 94 * green - 18 * blue + 128) >> 8) + 128);
    }
}

// Columns [0, done) of a row pair are already converted; the rest goes through the plain formulas.
// An unpaired last row or column gets luma only: chroma stays within width x height x 3 / 2 bytes.
template <class PairKernel>
void convert(const Byte* src, int pitch, int width, int height, Byte* dst, PairKernel pairKernel) {
    if (height <= 0 || width <= 0) return;
    const std::ptrdiff_t rowStep = pitch;
    Byte* chroma = dst + static_cast<std::ptrdiff_t>(width) * height;
    int y = 0;
    for (; y + 1 < height; y += 2) {
        const Byte* top = src + y * rowStep;
        const Byte* bottom = top + rowStep;
        Byte* lumaTop = dst + static_cast<std::ptrdiff_t>(y) * width;
        Byte* lumaBottom = lumaTop + width;
        Byte* chromaOut = chroma + static_cast<std::ptrdiff_t>(y / 2) * width;
        const int done = pairKernel(top, bottom, width, lumaTop, lumaBottom, chromaOut);
        lumaRow(top, done, width, lumaTop);
        lumaRow(bottom, done, width, lumaBottom);
        chromaRow(top, bottom, done / 2, width / 2, chromaOut);
    }
    if (y < height) lumaRow(src + y * rowStep, 0, width, dst + static_cast<std::ptrdiff_t>(y) * width);
}

inline int noKernel(const Byte*, const Byte*, int, Byte*, Byte*, Byte*) { return 0; }

inline void convertPortable(const Byte* src, int pitch, int width, int height, Byte* dst) {
    convert(src, pitch, width, height, dst, noKernel);
}

#ifdef VIDEO_NV12_X64

inline bool hasSsse3() {
#if defined(_MSC_VER)
    int info[4];
    __cpuid(info, 1);
    return (info[2] & (1 << 9)) != 0;
#else
    return __builtin_cpu_supports("ssse3");
#endif
}

// Y of 4 pixels as 16-bit lanes, exact: 129 G splits into 64 G + 65 G so that each multiply-add
// stays within signed 16 bits; the wrapping adds are exact because the true sum stays below 65536.
VIDEO_NV12_SSSE3 inline __m128i lumaTerms(__m128i pixels) {
    const __m128i first = _mm_setr_epi8(25, 64, 66, 0, 25, 64, 66, 0, 25, 64, 66, 0, 25, 64, 66, 0);
    const __m128i second = _mm_setr_epi8(0, 65, 0, 0, 0, 65, 0, 0, 0, 65, 0, 0, 0, 65, 0, 0);
    return _mm_add_epi16(_mm_maddubs_epi16(pixels, first), _mm_maddubs_epi16(pixels, second));
}

VIDEO_NV12_SSSE3 inline __m128i luma16(const __m128i pixels[4]) {
    const __m128i offset = _mm_set1_epi16(128 + (16 << 8));
    const __m128i low = _mm_hadd_epi16(lumaTerms(pixels[0]), lumaTerms(pixels[1]));
    const __m128i high = _mm_hadd_epi16(lumaTerms(pixels[2]), lumaTerms(pixels[3]));
    return _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(low, offset), 8),
                            _mm_srli_epi16(_mm_add_epi16(high, offset), 8));
}

// Truncated B', G', R', A' averages of two 2 x 2 blocks as 16-bit lanes.
VIDEO_NV12_SSSE3 inline __m128i blockAverages(__m128i top, __m128i bottom) {
    const __m128i pairChannels = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m128i ones = _mm_set1_epi8(1);
    const __m128i sums = _mm_add_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(top, pairChannels), ones),
                                       _mm_maddubs_epi16(_mm_shuffle_epi8(bottom, pairChannels), ones));
    return _mm_srli_epi16(sums, 2);
}

// One chroma value per block from averages packed as bytes: the products stay within signed
// 16 bits, and the arithmetic shift floors negative sums as the formula demands.
VIDEO_NV12_SSSE3 inline __m128i chroma16(__m128i low, __m128i high, __m128i weights) {
    const __m128i sum = _mm_hadd_epi16(_mm_maddubs_epi16(low, weights), _mm_maddubs_epi16(high, weights));
    return _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(sum, _mm_set1_epi16(128)), 8), _mm_set1_epi16(128));
}

VIDEO_NV12_SSSE3 inline int pairKernelSsse3(const Byte* top, const Byte* bottom, int width, Byte* lumaTop,
                                            Byte* lumaBottom, Byte* chromaOut) {
    const __m128i uWeights = _mm_setr_epi8(112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0);
    const __m128i vWeights = _mm_setr_epi8(-18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        __m128i a[4];
        __m128i b[4];
        for (int i = 0; i < 4; ++i) {
            a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 4 * x + 16 * i));
            b[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + 4 * x + 16 * i));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lumaTop + x), luma16(a));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lumaBottom + x), luma16(b));
        const __m128i low = _mm_packus_epi16(blockAverages(a[0], b[0]), blockAverages(a[1], b[1]));
        const __m128i high = _mm_packus_epi16(blockAverages(a[2], b[2]), blockAverages(a[3], b[3]));
        const __m128i u = chroma16(low, high, uWeights);
        const __m128i v = chroma16(low, high, vWeights);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(chromaOut + x),
                         _mm_packus_epi16(_mm_unpacklo_epi16(u, v), _mm_unpackhi_epi16(u, v)));
    }
    return x;
}

inline void convertSsse3(const Byte* src, int pitch, int width, int height, Byte* dst) {
    convert(src, pitch, width, height, dst, pairKernelSsse3);
}

#endif

} // namespace nv12

// Converts a width x height BGRA image (rows `pitch` bytes apart; alpha and row padding unread)
// into a contiguous NV12 frame of width x height x 3 / 2 bytes.
inline void bgraToNv12(const std::uint8_t* src, int pitch, int width, int height, std::uint8_t* dst) {
#ifdef VIDEO_NV12_X64
    static const bool ssse3 = nv12::hasSsse3();
    if (ssse3) {
        nv12::convertSsse3(src, pitch, width, height, dst);
        return;
    }
#endif
    nv12::convertPortable(src, pitch, width, height, dst);
}

} // namespace video

#undef VIDEO_NV12_SSSE3
