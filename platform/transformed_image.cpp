#include "transformed_image.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

constexpr int fixedOne = 0x10000;

// The painter's bilinear samplings, reproduced to the level. Scaled without a turn, it blends the
// two rows with 8-bit weights and then the two columns; turned, it blends the columns first, or
// weighs the four pixels at once with 4-bit weights.
inline QRgb blendRowsThenColumns(QRgb tl, QRgb tr, QRgb bl, QRgb br, int distx, int disty)
{
    auto rows = [disty](QRgb t, QRgb b) {
        const quint32 rb = (((t & 0xff00ff) * (256 - disty) + (b & 0xff00ff) * disty) >> 8);
        const quint32 ag = ((((t >> 8) & 0xff00ff) * (256 - disty) + ((b >> 8) & 0xff00ff) * disty)
                            >> 8);
        return std::pair(rb & 0xff00ff, ag & 0xff00ff);
    };
    const auto [lrb, lag] = rows(tl, bl);
    const auto [rrb, rag] = rows(tr, br);
    const quint32 rb = ((lrb * (256 - distx) + rrb * distx) >> 8) & 0xff00ff;
    const quint32 ag = (lag * (256 - distx) + rag * distx) & 0xff00ff00;
    return rb | ag;
}

inline QRgb blendColumnsThenRows(QRgb tl, QRgb tr, QRgb bl, QRgb br, int distx, int disty)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i left = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(tl)), _mm_cvtsi32_si128(int(bl)));
    __m128i right = _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(tr)), _mm_cvtsi32_si128(int(br)));
    left = _mm_mullo_epi16(_mm_unpacklo_epi8(left, zero), _mm_set1_epi16(short(256 - distx)));
    right = _mm_mullo_epi16(_mm_unpacklo_epi8(right, zero), _mm_set1_epi16(short(distx)));
    const __m128i rows = _mm_srli_epi16(_mm_add_epi16(left, right), 8); // top, bottom
    const __m128i top = _mm_mullo_epi16(rows, _mm_set1_epi16(short(256 - disty)));
    const __m128i bottom
        = _mm_mullo_epi16(_mm_unpackhi_epi64(rows, rows), _mm_set1_epi16(short(disty)));
    const __m128i mixed = _mm_srli_epi16(_mm_add_epi16(top, bottom), 8);
    return QRgb(_mm_cvtsi128_si32(_mm_packus_epi16(mixed, mixed)));
}

inline QRgb blendFour(QRgb tl, QRgb tr, QRgb bl, QRgb br, int distx, int disty)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(tl)),
                                                             _mm_cvtsi32_si128(int(tr))),
                                          zero);
    const __m128i bottom = _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(int(bl)),
                                                                _mm_cvtsi32_si128(int(br))),
                                             zero);
    const int dxdy = distx * disty;
    const __m128i upper = _mm_setr_epi16(short(256 - 16 * distx - 16 * disty + dxdy), 0, 0, 0,
                                         short(16 * distx - dxdy), 0, 0, 0);
    const __m128i lower = _mm_setr_epi16(short(16 * disty - dxdy), 0, 0, 0, short(dxdy), 0, 0, 0);
    const __m128i w1 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(upper, 0), 0);
    const __m128i w2 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lower, 0), 0);
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(top, w1), _mm_mullo_epi16(bottom, w2));
    const __m128i mixed = _mm_srli_epi16(_mm_add_epi16(sum, _mm_unpackhi_epi64(sum, sum)), 8);
    return QRgb(_mm_cvtsi128_si32(_mm_packus_epi16(mixed, mixed)));
}

// Four neighbouring samples of a turned picture at once, each as blendFour weighs it; their
// positions and the next pixel's all lie inside the picture.
inline __m128i blendFourTimesFour(const QRgb *pixels, qsizetype stride, int fx, int fy, int fdx,
                                  int fdy)
{
    // Each sample's two neighbours in a row are read together.
    __m128i top[4], bottom[4];
    for (int k = 0; k < 4; ++k) {
        const QRgb *p = pixels + ((fy + k * fdy) >> 16) * stride + ((fx + k * fdx) >> 16);
        top[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
        bottom[k] = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + stride));
    }
    // Left and right pixels apart: [l0 r0 l1 r1] and [l2 r2 l3 r3] to [l0 l1 l2 l3], [r0 r1 r2 r3].
    auto split = [](const __m128i *pairs, __m128i &left, __m128i &right) {
        const __m128 low = _mm_castsi128_ps(_mm_unpacklo_epi64(pairs[0], pairs[1]));
        const __m128 high = _mm_castsi128_ps(_mm_unpacklo_epi64(pairs[2], pairs[3]));
        left = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0)));
        right = _mm_castps_si128(_mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1)));
    };
    __m128i tl, tr, bl, br;
    split(top, tl, tr);
    split(bottom, bl, br);
    // The 4-bit fractions, each in both halves of its pixel's lane.
    auto fraction = [](__m128i f) {
        const __m128i eight = _mm_set1_epi32(8);
        const __m128i d = _mm_srli_epi32(
            _mm_add_epi32(_mm_srli_epi32(_mm_and_si128(f, _mm_set1_epi32(0xffff)), 8), eight), 4);
        return _mm_or_si128(d, _mm_slli_epi32(d, 16));
    };
    const __m128i dx = fraction(_mm_add_epi32(_mm_set1_epi32(fx), _mm_setr_epi32(0, fdx, 2 * fdx,
                                                                                  3 * fdx)));
    const __m128i dy = fraction(_mm_add_epi32(_mm_set1_epi32(fy), _mm_setr_epi32(0, fdy, 2 * fdy,
                                                                                  3 * fdy)));
    const __m128i dxdy = _mm_mullo_epi16(dx, dy);
    const __m128i dx16 = _mm_slli_epi16(dx, 4), dy16 = _mm_slli_epi16(dy, 4);
    const __m128i wtl = _mm_add_epi16(_mm_sub_epi16(_mm_set1_epi16(256), _mm_add_epi16(dx16, dy16)),
                                      dxdy);
    const __m128i wtr = _mm_sub_epi16(dx16, dxdy), wbl = _mm_sub_epi16(dy16, dxdy);
    const __m128i low = _mm_set1_epi32(0x00ff00ff);
    // Red and blue in one half of each lane, alpha and green in the other.
    auto weigh = [&](__m128i (*part)(__m128i, __m128i)) {
        return _mm_add_epi16(
            _mm_add_epi16(_mm_mullo_epi16(part(tl, low), wtl), _mm_mullo_epi16(part(tr, low), wtr)),
            _mm_add_epi16(_mm_mullo_epi16(part(bl, low), wbl),
                          _mm_mullo_epi16(part(br, low), dxdy)));
    };
    const __m128i rb = weigh([](__m128i p, __m128i m) { return _mm_and_si128(p, m); });
    const __m128i ag = weigh([](__m128i p, __m128i) { return _mm_srli_epi16(p, 8); });
    return _mm_or_si128(_mm_andnot_si128(low, ag), _mm_srli_epi16(rb, 8));
}

// The two columns (or rows) a sample between them reads, the picture's edge repeated beyond it.
inline std::pair<int, int> neighbours(int at, int size)
{
    if (at < 0)
        return {0, 0};
    if (at >= size - 1)
        return {size - 1, size - 1};
    return {at, at + 1};
}

// Each channel times a/255, rounded.
inline QRgb scaled(QRgb p, int a)
{
    quint32 t = (p & 0xff00ff) * quint32(a);
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    quint32 u = ((p >> 8) & 0xff00ff) * quint32(a);
    u = (u + ((u >> 8) & 0xff00ff) + 0x800080);
    return (t & 0xff00ff) | (u & 0xff00ff00);
}

} // namespace

void paintTransformedRows(QImage &target, int from, int to, const QImage &picture,
                          const QTransform &toTarget, const ConvexCoverage &shape)
{
    const QImage source = picture.format() == QImage::Format_ARGB32_Premultiplied
        ? picture
        : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Offset by one step of the fixed point, as the painter rounds.
    const QTransform inv
        = (QTransform::fromTranslate(1.0 / fixedOne, 1.0 / fixedOne) * toTarget).inverted();
    const int width = target.width();
    const int w = source.width(), h = source.height();
    const auto *pixels = reinterpret_cast<const QRgb *>(source.constBits());
    const qsizetype stride = source.bytesPerLine() / 4;
    // Positions step in 16.16 fixed point from the start of each piece, as the painter's do.
    const int fdx = int(inv.m11() * fixedOne), fdy = int(inv.m12() * fixedOne);
    const bool turned = fdy != 0;
    auto start = [&](int x, double cy) {
        const double cx = x + 0.5;
        return std::pair(
            int((inv.m21() * cy + inv.m11() * cx + inv.dx()) * fixedOne) - fixedOne / 2,
            int((inv.m22() * cy + inv.m12() * cx + inv.dy()) * fixedOne) - fixedOne / 2);
    };
    // Turned, the painter weighs eight pixels at a time at 4 bits, and what is left at 8.
    auto sample = [&](int fx, int fy, bool coarse) {
        const auto [x1, x2] = neighbours(fx >> 16, w);
        const auto [y1, y2] = neighbours(fy >> 16, h);
        const QRgb *upper = pixels + y1 * stride, *lower = pixels + y2 * stride;
        const int distx = (fx & 0xffff) >> 8, disty = (fy & 0xffff) >> 8;
        if (!turned)
            return blendRowsThenColumns(upper[x1], upper[x2], lower[x1], lower[x2], distx, disty);
        if (coarse)
            return blendFour(upper[x1], upper[x2], lower[x1], lower[x2], (distx + 8) >> 4,
                             (disty + 8) >> 4);
        return blendColumnsThenRows(upper[x1], upper[x2], lower[x1], lower[x2], distx, disty);
    };
    // The painter samples the covered pixels of a row together, in pieces of at most this many.
    constexpr int piece = 2048;
    for (int y = from; y < to; ++y) {
        auto *out = reinterpret_cast<QRgb *>(target.scanLine(y));
        const double cy = y + 0.5;
        const auto [first, last] = shape.inside(cy, width);
        auto cover = [&](int x) {
            return x >= first && x <= last ? 255 : int(std::lround(shape.at(x + 0.5, cy) * 255));
        };
        // The pixels the shape covers at all, a run with a few antialiased ones at each end.
        auto [left, right] = shape.touched(cy, width);
        left = std::max(0, left - 1);
        right = std::min(width - 1, right + 1);
        while (left <= right && cover(left) == 0)
            ++left;
        while (right >= left && cover(right) == 0)
            --right;
        std::fill(out, out + std::min(left, width), 0u);
        std::fill(out + std::max(right + 1, left), out + width, 0u);
        for (int begin = left; begin <= right; begin += piece) {
            const int end = std::min(right + 1, begin + piece);
            auto [fx, fy] = start(begin, cy);
            const int coarseEnd = turned ? end - (end - begin) % 8 : begin;
            int x = begin;
            // Four at a time where the samples need no care at the picture's edges.
            auto insidePicture = [&](int fx, int fy) {
                return unsigned(fx >> 16) < unsigned(w - 1) && unsigned(fy >> 16) < unsigned(h - 1);
            };
            for (; x + 4 <= coarseEnd; x += 4, fx += 4 * fdx, fy += 4 * fdy) {
                if (!insidePicture(fx, fy) || !insidePicture(fx + 3 * fdx, fy + 3 * fdy))
                    break;
                __m128i p = blendFourTimesFour(pixels, stride, fx, fy, fdx, fdy);
                if (x < first || x + 3 > last) {
                    alignas(16) QRgb four[4];
                    _mm_store_si128(reinterpret_cast<__m128i *>(four), p);
                    for (int k = 0; k < 4; ++k)
                        out[x + k] = x + k >= first && x + k <= last ? four[k]
                                                                     : scaled(four[k], cover(x + k));
                    continue;
                }
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), p);
            }
            for (; x < end; ++x, fx += fdx, fy += fdy) {
                const QRgb p = sample(fx, fy, x < coarseEnd);
                out[x] = x >= first && x <= last ? p : scaled(p, cover(x));
            }
        }
    }
}

} // namespace platform
