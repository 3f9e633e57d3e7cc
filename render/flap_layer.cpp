#include "flap_layer.h"

#include "flap_cloth.h"

#include "paint/area_coverage.h"
#include "paint/canvas_blur.h"
#include "paint/pixel_arithmetic.h"
#include "paint/simd.h"

#include <QPainter>
#include <QtEndian>

#include <algorithm>
#include <cmath>

using paint::byteMul;
using paint::div255;

namespace {

QColor rgba(double r, double g, double b, double a)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(std::clamp(a, 0.0, 1.0)));
}

inline QRgb interpolate256(QRgb x, uint a, QRgb y, uint b)
{
    uint t = (x & 0xff00ff) * a + (y & 0xff00ff) * b;
    t = (t >> 8) & 0xff00ff;
    x = (((x >> 8) & 0xff00ff) * a + ((y >> 8) & 0xff00ff) * b) & 0xff00ff00;
    return x | t;
}

// The weave's multiply (a black thread, rounded as the canvas' own weave rounds) and the sheen's
// source-over, channel by channel along a row: plain loops over bytes, which the compiler turns
// into vector instructions. Every pixel of the row
// takes part; where nothing lies over it, keep is 255 and plus 0, or the source clear, and the
// pixel stays as it was.
void darkenBytes(uchar *pixels, const uchar *keep, const uchar *plus, int count)
{
    for (int i = 0; i < count; ++i) {
        const uint v = uint(pixels[i]) * keep[i] + 128;
        pixels[i] = uchar(((v + (v >> 8)) >> 8) + plus[i]);
    }
}

void overBytes(uchar *pixels, const uchar *source, const uchar *keep, int count)
{
    for (int i = 0; i < count; ++i) {
        const uint t = uint(pixels[i]) * keep[i];
        pixels[i] = uchar(source[i] + ((t + (t >> 8) + 0x80) >> 8));
    }
}

// Two rows of pixels mixed channel by channel, the second weighed by dist / 256.
void blendRows(uchar *out, const uchar *first, const uchar *second, uint dist, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = uchar((first[i] * (256 - dist) + second[i] * dist) >> 8);
}

// How much of a pixel's width, centred at distance d from a band's middle, the band covers.
inline double bandCover(double d, double halfWidth)
{
    return std::clamp(std::min(halfWidth - d, 0.5) + std::min(halfWidth + d, 0.5), 0.0, 1.0);
}

// The sheen's colours from the fold line to the tip.
const paint::GradientTable &sheenTable()
{
    static const paint::GradientTable colours = paint::gradientTable(flapColours().sheen);
    return colours;
}

// What each of those colours leaves of what lies below, in every channel.
const std::array<quint32, std::tuple_size_v<paint::GradientTable>> &sheenKeeps()
{
    static const auto keeps = [] {
        std::array<quint32, std::tuple_size_v<paint::GradientTable>> all {};
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = (255 - qAlpha(sheenTable()[i])) * 0x01010101u;
        return all;
    }();
    return keeps;
}

} // namespace

QRect FlapLayerPainter::reach(const FlapGeometry &f, const QTransform &ctm, double ratio)
{
    // The outline's steps lie on its curves, and stray from them by a sixteenth at most.
    const double stray = 1.0 / 16;
    const QRectF body = flapPolygon(f, ctm).boundingRect().adjusted(-stray, -stray, stray, stray);
    const double sigma = 0.5 * f.shadowBlur * ratio;
    const double spread = std::ceil(3 * sigma) + 3;
    const QPointF offset(f.shadowOffset.x() * ratio, -f.shadowOffset.y() * ratio);
    const double crease = 3 * ratio;
    QRectF lines;
    for (QPointF p : {f.a, f.b, f.darkStart, f.darkEnd})
        lines |= QRectF(ctm.map(p), QSizeF(0, 0)).adjusted(-crease, -crease, crease, crease);
    const QRectF all
        = body | body.translated(offset).adjusted(-spread, -spread, spread, spread) | lines;
    const int left = int(std::floor(all.left())), top = int(std::floor(all.top()));
    return QRect(QPoint(left, top),
                 QPoint(int(std::ceil(all.right())) - 1, int(std::ceil(all.bottom())) - 1));
}

FlapLayerPainter::FlapLayerPainter(const Corner &corner, double s, double lift, QRectF rug,
                                   const RugPicture &picture, const QTransform &ctm, QRect area,
                                   double ratio, paint::PrescaleCache *cache)
    : f(flapGeometry(corner, s, lift))
    , ctm(ctm)
    , toUser(ctm.inverted())
    , area(area)
    , scale(std::sqrt(std::abs(ctm.determinant())))
{
    // The outline, its curves in straight steps, in frame pixels.
    const QPolygonF outline = flapPolygon(f, ctm);
    paint::AreaCoverage coverage;
    mask = QImage(area.size(), QImage::Format_Alpha8);
    coverage.fill(outline.translated(-area.x(), -area.y()), area.width(), area.height(),
                  mask.bits(), mask.bytesPerLine());

    // The shadow falls offset from the body, blurred; a wide blur loses nothing on a coarser grid.
    const double sigma = 0.5 * f.shadowBlur * ratio;
    shadowOffset = QPointF(f.shadowOffset.x() * ratio, -f.shadowOffset.y() * ratio);
    shadowScale = sigma > 0 ? std::clamp(2.5 / sigma, 0.25, 1.0) : 1.0;
    const double margin = std::ceil(3 * sigma) + 2;
    const QRectF reach
        = QRectF(area).translated(-shadowOffset).adjusted(-margin, -margin, margin, margin);
    shadowOrigin = QPointF(std::floor(reach.left()), std::floor(reach.top()));
    shadowWidth = int(std::ceil((reach.right() - shadowOrigin.x()) * shadowScale)) + 1;
    shadowHeight = int(std::ceil((reach.bottom() - shadowOrigin.y()) * shadowScale)) + 1;
    std::vector<uchar> caster(size_t(shadowWidth) * shadowHeight);
    QPolygonF onGrid = outline.translated(-shadowOrigin);
    for (QPointF &p : onGrid)
        p *= shadowScale;
    coverage.fill(onGrid, shadowWidth, shadowHeight, caster.data(), shadowWidth);
    shadow = paint::blurredLevels(std::vector<float>(caster.begin(), caster.end()), shadowWidth,
                                  shadowHeight, sigma * shadowScale);
    const float shadowAlpha = float(flapColours().shadow.alphaF());
    for (float &v : shadow)
        v *= shadowAlpha;

    if (!picture.image.isNull()) {
        // The picture's whole rectangle as drawRugImage places it, mirrored across the fold.
        const QRectF drawn = pictureRect(rug, picture.rugBounds);
        const QTransform mirrored = flapBackTransform(corner, s) * ctm;
        back = paint::prescaledPicture(picture.image, mirrored, drawn, cache);
        const QTransform place = paint::pictureOnto(back.size(), drawn);
        // Mirrored across the fold, a row of the layer runs down a column of the picture: read
        // from the picture turned about its diagonal, it runs along a row.
        back = cache ? cache->transposed(back) : paint::transposed(back);
        toBack = (place * mirrored).inverted() * QTransform(0, 1, 1, 0, 0, 0);
        backBits = back.constBits();
        backStride = back.bytesPerLine();
        backWidth = back.width();
        backHeight = back.height();
    }

    const QRectF &t = f.threadBounds; // y-up: top() is ymin
    // The same threads the drawing strokes, every 3 from the low bound.
    const auto lastOf = [](const std::vector<double> &threads) {
        return std::max(0.0, double(threads.size()) - 1);
    };
    vertical = {t.left(), lastOf(verticalThreads(f)), t.top() - 2, t.bottom() + 2,
                float(flapColours().acrossThreads.alphaF())};
    horizontal = {t.top(), lastOf(horizontalThreads(f)), t.left(), t.right(),
                  float(flapColours().alongThreads.alphaF())};

    sheenStart = f.m;
    const QPointF along = f.c - f.m;
    const double squared = QPointF::dotProduct(along, along);
    sheenAlong = squared > 0 ? along / squared : QPointF();
    sheenLength = std::sqrt(squared) * scale;

    // The crease and the thin dark line beside it, in layer pixels; the width scales with the
    // transform as a stroke's does.
    const QTransform toLayer = ctm * QTransform::fromTranslate(-area.x(), -area.y());
    auto creaseLine = [&](QPointF from, QPointF to, double width, QColor colour) {
        CreaseLine line;
        line.from = toLayer.map(from);
        line.to = toLayer.map(to);
        line.top = std::min(line.from.y(), line.to.y());
        line.bottom = std::max(line.from.y(), line.to.y());
        line.width = width * scale;
        line.colour = premultiplied(colour);
        return line;
    };
    crease = {creaseLine(f.a, f.b, 2.5, rgba(1, 1, 1, f.creaseAlpha)),
              creaseLine(f.darkStart, f.darkEnd, 1, flapColours().darkLine)};

    const int width = area.width();
    // Upright, the threads along each axis cover the same share of every pixel in a column,
    // and across it in a row.
    upright = toUser.m12() == 0 && toUser.m21() == 0;
    if (upright) {
        verticalSide.resize(size_t(width));
        horizontalLength.resize(size_t(width));
        for (int col = 0; col < width; ++col) {
            const double ux = toUser.map(QPointF(area.x() + col + 0.5, 0)).x();
            verticalSide[col] = float(threadSide(vertical, ux));
            horizontalLength[col] = float(threadLength(horizontal, ux));
        }
    }
    // Upright, the mirrored back is read along a row at the same place in every row: its columns
    // and their weights, and where it lies, one run.
    squareBack = !back.isNull() && toBack.m12() == 0 && toBack.m21() == 0;
    if (squareBack) {
        backColumns.resize(size_t(width));
        backFrom = width; // no column yet
        for (int col = 0; col < width; ++col) {
            const double x = toBack.m11() * (area.x() + col + 0.5) + toBack.dx();
            if (x < 0 || x >= backWidth)
                continue;
            // x is not negative: truncation floors.
            const int fx = int((x + 0.5) * 65536) - 65536;
            BackColumn &c = backColumns[col];
            c.x1 = std::max(fx >> 16, 0);
            c.x2 = std::min((fx >> 16) + 1, backWidth - 1);
            c.dist = uint(fx & 0xffff) >> 8;
            c.valid = true;
            backFrom = std::min(backFrom, col);
            backTo = col;
        }
    }
    // The shadow's grid cell by cell along a row, the same in every row (the layer lies well
    // inside the grid).
    shadowCell.resize(size_t(width));
    shadowFraction.resize(size_t(width));
    const double shadowFirst
        = (area.x() + 0.5 - shadowOffset.x() - shadowOrigin.x()) * shadowScale - 0.5;
    int cell = std::min(int(std::max(shadowFirst, 0.0)), shadowWidth - 2);
    float fraction = float(std::max(shadowFirst, 0.0) - cell);
    const float cellStep = float(shadowScale);
    for (int col = 0; col < width; ++col) {
        shadowCell[col] = cell;
        shadowFraction[col] = fraction;
        fraction += cellStep;
        if (fraction >= 1 && cell < shadowWidth - 2) {
            fraction -= 1;
            ++cell;
        }
    }
}

// How much of a pixel centred at `across` (in the rug's space) the nearest thread covers across.
inline double FlapLayerPainter::threadSide(const Threads &t, double across) const
{
    // Threads are 3 apart, wider apart than a pixel and a thread together. Truncation floors
    // here, as anything before the first thread is the first one's.
    const double k
        = std::min(double(int(std::max((across - t.first) * (1.0 / 3) + 0.5, 0.0))), t.lastIndex);
    const double halfWidth = 0.5 * scale;
    const double d = (across - (t.first + 3 * k)) * scale;
    if (d >= halfWidth + 0.5 || d <= -halfWidth - 0.5)
        return 0;
    return bandCover(d, halfWidth);
}

// How much of a pixel centred at `along` the threads cover along their length.
inline double FlapLayerPainter::threadLength(const Threads &t, double along) const
{
    return std::clamp(
        std::min((along - t.from) * scale, 0.5) + std::min((t.to - along) * scale, 0.5), 0.0, 1.0);
}

inline QRgb FlapLayerPainter::backAt(double x, double y) const
{
    // Bilinear between pixel centres, 8-bit weights, edges held, nothing beyond the picture.
    const int w = backWidth, h = backHeight;
    if (x < 0 || y < 0 || x >= w || y >= h)
        return 0;
    // x and y are not negative: truncation floors.
    const int fx = int((x + 0.5) * 65536) - 65536;
    const int fy = int((y + 0.5) * 65536) - 65536;
    const int x1 = std::max(fx >> 16, 0), x2 = std::min((fx >> 16) + 1, w - 1);
    const int y1 = std::max(fy >> 16, 0), y2 = std::min((fy >> 16) + 1, h - 1);
    const uint distx = uint(fx & 0xffff) >> 8, disty = uint(fy & 0xffff) >> 8;
    const auto *top = reinterpret_cast<const QRgb *>(backBits + y1 * backStride);
    const auto *bottom = reinterpret_cast<const QRgb *>(backBits + y2 * backStride);
    const QRgb upper = interpolate256(top[x1], 256 - distx, top[x2], distx);
    const QRgb lower = interpolate256(bottom[x1], 256 - distx, bottom[x2], distx);
    return interpolate256(upper, 256 - disty, lower, disty);
}

void FlapLayerPainter::paintRows(QImage &layer, int top, int bottom) const
{
    const paint::GradientTable &sheenColours = sheenTable();
    const auto &sheenKeep = sheenKeeps();
    const FlapCloth &colours = flapCloth();
    const int width = area.width();
    const bool hasBack = !back.isNull();
    std::vector<float> shadowLine(size_t(shadowWidth), 0.f);
    // Along a row every position moves by the same step from pixel to pixel.
    const QPointF userStep(toUser.m11(), toUser.m12());
    const QPointF backStep(toBack.m11(), toBack.m12());
    const double sheenStep = QPointF::dotProduct(userStep, sheenAlong);
    // What lies over the cloth, pixel by pixel along a row: each weave's keep and plus, the
    // sheen and its keep. Outside the body they change nothing.
    std::vector<float> verticalCover(static_cast<size_t>(width));
    std::vector<float> horizontalCover(static_cast<size_t>(width));
    std::array<std::vector<quint32>, 4> weave;
    std::array<std::vector<quint32>, 2> gloss;
    for (auto *lists : {&weave[0], &weave[1], &weave[2], &weave[3], &gloss[0], &gloss[1]})
        lists->resize(size_t(width));
    // Each row blends two rows of the mirrored back first, when upright.
    std::vector<QRgb> backLine(squareBack ? size_t(backWidth) : 0);
    for (int row = top; row < bottom; ++row) {
        auto *out = reinterpret_cast<QRgb *>(layer.scanLine(row));
        const uchar *cover = mask.constScanLine(row);
        // The body's span in this row: outside it the shadow alone.
        int first = 0, last = width - 1;
        while (first + 8 <= width && qFromUnaligned<quint64>(cover + first) == 0)
            first += 8;
        while (first < width && cover[first] == 0)
            ++first;
        while (last >= first + 8 && qFromUnaligned<quint64>(cover + last - 7) == 0)
            last -= 8;
        while (last >= first && cover[last] == 0)
            --last;
        bool backRowValid = false;
        if (squareBack) {
            // Only the picture's columns under the body in this row.
            const int from = std::max(first, backFrom), to = std::min(last, backTo);
            const double y = toBack.m22() * (area.y() + row + 0.5) + toBack.dy();
            backRowValid = y >= 0 && y < backHeight && to >= from;
            if (backRowValid) {
                const int fy = int((y + 0.5) * 65536) - 65536;
                const int y1 = std::max(fy >> 16, 0), y2 = std::min((fy >> 16) + 1, backHeight - 1);
                const uint dist = uint(fy & 0xffff) >> 8;
                // The columns run one way or the other along the row.
                const int lowest = std::min(backColumns[from].x1, backColumns[to].x1);
                const int highest = std::max(backColumns[from].x2, backColumns[to].x2);
                blendRows(reinterpret_cast<uchar *>(backLine.data() + lowest),
                          backBits + y1 * backStride + 4 * lowest,
                          backBits + y2 * backStride + 4 * lowest, dist,
                          4 * (highest - lowest + 1));
            }
        }
        const double py = area.y() + row + 0.5;
        const double px = area.x() + 0.5;

        // The shadow's row, between the two rows of its grid around it.
        const double v = (py - shadowOffset.y() - shadowOrigin.y()) * shadowScale - 0.5;
        const int y0 = std::clamp(int(std::floor(v)), 0, shadowHeight - 2);
        const float fy = float(std::clamp(v - y0, 0.0, 1.0));
        const float *upper = &shadow[size_t(y0) * shadowWidth];
        const float *lower = upper + shadowWidth;
        for (int x = 0; x < shadowWidth; ++x)
            shadowLine[x] = upper[x] + fy * (lower[x] - upper[x]);
        auto shadowAt = [&](int col) {
            const int cell = shadowCell[col];
            const float value = shadowLine[cell]
                + shadowFraction[col] * (shadowLine[cell + 1] - shadowLine[cell]);
            return QRgb(std::min(int(value + 0.5f), 255)) << 24;
        };
        // Outside the body the shadow alone, four pixels at a time.
        auto shadowRun = [&](int from, int to) {
            int col = from;
#if KVASTRO_SSE2
            for (; col + 4 <= to; col += 4) {
                const int *cells = &shadowCell[col];
                const __m128 left = _mm_setr_ps(shadowLine[cells[0]], shadowLine[cells[1]],
                                                shadowLine[cells[2]], shadowLine[cells[3]]);
                const __m128 right
                    = _mm_setr_ps(shadowLine[cells[0] + 1], shadowLine[cells[1] + 1],
                                  shadowLine[cells[2] + 1], shadowLine[cells[3] + 1]);
                const __m128 value = _mm_add_ps(
                    left, _mm_mul_ps(_mm_loadu_ps(&shadowFraction[col]), _mm_sub_ps(right, left)));
                __m128i alpha = _mm_cvttps_epi32(_mm_add_ps(value, _mm_set1_ps(0.5f)));
                alpha = _mm_min_epi16(_mm_packs_epi32(alpha, alpha), _mm_set1_epi16(255));
                alpha = _mm_unpacklo_epi16(alpha, _mm_setzero_si128());
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + col), _mm_slli_epi32(alpha, 24));
            }
#endif
            for (; col < to; ++col)
                out[col] = shadowAt(col);
        };
        shadowRun(0, first);
        shadowRun(last + 1, width);
        if (last < first) {
            paintCrease(out, row);
            continue;
        }

        const QPointF userFirst = toUser.map(QPointF(px, py));
        const QPointF backFirst = toBack.map(QPointF(px, py));
        // The cloth, pixel by pixel: body, back and cloth, over the shadow at the body's edge.
#if KVASTRO_SSE2
        // Upright, where four pixels in a row are wholly inside and read the back, four at a time.
        const int fourFrom = backRowValid ? std::max(first, backFrom) : last + 1;
        const int fourTo = backRowValid ? std::min(last, backTo) : first - 1;
        // Four columns of the back's blended rows, each between its two columns.
        auto backFour = [&](int col) {
            const BackColumn *c = &backColumns[size_t(col)];
            const QRgb *line = backLine.data();
            const __m128i zero = _mm_setzero_si128();
            const __m128i left = _mm_setr_epi32(int(line[c[0].x1]), int(line[c[1].x1]),
                                                int(line[c[2].x1]), int(line[c[3].x1]));
            const __m128i right = _mm_setr_epi32(int(line[c[0].x2]), int(line[c[1].x2]),
                                                 int(line[c[2].x2]), int(line[c[3].x2]));
            auto weights = [](uint a, uint b) {
                return _mm_setr_epi16(short(a), short(a), short(a), short(a), short(b), short(b),
                                      short(b), short(b));
            };
            auto blend = [](__m128i a, __m128i b, __m128i dist) {
                const __m128i stay = _mm_sub_epi16(_mm_set1_epi16(256), dist);
                return _mm_srli_epi16(
                    _mm_add_epi16(_mm_mullo_epi16(a, stay), _mm_mullo_epi16(b, dist)), 8);
            };
            return FourPixels {blend(_mm_unpacklo_epi8(left, zero), _mm_unpacklo_epi8(right, zero),
                                     weights(c[0].dist, c[1].dist)),
                               blend(_mm_unpackhi_epi8(left, zero), _mm_unpackhi_epi8(right, zero),
                                     weights(c[2].dist, c[3].dist))};
        };
#endif
        for (int col = first; col <= last; ++col) {
#if KVASTRO_SSE2
            if (col >= fourFrom && col + 3 <= fourTo
                && qFromUnaligned<quint32>(cover + col) == 0xffffffffu) {
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + col),
                                 clothInsideFour(colours, backFour(col)));
                col += 3;
                continue;
            }
#endif
            const int m = cover[col];
            if (m == 0) {
                out[col] = shadowAt(col);
                continue;
            }
            const QRgb s = !hasBack ? 0
                : squareBack
                ? (backRowValid && backColumns[col].valid
                       ? interpolate256(backLine[backColumns[col].x1], 256 - backColumns[col].dist,
                                        backLine[backColumns[col].x2], backColumns[col].dist)
                       : 0)
                : backAt(backFirst.x() + col * backStep.x(), backFirst.y() + col * backStep.y());
            if (m == 255) {
                // Inside, body, back and cloth come to a colour looked up by the back alone.
                out[col] = clothInside(colours, s);
            } else {
                out[col] = clothAt(colours, m, shadowAt(col), s);
            }
        }

        // How much of each pixel the threads cover, across and along: upright, the product of a
        // column's share and the row's; otherwise worked out pixel by pixel.
        if (upright) {
            const float verticalLength = float(threadLength(vertical, userFirst.y()));
            const float horizontalSide = float(threadSide(horizontal, userFirst.y()));
            for (int col = first; col <= last; ++col) {
                verticalCover[col] = verticalSide[col] * verticalLength;
                horizontalCover[col] = horizontalSide * horizontalLength[col];
            }
        } else {
            for (int col = first; col <= last; ++col) {
                const double ux = userFirst.x() + col * userStep.x();
                const double uy = userFirst.y() + col * userStep.y();
                verticalCover[col] = float(threadSide(vertical, ux) * threadLength(vertical, uy));
                horizontalCover[col]
                    = float(threadSide(horizontal, uy) * threadLength(horizontal, ux));
            }
        }
        // Each weave's keep and plus, weighed by the outline's coverage: nothing outside it.
        for (int col = first; col <= last; ++col) {
            const float m = float(int(cover[col]));
            const int across = int(vertical.alpha * verticalCover[col] * m + 0.5f);
            const int along = int(horizontal.alpha * horizontalCover[col] * m + 0.5f);
            weave[0][col] = quint32(255 - across) * 0x01010101u;
            weave[1][col] = quint32(across) << 24;
            weave[2][col] = quint32(255 - along) * 0x01010101u;
            weave[3][col] = quint32(along) << 24;
        }
        // The sheen from the fold line to the tip, its two ends antialiased.
        const double sheenFirst = QPointF::dotProduct(userFirst - sheenStart, sheenAlong);
        // The columns a half pixel or more from both ends, where the sheen is whole: t, linear
        // along the row, lies within [0.5 / length, 1 - 0.5 / length].
        int wholeFrom = first, wholeTo = last;
        {
            const double low = 0.5 / sheenLength, high = 1 - low;
            if (sheenLength <= 1) {
                wholeTo = first - 1;
            } else if (sheenStep == 0) {
                if (sheenFirst < low || sheenFirst > high)
                    wholeTo = first - 1;
            } else {
                double a = (low - sheenFirst) / sheenStep, b = (high - sheenFirst) / sheenStep;
                if (a > b)
                    std::swap(a, b);
                // A column either side of the bounds is checked pixel by pixel.
                wholeFrom = std::max(first, int(std::ceil(a)) + 1);
                wholeTo = std::min(last, int(std::floor(b)) - 1);
            }
        }
        const float lastIndex = float(sheenColours.size() - 1);
        const float indexStep = float(sheenStep) * lastIndex;
        float index = float(sheenFirst * lastIndex + 0.5) + float(wholeFrom) * indexStep;
        for (int col = wholeFrom; col <= wholeTo; ++col, index += indexStep) {
            // t lies in [0, 1]: the index needs no clamping below.
            const int at = std::min(int(index), int(lastIndex));
            gloss[0][col] = sheenColours[at];
            gloss[1][col] = sheenKeep[at];
        }
        // Elsewhere, pixel by pixel; whole and wholly inside as above, skipped eight at a time.
        for (int col = first; col <= last; ++col) {
            const int m = cover[col];
            if (m == 255 && col >= wholeFrom && col <= wholeTo) {
                while (col + 8 <= wholeTo
                       && qFromUnaligned<quint64>(cover + col + 1) == ~quint64(0))
                    col += 8;
                continue;
            }

            const double t = sheenFirst + col * sheenStep;
            const double fromStart = t * sheenLength, fromEnd = (1 - t) * sheenLength;
            const bool within = fromStart >= 0.5 && fromEnd >= 0.5;
            if (within && m == 255) {
                const QRgb g = sheenColours[int(t * (sheenColours.size() - 1) + 0.5)];
                gloss[0][col] = g;
                gloss[1][col] = (255 - qAlpha(g)) * 0x01010101u;
                continue;
            }
            const double ends = within
                ? 1.0
                : std::clamp(fromStart + 0.5, 0.0, 1.0) * std::clamp(fromEnd + 0.5, 0.0, 1.0);
            const uint coverage = uint(div255(m * int(ends * m + 0.5)));
            if (coverage == 0) {
                gloss[0][col] = 0;
                gloss[1][col] = 0xffffffffu;
                continue;
            }
            const int index = std::clamp(int(std::max(t, 0.0) * (sheenColours.size() - 1) + 0.5), 0,
                                         int(sheenColours.size()) - 1);
            const QRgb g = byteMul(sheenColours[index], coverage);
            gloss[0][col] = g;
            gloss[1][col] = (255 - qAlpha(g)) * 0x01010101u;
        }
        // Over the cloth, in order: the threads across, the sheen, the threads along.
        const int count = 4 * (last - first + 1);
        auto bytes = [first](auto *row) {
            return reinterpret_cast<uchar *>(row + first);
        };
        uchar *pixels = bytes(out);
        darkenBytes(pixels, bytes(weave[0].data()), bytes(weave[1].data()), count);
        overBytes(pixels, bytes(gloss[0].data()), bytes(gloss[1].data()), count);
        darkenBytes(pixels, bytes(weave[2].data()), bytes(weave[3].data()), count);
        paintCrease(out, row);
    }
}

void FlapLayerPainter::paintCrease(QRgb *out, int row) const
{
    // Each line with round caps: a pixel is covered as far as its centre lies within half the
    // width (and half a pixel) of the segment.
    const double y = row + 0.5;
    for (const CreaseLine &line : crease) {
        const double reach = 0.5 * line.width + 0.5;
        if (y < line.top - reach || y > line.bottom + reach)
            continue;
        const QPointF along = line.to - line.from;
        const double length2 = QPointF::dotProduct(along, along);
        // The columns within reach of the line's middle on this row, and no wider than its box.
        double left = std::min(line.from.x(), line.to.x()) - reach;
        double right = std::max(line.from.x(), line.to.x()) + reach;
        if (std::abs(along.y()) > 1e-9 && length2 > 0) {
            const double atRow = line.from.x() + along.x() * (y - line.from.y()) / along.y();
            const double spread = reach * std::sqrt(length2) / std::abs(along.y());
            left = std::max(left, atRow - spread);
            right = std::min(right, atRow + spread);
        }
        const int from = std::max(0, int(std::floor(left))),
                  to = std::min(area.width() - 1, int(std::ceil(right)));
        for (int col = from; col <= to; ++col) {
            const QPointF p(col + 0.5, y);
            const double t = length2 > 0
                ? std::clamp(QPointF::dotProduct(p - line.from, along) / length2, 0.0, 1.0)
                : 0.0;
            const QPointF nearest = line.from + along * t;
            const double dx = p.x() - nearest.x(), dy = p.y() - nearest.y();
            const double distance = std::sqrt(dx * dx + dy * dy);
            const double cover = std::clamp(reach - distance, 0.0, 1.0);
            if (cover > 0)
                out[col] = paint::over(byteMul(line.colour, uint(cover * 255 + 0.5)), out[col]);
        }
    }
}
