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
#define VIDEO_NV12_AVX2
#else
#define VIDEO_NV12_SSSE3 __attribute__((target("ssse3")))
#define VIDEO_NV12_AVX2 __attribute__((target("avx2")))
#endif
#endif

namespace video {
namespace nv12 {

using Byte = std::uint8_t;

inline Byte luma(int b, int g, int r)
{
    return static_cast<Byte>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}

inline void lumaRow(const Byte* row, int from, int to, Byte* out)
{
    for (int x = from; x < to; ++x) {
        const Byte* pixel = row + 4 * x;
        out[x] = luma(pixel[0], pixel[1], pixel[2]);
    }
}

// Blocks [from, to) of the 2 x 2 blocks spanning `top` and `bottom`; U then V per block.
inline void chromaRow(const Byte* top, const Byte* bottom, int from, int to, Byte* out)
{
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

// Row pairs go through luma and chroma together, so each source row comes from memory once; the
// bytes are those of a whole luma pass followed by a chroma pass. The kernel converts columns
// [0, done) of a pair; the plain formulas do the rest. An unpaired last row or column gets luma
// only, so chroma stays within width x height x 3 / 2 bytes.
template <class PairKernel>
void convert(const Byte* src, int pitch, int width, int height, Byte* dst, PairKernel pairKernel)
{
    if (height <= 0 || width <= 0)
        return;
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
    if (y < height)
        lumaRow(src + y * rowStep, 0, width, dst + static_cast<std::ptrdiff_t>(y) * width);
}

inline int noKernel(const Byte*, const Byte*, int, Byte*, Byte*, Byte*)
{
    return 0;
}

inline void convertPortable(const Byte* src, int pitch, int width, int height, Byte* dst)
{
    convert(src, pitch, width, height, dst, noKernel);
}

#ifdef VIDEO_NV12_X64

inline bool hasSsse3()
{
#if defined(_MSC_VER)
    int info[4];
    __cpuid(info, 1);
    return (info[2] & (1 << 9)) != 0;
#else
    return __builtin_cpu_supports("ssse3");
#endif
}

// AVX2 in the processor and its 256-bit registers saved by the system.
inline bool hasAvx2()
{
#if defined(_MSC_VER)
    int info[4];
    __cpuid(info, 1);
    const bool osSavesAvx = (info[2] & (1 << 27)) != 0 && (info[2] & (1 << 28)) != 0 && (_xgetbv(0) & 6) == 6;
    __cpuidex(info, 7, 0);
    return osSavesAvx && (info[1] & (1 << 5)) != 0;
#else
    return __builtin_cpu_supports("avx2");
#endif
}

// Y of 4 pixels as 16-bit lanes, exact: 129 G splits into 64 G + 65 G so that each multiply-add
// stays within signed 16 bits; the wrapping adds are exact because the true sum stays below 65536.
VIDEO_NV12_SSSE3 inline __m128i lumaTerms(__m128i pixels)
{
    const __m128i first = _mm_setr_epi8(25, 64, 66, 0, 25, 64, 66, 0, 25, 64, 66, 0, 25, 64, 66, 0);
    const __m128i second = _mm_setr_epi8(0, 65, 0, 0, 0, 65, 0, 0, 0, 65, 0, 0, 0, 65, 0, 0);
    return _mm_add_epi16(_mm_maddubs_epi16(pixels, first), _mm_maddubs_epi16(pixels, second));
}

VIDEO_NV12_SSSE3 inline __m128i luma16(const __m128i pixels[4])
{
    const __m128i offset = _mm_set1_epi16(128 + (16 << 8));
    const __m128i low = _mm_hadd_epi16(lumaTerms(pixels[0]), lumaTerms(pixels[1]));
    const __m128i high = _mm_hadd_epi16(lumaTerms(pixels[2]), lumaTerms(pixels[3]));
    return _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(low, offset), 8),
                            _mm_srli_epi16(_mm_add_epi16(high, offset), 8));
}

// Truncated B', G', R', A' averages of two 2 x 2 blocks as 16-bit lanes.
VIDEO_NV12_SSSE3 inline __m128i blockAverages(__m128i top, __m128i bottom)
{
    const __m128i pairChannels = _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m128i ones = _mm_set1_epi8(1);
    const __m128i sums = _mm_add_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(top, pairChannels), ones),
                                       _mm_maddubs_epi16(_mm_shuffle_epi8(bottom, pairChannels), ones));
    return _mm_srli_epi16(sums, 2);
}

// One chroma value per block from averages packed as bytes: the products stay within signed
// 16 bits, and the arithmetic shift floors negative sums as the formula demands.
VIDEO_NV12_SSSE3 inline __m128i chroma16(__m128i low, __m128i high, __m128i weights)
{
    const __m128i sum = _mm_hadd_epi16(_mm_maddubs_epi16(low, weights), _mm_maddubs_epi16(high, weights));
    return _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(sum, _mm_set1_epi16(128)), 8), _mm_set1_epi16(128));
}

VIDEO_NV12_SSSE3 inline int pairKernelSsse3(const Byte* top, const Byte* bottom, int width, Byte* lumaTop,
                                            Byte* lumaBottom, Byte* chromaOut)
{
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

inline void convertSsse3(const Byte* src, int pitch, int width, int height, Byte* dst)
{
    convert(src, pitch, width, height, dst, pairKernelSsse3);
}

// 32 pixels per step. The in-lane packs and horizontal adds leave groups of four bytes in the order
// 0 2 4 6 1 3 5 7; one cross-lane permute restores it.
VIDEO_NV12_AVX2 inline __m256i inOrder(__m256i packed)
{
    return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// Two 16-bit terms per pixel whose sum is 66 R + 129 G + 25 B - 128 x 220. With the pixels biased to
// signed bytes the weights become the unsigned operand, so 129 G takes one multiply; nothing
// saturates and the sum fits signed 16 bits.
VIDEO_NV12_AVX2 inline __m256i lumaBiased(__m256i pixels)
{
    const __m256i weights = _mm256_set1_epi32(0x00428119); // 25, 129, 66, 0
    return _mm256_maddubs_epi16(weights, _mm256_xor_si256(pixels, _mm256_set1_epi8(-128)));
}

VIDEO_NV12_AVX2 inline void luma32(const __m256i pixels[4], Byte* out)
{
    // Undoes the bias, rounds and adds 16; the result fits unsigned 16 bits.
    const __m256i offset = _mm256_set1_epi16(128 * 220 + 128 + (16 << 8));
    const __m256i low = _mm256_hadd_epi16(lumaBiased(pixels[0]), lumaBiased(pixels[1]));
    const __m256i high = _mm256_hadd_epi16(lumaBiased(pixels[2]), lumaBiased(pixels[3]));
    const __m256i shifted = _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(low, offset), 8),
                                                _mm256_srli_epi16(_mm256_add_epi16(high, offset), 8));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), inOrder(shifted));
}

VIDEO_NV12_AVX2 inline __m256i blockAverages(__m256i top, __m256i bottom)
{
    const __m256i pairChannels = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2,
                                                  6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i sums = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(top, pairChannels), ones),
                                          _mm256_maddubs_epi16(_mm256_shuffle_epi8(bottom, pairChannels), ones));
    return _mm256_srli_epi16(sums, 2);
}

// U V byte pairs of 16 blocks from their averages packed as bytes. Adding 128 x 256 + 128 before a
// logical shift gives the formula's floor and + 128, as no lane goes negative or past 16 bits.
VIDEO_NV12_AVX2 inline __m256i chroma16(__m256i low, __m256i high)
{
    const __m256i uWeights = _mm256_set1_epi32(static_cast<int>(0x00DAB670)); // 112, -74, -38, 0
    const __m256i vWeights = _mm256_set1_epi32(static_cast<int>(0x0070A2EE)); // -18, -94, 112, 0
    const __m256i offset = _mm256_set1_epi16(static_cast<short>(128 * 256 + 128));
    const __m256i high8 = _mm256_set1_epi16(static_cast<short>(0xFF00));
    const __m256i u = _mm256_hadd_epi16(_mm256_maddubs_epi16(low, uWeights), _mm256_maddubs_epi16(high, uWeights));
    const __m256i v = _mm256_hadd_epi16(_mm256_maddubs_epi16(low, vWeights), _mm256_maddubs_epi16(high, vWeights));
    return _mm256_or_si256(_mm256_srli_epi16(_mm256_add_epi16(u, offset), 8),
                           _mm256_and_si256(_mm256_add_epi16(v, offset), high8));
}

VIDEO_NV12_AVX2 inline void chroma32(const __m256i top[4], const __m256i bottom[4], Byte* out)
{
    const __m256i low = _mm256_packus_epi16(blockAverages(top[0], bottom[0]), blockAverages(top[1], bottom[1]));
    const __m256i high = _mm256_packus_epi16(blockAverages(top[2], bottom[2]), blockAverages(top[3], bottom[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), inOrder(chroma16(low, high)));
}

VIDEO_NV12_AVX2 inline void load32Pixels(const Byte* at, __m256i pixels[4])
{
    for (int i = 0; i < 4; ++i)
        pixels[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * i));
}

VIDEO_NV12_AVX2 inline int pairKernelAvx2(const Byte* top, const Byte* bottom, int width, Byte* lumaTop,
                                          Byte* lumaBottom, Byte* chromaOut)
{
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        __m256i a[4];
        __m256i b[4];
        load32Pixels(top + 4 * x, a);
        load32Pixels(bottom + 4 * x, b);
        luma32(a, lumaTop + x);
        luma32(b, lumaBottom + x);
        chroma32(a, b, chromaOut + x);
    }
    return x + pairKernelSsse3(top + 4 * x, bottom + 4 * x, width - x, lumaTop + x, lumaBottom + x, chromaOut + x);
}

inline void convertAvx2(const Byte* src, int pitch, int width, int height, Byte* dst)
{
    convert(src, pitch, width, height, dst, pairKernelAvx2);
}

#endif

} // namespace nv12

// Converts a width x height BGRA image (rows `pitch` bytes apart; alpha and row padding unread)
// into a contiguous NV12 frame of width x height x 3 / 2 bytes.
inline void bgraToNv12(const std::uint8_t* src, int pitch, int width, int height, std::uint8_t* dst)
{
#ifdef VIDEO_NV12_X64
    static const bool avx2 = nv12::hasAvx2();
    static const bool ssse3 = nv12::hasSsse3();
    if (avx2) {
        nv12::convertAvx2(src, pitch, width, height, dst);
        return;
    }
    if (ssse3) {
        nv12::convertSsse3(src, pitch, width, height, dst);
        return;
    }
#endif
    nv12::convertPortable(src, pitch, width, height, dst);
}

} // namespace video

#undef VIDEO_NV12_SSSE3
#undef VIDEO_NV12_AVX2
