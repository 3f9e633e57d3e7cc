/*
 * Blends the flap's body, its faint mirrored back and the cloth's colour into one pixel, in 8-bit
 * integer steps. clothAt() does so for any coverage; flapCloth() builds the colours once, on first
 * use, and runs clothAt() at full coverage for each back level to fill the lookup table.
 */
#include "flap_cloth.h"

#include "rug_drawing.h"

#include "paint/pixel_arithmetic.h"

#include <cmath>

using paint::byteMul;
using paint::div255;

namespace {

// The weights a and b must add up to 255: two channels share one word, and 255 * 255 plus the
// rounding still fits a 16-bit lane.
inline QRgb interpolate255(QRgb x, uint a, QRgb y, uint b)
{
    uint t = (x & 0xff00ff) * a + (y & 0xff00ff) * b;
    t = ((t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a + ((y >> 8) & 0xff00ff) * b;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return x | t;
}

// Multiply, as the painter blends it, with the source weighed by coverage.
inline QRgb multiply(QRgb s, QRgb d, uint coverage)
{
    const int sa = qAlpha(s), da = qAlpha(d);
    auto op = [&](int sc, int dc) {
        return div255(sc * dc + sc * (255 - da) + dc * (255 - sa));
    };
    const QRgb full = qRgba(op(qRed(s), qRed(d)), op(qGreen(s), qGreen(d)), op(qBlue(s), qBlue(d)),
                            sa + da - div255(sa * da));
    return interpolate255(full, coverage, d, 255 - coverage);
}

} // namespace

QRgb premultiplied(const QColor &colour)
{
    return colour.rgba64().premultiplied().toArgb32();
}

QRgb clothAt(const FlapCloth &cloth, int m, QRgb below, QRgb back)
{
    QRgb d = byteMul(cloth.body, m) + byteMul(below, 255 - m);
    const uint coverage = (uint(m) * cloth.backOpacity) >> 8;
    if (back != 0 && coverage > 0)
        d = multiply(back, d, coverage);
    return paint::over(byteMul(cloth.cloth, m), d);
}

const FlapCloth &flapCloth()
{
    static const FlapCloth colours = [] {
        const FlapColours &flap = flapColours();
        FlapCloth c;
        c.body = premultiplied(flap.body);
        c.cloth = premultiplied(flap.cloth);
        c.backOpacity = uint(std::lround(flap.backAlpha * 256));
        // clothAt() reads the three fields set above, so they come first. Even q = 0 is opaque
        // black, 0xff000000, and so passes the test for back != 0.
        for (int q = 0; q < 256; ++q) {
            const QRgb covered = clothAt(c, 255, 0, qRgba(q, q, q, 255));
            c.inside[0][q] = quint8(qRed(covered));
            c.inside[1][q] = quint8(qGreen(covered));
            c.inside[2][q] = quint8(qBlue(covered));
        }
        return c;
    }();
    return colours;
}
