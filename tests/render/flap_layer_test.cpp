#include "gallery_scenes.h"

#include "render/flap_cloth.h"
#include "render/flap_layer.h"
#include "render/fold_geometry.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct LayerCase
{
    std::string name;
    int corner;
    double lift;
    double settle; // turns the layer a little, off the pixel grid
    qreal ratio;
    bool stripes = false; // a picture of bold stripes, which shows where the back comes from
};

// Black and white bands, opaque: under the cloth, the back then differs by several levels
// between neighbouring bands rather than by one or two.
QImage stripes()
{
    QImage picture(640, 360, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, (x / 12 + y / 40) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
    return picture;
}

// A flap's layer painted straight into its pixels agrees with drawFlap on a clear layer (full
// resolution shadow) away from the antialiased outline, crease and thread ends, upright, turned
// by the flop, and at twice the pixels. The layer is mostly flap, so its mean is that of the
// flap alone.
TEST(FlapLayer, AgreesWithTheCanvasDrawing)
{
    const QImage rug = galleryPicture().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_FALSE(rug.isNull());
    const QImage striped = stripes();
    // Every corner, upright and turned by the flop, at 1x and 2x, behind the stripes (which show
    // where the mirrored back is read from); and the rug itself at a few lifts.
    std::vector<LayerCase> cases = {
        {"lower left lifted", 0, 0.85, 0, 1},
        {"upper right fully lifted", 2, 1.0, 0, 1},
        {"lower right in the flop", 1, 0.6, 0.9, 1},
        {"upper left in the flop at 2x", 3, 0.85, -0.7, 2},
    };
    const char *cornerNames[] = {"lower left", "lower right", "upper right", "upper left"};
    for (int corner = 0; corner < 4; ++corner) {
        for (double settle : {0.0, corner % 2 ? -0.8 : 0.8}) {
            for (qreal ratio : {1, 2}) {
                cases.push_back({std::string("stripes behind the ") + cornerNames[corner]
                                     + (settle != 0 ? " in the flop" : " upright") + " at "
                                     + std::to_string(int(ratio)) + "x",
                                 corner, 0.6 + 0.1 * corner, settle, ratio, true});
            }
        }
    }
    for (const LayerCase &c : cases) {
        const QImage &picture = c.stripes ? striped : rug;
        GalleryState state;
        state.lifts[c.corner] = c.lift;
        state.settle = c.settle;
        const RugScene scene = state.scene(picture);
        const FoldGeometry g = foldGeometry(scene);
        const Corner &corner = g.corners[c.corner];
        const double s = g.folds[c.corner];
        const QTransform ctm = settleTransform(scene.bounds, scene.settle)
            * QTransform(c.ratio, 0, 0, -c.ratio, 0, scene.bounds.height() * c.ratio);
        const FlapGeometry f = flapGeometry(corner, s, c.lift);
        const QRect area = FlapLayerPainter::reach(f, ctm, c.ratio);
        const RugPicture art {picture, scene.rugBounds};

        QImage reference(area.size(), QImage::Format_ARGB32_Premultiplied);
        reference.fill(Qt::transparent);
        reference.setDevicePixelRatio(c.ratio);
        {
            paint::Canvas ctx(reference, scene.bounds.height(), area.topLeft());
            applySettle(ctx, scene.bounds, scene.settle);
            drawFlap(ctx, corner, s, g.rug, c.lift, art);
        }
        reference.setDevicePixelRatio(1);

        QImage fast(area.size(), QImage::Format_ARGB32_Premultiplied);
        fast.fill(Qt::red); // every pixel is painted
        paint::PrescaleCache cache;
        const FlapLayerPainter painter(corner, s, c.lift, g.rug, art, ctm, area, c.ratio, &cache);
        // In two bands, as the pass paints it.
        painter.paintRows(fast, 0, area.height() / 3);
        painter.paintRows(fast, area.height() / 3, area.height());

        QImage edges(area.size(), QImage::Format_ARGB32_Premultiplied);
        edges.fill(Qt::transparent);
        {
            QPainter p(&edges);
            p.setRenderHint(QPainter::Antialiasing);
            p.setTransform(ctm * QTransform::fromTranslate(-area.x(), -area.y()));
            p.setPen(QPen(Qt::black, 4 / c.ratio));
            p.drawPath(flapOutline(f));
            p.setPen(QPen(Qt::black, 5 / c.ratio, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(f.a, f.b);
            p.drawLine(f.darkStart, f.darkEnd);
            // Where the threads end: turned, the painter shares those pixels its own way.
            const QRectF &t = f.threadBounds; // y-up: top() is ymin
            p.setPen(QPen(Qt::black, 3 / c.ratio));
            for (double y : {t.top() - 2, t.bottom() + 2})
                p.drawLine(QPointF(t.left(), y), QPointF(t.right(), y));
            for (double x : {t.left(), t.right()})
                p.drawLine(QPointF(x, t.top()), QPointF(x, t.bottom()));
        }

        double sum = 0;
        int largest = 0, count = 0;
        QPoint where;
        for (int y = 0; y < area.height(); ++y) {
            for (int x = 0; x < area.width(); ++x) {
                if (qAlpha(edges.pixel(x, y)) > 0)
                    continue;
                const QRgb a = reinterpret_cast<const QRgb *>(fast.constScanLine(y))[x];
                const QRgb b = reinterpret_cast<const QRgb *>(reference.constScanLine(y))[x];
                for (int shift : {0, 8, 16, 24}) {
                    const int d = std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff));
                    sum += d;
                    if (d > largest) {
                        largest = d;
                        where = QPoint(x, y);
                    }
                    ++count;
                }
            }
        }
        const double mean = sum / count;
        EXPECT_LE(mean, 0.25) << c.name;
        EXPECT_LE(largest, 8) << c.name << " at " << where.x() << "," << where.y();
    }
}

#if KVASTRO_SSE2
// Four pixels at a time the cloth is reckoned as the table has it, for every premultiplied back:
// each alpha with each channel value it allows, the three channels differing.
TEST(FlapCloth, FourAtATimeAsTheTable)
{
    const FlapCloth &cloth = flapCloth();
    std::vector<QRgb> backs;
    for (int a = 0; a < 256; ++a) {
        for (int c = 0; c <= a; ++c)
            backs.push_back(qRgba(c, a - c, (c * 7) % (a + 1), a));
    }
    while (backs.size() % 4)
        backs.push_back(0);
    const __m128i zero = _mm_setzero_si128();
    for (size_t i = 0; i < backs.size(); i += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i *>(&backs[i]));
        QRgb out[4];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                         clothInsideFour(cloth, {_mm_unpacklo_epi8(four, zero),
                                                 _mm_unpackhi_epi8(four, zero)}));
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(out[k], clothInside(cloth, backs[i + k]))
                << std::hex << "back " << backs[i + k];
        }
    }
}
#endif

} // namespace
