#include "transformed_image.h"

#include "pixel_arithmetic.h"
#include "simd.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace paint {

namespace {

constexpr int fixedOne = 0x10000;

#if !KVASTRO_SSE2
// A pixel's channel k, blue first; and lane k of four 16-bit lanes.
inline int channel(QRgb p, int k)
{
    return int(p >> (8 * k) & 0xff);
}

inline int lane(quint64 lanes, int k)
{
    return int(lanes >> (16 * k) & 0xffff);
}
#endif

// The painter's bilinear samplings, reproduced to the level. Scaled without a turn, it blends the
// two rows with 8-bit weights and then the two columns; turned, it blends the columns first, or
// weighs the four pixels at once with 4-bit weights.
inline QRgb blendRowsThenColumns(QRgb tl, QRgb tr, QRgb bl, QRgb br, int distx, int disty)
{
    auto rows = [disty](QRgb t, QRgb b) {
        const quint32 rb = (((t & 0xff00ff) * (256 - disty) + (b & 0xff00ff) * disty) >> 8);
        const quint32 ag
            = ((((t >> 8) & 0xff00ff) * (256 - disty) + ((b >> 8) & 0xff00ff) * disty) >> 8);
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
#if KVASTRO_SSE2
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
#else
    // Columns first is rows first with the square turned over its diagonal.
    return blendRowsThenColumns(tl, bl, tr, br, disty, distx);
#endif
}

inline QRgb blendFour(QRgb tl, QRgb tr, QRgb bl, QRgb br, int distx, int disty)
{
    const int dxdy = distx * disty;
#if KVASTRO_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_unpacklo_epi8(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(tl)), _mm_cvtsi32_si128(int(tr))), zero);
    const __m128i bottom = _mm_unpacklo_epi8(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(int(bl)), _mm_cvtsi32_si128(int(br))), zero);
    const __m128i upper = _mm_setr_epi16(short(256 - 16 * distx - 16 * disty + dxdy), 0, 0, 0,
                                         short(16 * distx - dxdy), 0, 0, 0);
    const __m128i lower = _mm_setr_epi16(short(16 * disty - dxdy), 0, 0, 0, short(dxdy), 0, 0, 0);
    const __m128i w1 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(upper, 0), 0);
    const __m128i w2 = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lower, 0), 0);
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(top, w1), _mm_mullo_epi16(bottom, w2));
    const __m128i mixed = _mm_srli_epi16(_mm_add_epi16(sum, _mm_unpackhi_epi64(sum, sum)), 8);
    return QRgb(_mm_cvtsi128_si32(_mm_packus_epi16(mixed, mixed)));
#else
    const int weights[4]
        = {256 - 16 * distx - 16 * disty + dxdy, 16 * distx - dxdy, 16 * disty - dxdy, dxdy};
    QRgb mixed = 0;
    for (int k = 0; k < 4; ++k) {
        const int sum = channel(tl, k) * weights[0] + channel(tr, k) * weights[1]
            + channel(bl, k) * weights[2] + channel(br, k) * weights[3];
        mixed |= QRgb(sum >> 8) << (8 * k);
    }
    return mixed;
#endif
}

// Two rows of the picture blended channel by channel, for the columns [from, to]: each column's
// four channels as 16-bit numbers, (upper (1 - d) + lower d) at 4-bit weights and kept whole
// (turned), or at 8-bit weights and truncated (scaled alone).
void blendPictureRows(quint64 *out, const QRgb *upper, const QRgb *lower, int from, int to,
                      int weight, bool turned)
{
#if KVASTRO_SSE2
    const __m128i zero = _mm_setzero_si128();
    const __m128i keep = _mm_set1_epi16(short((turned ? 16 : 256) - weight));
    const __m128i take = _mm_set1_epi16(short(weight));
    auto blend = [&](__m128i u, __m128i l) {
        const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(u, zero), keep),
                                          _mm_mullo_epi16(_mm_unpacklo_epi8(l, zero), take));
        return turned ? sum : _mm_srli_epi16(sum, 8);
    };
    int x = from;
    for (; x + 1 <= to; x += 2) {
        const __m128i b = blend(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(upper + x)),
                                _mm_loadl_epi64(reinterpret_cast<const __m128i *>(lower + x)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + (x - from)), b);
    }
    if (x == to) {
        const __m128i b = blend(_mm_cvtsi32_si128(int(upper[x])), _mm_cvtsi32_si128(int(lower[x])));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + (x - from)), b);
    }
#else
    const int keep = (turned ? 16 : 256) - weight;
    for (int x = from; x <= to; ++x) {
        quint64 lanes = 0;
        for (int k = 0; k < 4; ++k) {
            const int sum = channel(upper[x], k) * keep + channel(lower[x], k) * weight;
            lanes |= quint64(turned ? sum : sum >> 8) << (16 * k);
        }
        out[x - from] = lanes;
    }
#endif
}

// The weights for blendColumns, the left column's (four times) then the right's, for each 8-bit
// and each 4-bit weight.
#if KVASTRO_SSE2
using ColumnWeight = __m128i;
#else
struct ColumnWeight
{
    int left, right;
};
#endif

inline ColumnWeight columnWeight(int left, int right)
{
#if KVASTRO_SSE2
    return _mm_unpacklo_epi64(_mm_set1_epi16(short(left)), _mm_set1_epi16(short(right)));
#else
    return {left, right};
#endif
}

struct ColumnWeights
{
    ColumnWeight eighths[256];
    ColumnWeight sixteenths[17];
};

const ColumnWeights &columnWeights()
{
    static const ColumnWeights all = [] {
        ColumnWeights w;
        for (int d = 0; d < 256; ++d)
            w.eighths[d] = columnWeight(256 - d, d);
        for (int d = 0; d <= 16; ++d)
            w.sixteenths[d] = columnWeight(16 - d, d);
        return w;
    }();
    return all;
}

// A sample between two blended columns at the horizontal weights, the sum truncated.
inline QRgb blendColumns(const quint64 *columns, ColumnWeight weights)
{
#if KVASTRO_SSE2
    const __m128i both = _mm_loadu_si128(reinterpret_cast<const __m128i *>(columns));
    const __m128i product = _mm_mullo_epi16(both, weights);
    const __m128i sum = _mm_srli_epi16(_mm_add_epi16(product, _mm_srli_si128(product, 8)), 8);
    return QRgb(_mm_cvtsi128_si32(_mm_packus_epi16(sum, sum)));
#else
    QRgb mixed = 0;
    for (int k = 0; k < 4; ++k) {
        const int sum = lane(columns[0], k) * weights.left + lane(columns[1], k) * weights.right;
        mixed |= QRgb(sum >> 8) << (8 * k);
    }
    return mixed;
#endif
}

// Four samples at once, each between two blended columns; fx steps by fdx from one to the next.
// Their columns and weights are worked out side by side.
inline void blendColumnsFour(QRgb *four, const quint64 *columns, const ColumnWeight *table, int fx,
                             int fdx, bool turned)
{
#if KVASTRO_SSE2
    const __m128i positions
        = _mm_add_epi32(_mm_set1_epi32(fx), _mm_setr_epi32(0, fdx, 2 * fdx, 3 * fdx));
    const __m128i column = _mm_srli_epi32(positions, 16);
    __m128i weight = _mm_srli_epi32(_mm_and_si128(positions, _mm_set1_epi32(0xffff)), 8);
    if (turned)
        weight = _mm_srli_epi32(_mm_add_epi32(weight, _mm_set1_epi32(8)), 4);
    __m128i products[4];
    auto product = [&](int k, int c, int w) {
        const __m128i both = _mm_loadu_si128(reinterpret_cast<const __m128i *>(columns + c));
        products[k] = _mm_mullo_epi16(both, table[w]);
    };
    product(0, _mm_cvtsi128_si32(column), _mm_cvtsi128_si32(weight));
    product(1, _mm_extract_epi16(column, 2), _mm_extract_epi16(weight, 2));
    product(2, _mm_extract_epi16(column, 4), _mm_extract_epi16(weight, 4));
    product(3, _mm_extract_epi16(column, 6), _mm_extract_epi16(weight, 6));
    // Each pixel's left and right halves added: two pixels to a register.
    auto pair = [&](int k) {
        const __m128i sum = _mm_add_epi16(_mm_unpacklo_epi64(products[k], products[k + 1]),
                                          _mm_unpackhi_epi64(products[k], products[k + 1]));
        return _mm_srli_epi16(sum, 8);
    };
    _mm_storeu_si128(reinterpret_cast<__m128i *>(four), _mm_packus_epi16(pair(0), pair(2)));
#else
    for (int k = 0; k < 4; ++k) {
        const uint position = uint(fx) + uint(k * fdx);
        const int eighths = int(position & 0xffff) >> 8;
        four[k] = blendColumns(columns + (position >> 16),
                               table[turned ? (eighths + 8) >> 4 : eighths]);
    }
#endif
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

} // namespace

void paintTransformedRows(QImage &target, int from, int to, const QImage &picture,
                          const QTransform &toTarget, const ConvexCoverage &shape,
                          const ConvexCoverage *clip)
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
    // A position's weight along its axis: 4 bits turned, 8 otherwise.
    auto weightOf = [turned](int f) {
        const int eighths = (f & 0xffff) >> 8;
        return turned ? (eighths + 8) >> 4 : eighths;
    };
    // Whether a sample and the next pixel along both axes lie inside the picture.
    auto insidePicture = [&](int fx, int fy) {
        return unsigned(fx >> 16) < unsigned(w - 1) && unsigned(fy >> 16) < unsigned(h - 1);
    };
    // The painter samples the covered pixels of a row together, in pieces of at most this many.
    constexpr int piece = 2048;
    std::vector<quint64> blended(size_t(w) + 2);
    const ColumnWeights &weights = columnWeights();
    for (int y = from; y < to; ++y) {
        auto *out = reinterpret_cast<QRgb *>(target.scanLine(y));
        const double cy = y + 0.5;
        // Named rather than bound: Clang 14 captures no structured binding in a lambda.
        const std::pair<int, int> inside = shape.inside(cy, width);
        const int first = inside.first, last = inside.second;
        // A sample laid at column x, weighed by the shape's coverage there.
        auto lay = [&](int x, QRgb p) {
            out[x] = x >= first && x <= last ? p : byteMul(p, uint(shape.level(x, cy)));
        };
        // The pixels a shape covers at all, a run with a few antialiased ones at each end.
        auto covered = [&](const ConvexCoverage &covering) {
            auto [l, r] = covering.touched(cy, width);
            l = std::max(0, l - 1);
            r = std::min(width - 1, r + 1);
            while (l <= r && covering.level(l, cy) == 0)
                ++l;
            while (r >= l && covering.level(r, cy) == 0)
                --r;
            return std::pair(l, r);
        };
        const auto [left, right] = covered(shape);
        std::fill(out, out + std::min(left, width), 0u);
        std::fill(out + std::max(right + 1, left), out + width, 0u);
        // The painter's runs: where the clip covers the row, and what lies either side of it.
        std::array<std::pair<int, int>, 3> runs {{{left, right}, {1, 0}, {1, 0}}};
        if (clip && left <= right) {
            auto [l, r] = covered(*clip);
            l = std::max(l, left);
            r = std::min(r, right);
            if (l <= r)
                runs = {{{left, l - 1}, {l, r}, {r + 1, right}}};
        }
        for (const auto &[runFrom, runTo] : runs) {
            for (int begin = runFrom; begin <= runTo; begin += piece) {
                const int end = std::min(runTo + 1, begin + piece);
                auto [fx, fy] = start(begin, cy);
                const int coarseEnd = turned ? end - (end - begin) % 8 : begin;
                int x = begin;
                // Along a stretch of the row that reads the same two rows of the picture at the
                // same vertical weight, the rows are blended once, column by column, and each pixel
                // then blends two columns. The painter's weights come out to the level.
                const int fastEnd = turned ? coarseEnd : end;
                while (x < fastEnd && insidePicture(fx, fy)) {
                    const int row = fy >> 16, weight = weightOf(fy);
                    // How far the row and weight hold: turned, the weight's 4 bits change where the
                    // fraction crosses an odd multiple of 1/32, and the row where it wraps.
                    int n = fastEnd - x;
                    if (fdy != 0) {
                        const int f = fy & 0xffff;
                        const int bin = (f + 2048) >> 12;
                        if (fdy > 0) {
                            const int next = std::min(bin * 4096 + 2048, fixedOne);
                            n = std::min(n, (next - f + fdy - 1) / fdy);
                        } else {
                            const int floor = std::max(bin * 4096 - 2048, 0);
                            n = std::min(n, (f - floor) / -fdy + 1);
                        }
                    }
                    const int lastFx = fx + (n - 1) * fdx;
                    if (!insidePicture(lastFx, fy + (n - 1) * fdy))
                        break;
                    const int c0 = std::min(fx, lastFx) >> 16,
                              c1 = (std::max(fx, lastFx) >> 16) + 1;
                    const QRgb *upper = pixels + row * stride;
                    blendPictureRows(blended.data(), upper, upper + stride, c0, c1, weight, turned);
                    const quint64 *columns = blended.data() - c0;
                    const ColumnWeight *table = turned ? weights.sixteenths : weights.eighths;
                    const int stop = x + n;
                    for (; x + 4 <= stop; x += 4, fx += 4 * fdx) {
                        if (x >= first && x + 3 <= last) {
                            blendColumnsFour(out + x, columns, table, fx, fdx, turned);
                            continue;
                        }
                        QRgb four[4];
                        blendColumnsFour(four, columns, table, fx, fdx, turned);
                        for (int k = 0; k < 4; ++k)
                            lay(x + k, four[k]);
                    }
                    for (; x < stop; ++x, fx += fdx) {
                        lay(x, blendColumns(columns + (fx >> 16), table[weightOf(fx)]));
                    }
                    fy += n * fdy;
                }
                for (; x < end; ++x, fx += fdx, fy += fdy) {
                    lay(x, sample(fx, fy, x < coarseEnd));
                }
            }
        }
    }
}

} // namespace paint
