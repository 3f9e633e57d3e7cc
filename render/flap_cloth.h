#pragma once

#include "paint/pixel_arithmetic.h"
#include "paint/simd.h"

#include <QColor>
#include <QRgb>

#include <array>

// The flap's body, its faint mirrored back multiplied over it and the cloth's colour over both,
// blended as the painter blends them, in its 8-bit steps.
struct FlapCloth
{
    QRgb body = 0, cloth = 0; // premultiplied; the body is opaque
    uint backOpacity = 0; // of 256, as the painter rounds an opacity
    // Inside the outline: a back pixel s multiplies the opaque body b to b (255 - alpha(s) + s)
    // / 255 per channel, so body, back and cloth come to a colour per channel looked up by that.
    std::array<std::array<quint8, 256>, 3> inside {};
};

const FlapCloth &flapCloth();

// Premultiplied at the colour's own precision, as the painter fills with it.
QRgb premultiplied(const QColor &colour);

// Where the outline covers a pixel by m, over what lies below it.
QRgb clothAt(const FlapCloth &cloth, int m, QRgb below, QRgb back);

// Wholly inside the outline, by the table.
inline QRgb clothInside(const FlapCloth &cloth, QRgb back)
{
    const int keep = 255 - qAlpha(back);
    return qRgba(cloth.inside[0][keep + qRed(back)], cloth.inside[1][keep + qGreen(back)],
                 cloth.inside[2][keep + qBlue(back)], 255);
}

#if KVASTRO_SSE2
// Four pixels' channels in 16-bit lanes, the first two pixels in low, the others in high.
struct FourPixels
{
    __m128i low, high;
};

// The same for four pixels wholly inside, reckoned rather than looked up.
inline __m128i clothInsideFour(const FlapCloth &cloth, FourPixels backs)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i body = _mm_unpacklo_epi8(_mm_set1_epi32(int(cloth.body)), zero);
    const __m128i colour = _mm_unpacklo_epi8(_mm_set1_epi32(int(cloth.cloth)), zero);
    const __m128i keepCloth = _mm_set1_epi16(short(255 - qAlpha(cloth.cloth)));
    const uint opacity = (255 * cloth.backOpacity) >> 8;
    const __m128i backShare = _mm_set1_epi16(short(opacity));
    const __m128i bodyShare = _mm_mullo_epi16(body, _mm_set1_epi16(short(255 - opacity)));
    auto two = [&](__m128i back) {
        // Each pixel's alpha across its four lanes.
        const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(back, 0xff), 0xff);
        const __m128i q = _mm_add_epi16(_mm_sub_epi16(_mm_set1_epi16(255), alpha), back);
        const __m128i multiplied = paint::div255Lanes(_mm_mullo_epi16(q, body));
        const __m128i mixed = paint::div255Lanes(
            _mm_add_epi16(_mm_mullo_epi16(multiplied, backShare), bodyShare));
        return _mm_add_epi16(colour, paint::div255Lanes(_mm_mullo_epi16(mixed, keepCloth)));
    };
    return _mm_or_si128(_mm_packus_epi16(two(backs.low), two(backs.high)),
                        _mm_set1_epi32(int(0xff000000)));
}
#endif
