#pragma once

#include "simd.h"

#include <QRgb>

// The painter's 8-bit arithmetic on premultiplied pixels, reproduced to the level.
namespace paint {

// Each channel times a/255, rounded as the painter rounds, two channels at a time.
inline QRgb byteMul(QRgb x, uint a)
{
    uint t = (x & 0xff00ff) * a;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

// A product of two levels over 255, rounded as the painter rounds: for one channel, and for each
// 16-bit lane.
inline int div255(int v)
{
    return (v + (v >> 8) + 0x80) >> 8;
}

// A premultiplied pixel laid over another, as the painter blends source over.
inline QRgb over(QRgb source, QRgb below)
{
    return source + byteMul(below, 255 - qAlpha(source));
}

#if KVASTRO_SSE2
inline __m128i div255Lanes(__m128i v)
{
    return _mm_srli_epi16(
        _mm_add_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), _mm_set1_epi16(0x80)), 8);
}

// Four premultiplied pixels laid over four, as the painter blends source over: each channel of
// what lies below kept by what the source leaves, rounded the same way.
inline __m128i overFour(__m128i s, __m128i d)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i keep = _mm_sub_epi32(_mm_set1_epi32(255), _mm_srli_epi32(s, 24));
    keep = _mm_or_si128(keep, _mm_slli_epi32(keep, 8));
    keep = _mm_or_si128(keep, _mm_slli_epi32(keep, 16));
    auto kept = [](__m128i channels, __m128i by) {
        return div255Lanes(_mm_mullo_epi16(channels, by));
    };
    const __m128i low = kept(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(keep, zero));
    const __m128i high = kept(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(keep, zero));
    return _mm_add_epi8(s, _mm_packus_epi16(low, high));
}

// Each of four pixels' lanes all ones where it is opaque.
inline __m128i opaqueLanes(__m128i four)
{
    return _mm_cmpeq_epi32(_mm_or_si128(four, _mm_set1_epi32(0x00ffffff)), _mm_set1_epi32(-1));
}

// Whether four pixels are all opaque.
inline bool allOpaque(__m128i four)
{
    return _mm_movemask_epi8(opaqueLanes(four)) == 0xffff;
}
#endif

inline void over4(QRgb *dest, const QRgb *source)
{
#if KVASTRO_SSE2
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<__m128i *>(dest));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dest), overFour(s, d));
#else
    for (int k = 0; k < 4; ++k)
        dest[k] = over(source[k], dest[k]);
#endif
}

// Which of sixteen pixels are opaque, a bit each.
inline uint opaqueBits16(const QRgb *pixels)
{
    uint bits = 0;
#if KVASTRO_SSE2
    for (int k = 0; k < 4; ++k) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pixels + 4 * k));
        bits |= uint(_mm_movemask_ps(_mm_castsi128_ps(opaqueLanes(four)))) << (4 * k);
    }
#else
    for (int k = 0; k < 16; ++k)
        bits |= uint(qAlpha(pixels[k]) == 255) << k;
#endif
    return bits;
}

// The first pixel from `from` on that is not opaque (showing what lies below), or the first
// that is; `end` if there is none.
inline int nextShowing(const QRgb *pixels, int from, int end)
{
    for (; from + 16 <= end; from += 16) {
        if (const uint showing = ~opaqueBits16(pixels + from) & 0xffff)
            return from + __builtin_ctz(showing);
    }
    while (from < end && qAlpha(pixels[from]) == 255)
        ++from;
    return from;
}

inline int nextOpaque(const QRgb *pixels, int from, int end)
{
    for (; from + 16 <= end; from += 16) {
        if (const uint opaque = opaqueBits16(pixels + from))
            return from + __builtin_ctz(opaque);
    }
    while (from < end && qAlpha(pixels[from]) != 255)
        ++from;
    return from;
}

// A row of premultiplied pixels laid over another, and written to a third, four at a time where
// it can: what lies below is read only where the source lets it show.
inline void overOnto(QRgb *dest, const QRgb *source, const QRgb *below, int count)
{
    int x = 0;
#if KVASTRO_SSE2
    for (; x + 4 <= count; x += 4) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + x));
        if (allOpaque(s)) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dest + x), s);
            continue;
        }
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i *>(below + x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dest + x),
                         _mm_movemask_epi8(_mm_cmpeq_epi32(s, _mm_setzero_si128())) == 0xffff
                             ? d
                             : overFour(s, d));
    }
#endif
    for (; x < count; ++x)
        dest[x] = over(source[x], below[x]);
}

// A row of premultiplied pixels laid over another, four at a time where it can.
inline void over(QRgb *dest, const QRgb *source, int count)
{
    overOnto(dest, source, dest, count);
}

} // namespace paint
