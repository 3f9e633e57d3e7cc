#include "fast_rug_pass.h"

#include "fast_pass_frame.h"
#include "rug_drawing.h"

#include "paint/transformed_image.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>

using namespace fast_pass;
using paint::Canvas;
using paint::CanvasOptions;

namespace {

// Half the size, each pixel the mean of four.
QImage halved(const QImage &image)
{
    QImage out((image.width() + 1) / 2, (image.height() + 1) / 2,
               QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < out.height(); ++y) {
        auto *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        const auto *a = reinterpret_cast<const QRgb *>(image.constScanLine(2 * y));
        const auto *b = 2 * y + 1 < image.height()
            ? reinterpret_cast<const QRgb *>(image.constScanLine(2 * y + 1))
            : nullptr;
        for (int x = 0; x < out.width(); ++x) {
            int sum = 0;
            for (int dx = 0; dx < 2; ++dx) {
                if (2 * x + dx >= image.width())
                    continue;
                sum += qAlpha(a[2 * x + dx]) + (b ? qAlpha(b[2 * x + dx]) : 0);
            }
            const int alpha = (sum + 2) / 4;
            dst[x] = qRgba(0, 0, 0, alpha);
        }
    }
    return out;
}

} // namespace

void FastRugPass::viewPicture(QRect box)
{
    // Writing through the view never detaches the whole image: bits() does, if it is shared.
    uchar *bits = base.whole.bits();
    const qsizetype stride = base.whole.bytesPerLine();
    base.image = QImage(bits + box.top() * stride + box.left() * 4, box.width(), box.height(),
                        stride, QImage::Format_ARGB32_Premultiplied);
}

bool FastRugPass::placePicture(const QImage &picture, const RugScene &scene, const FoldGeometry &g,
                               const Placement &key, qreal ratio)
{
    if (base.valid && base.key == key)
        return false;
    base.key = key;
    base.valid = true;
    ++base.version;
    const QRect box = reachOf(frameTransform(scene, ratio).mapRect(g.rug), frameSize);
    // Clear beyond the box, where the previous one may have reached, and flaps painted over it.
    base.beyond.push_back(QRect(base.origin, base.image.size()));
    base.origin = box.topLeft();
    viewPicture(box);
    {
        std::vector<QRect> beyond;
        for (const QRect &r : base.beyond)
            addOutside(beyond, r, box);
        base.beyond.clear();
        for (const QRect &r : beyond) {
            for (int y = r.top(); y <= r.bottom(); ++y)
                std::fill_n(reinterpret_cast<QRgb *>(base.whole.scanLine(y)) + r.left(), r.width(),
                            0u);
        }
    }
    // Every pixel of the picture's rows is painted anew; only the placeholder is drawn over a
    // clear layer.
    if (picture.isNull())
        base.image.fill(Qt::transparent);

    return true;
}

bool FastRugPass::placeCaster(const QImage &picture, const RugScene &scene, const FoldGeometry &g,
                              qreal ratio)
{
    // The shadow's caster: the whole picture unclipped, as the shadowed draw paints it, with room
    // around it for the blur to spread into, as far as the blur can reach the rug (its three
    // deviations are below 120 points at any lift). Drawn without the flop: a Gaussian blur turns
    // with what it blurs, so the flop's shadow is this one's read through the flop (the flop's
    // scale, a thousandth at most, changes the blur's width by as little).
    Placement key = base.key;
    key.flop = 0;
    key.turnedFolds = {};
    if (base.casterKey == key && !base.caster.isNull())
        return false;
    base.casterKey = key;
    // Shadows of another caster: none is kept, and the next is blurred anew.
    shade.lift = -1;
    earlierShades.clear();
    const QTransform ctm = uprightTransform(scene, ratio);
    const QRect box = reachOf(ctm.mapRect(g.rug), frameSize);
    const QRectF drawn = picture.isNull() ? g.rug : pictureRect(g.rug, scene.rugBounds);
    const int reach = int(std::ceil(120 * ratio));
    const int step = int(std::lround(1 / casterScale));
    const QRect caster = alignedOut(ctm.mapRect(drawn).adjusted(-reach, -reach, reach, reach), step)
        & alignedOut(box.adjusted(-reach, -reach, reach, reach), step);
    base.casterOrigin = caster.topLeft();
    base.caster = blankLayer(QSize(int(std::ceil(caster.width() * casterScale)),
                                   int(std::ceil(caster.height() * casterScale))),
                             ratio * casterScale);
    return true;
}

void FastRugPass::prepareResampled(const QImage &picture, const RugScene &scene,
                                   const FoldGeometry &g, qreal ratio, bool cast)
{
    // Made here, on the thread that asked for the frame, the painter spreads a resampling over
    // its painting threads; asked for by a piece on one of them, it resamples alone, and the
    // pieces that need the same copy wait for it. The picture's copy and its caster's.
    if (picture.isNull())
        return;
    const QRectF drawn = pictureRect(g.rug, scene.rugBounds);
    const QTransform ctm = frameTransform(scene, ratio);
    const QImage source = paint::prescaledPicture(picture, ctm, drawn, &prescaled);
    if (cast)
        paint::prescaledPicture(picture,
                                uprightTransform(scene, ratio)
                                    * QTransform::fromScale(casterScale, casterScale),
                                drawn, &prescaled);
    // The flaps' mirrored backs read the picture's copy turned about its diagonal.
    if (std::any_of(g.folds.begin(), g.folds.end(), [](double fold) { return fold > minimumFold; }))
        prescaled.transposed(source);
}

void FastRugPass::paintPictureRows(const QImage &picture, const RugScene &scene,
                                   const FoldGeometry &g, qreal ratio, uchar *bits, int from,
                                   int to)
{
    if (!picture.isNull()) {
        // The picture's smooth transform sampled directly, cut to the rug rectangle.
        const QTransform ctm = frameTransform(scene, ratio)
            * QTransform::fromTranslate(-base.origin.x(), -base.origin.y());
        const QRectF drawn = pictureRect(g.rug, scene.rugBounds);
        const QImage source = paint::prescaledPicture(picture, ctm, drawn, &prescaled);
        const QTransform place = paint::pictureOnto(source.size(), drawn);
        const paint::ConvexCoverage rug(ctm.map(QPolygonF(g.rug)));
        // The drawing clips the picture to the outline with its corners cut, and its runs begin
        // and end there: turned, that shows in the weights, so the turned picture is placed anew
        // for other folds. Upright, a level here and there is not worth placing it every frame.
        const auto outline = rugOutline(g.rug, g.folds);
        const paint::ConvexCoverage clip(ctm.map(QPolygonF(outline.begin(), outline.end())));
        paint::paintTransformedRows(base.image, from, to, source, place * ctm, rug,
                                    scene.settle != 0 ? &clip : nullptr);
        return;
    }
    // The rows share the image's memory, each painted on its own.
    QImage rows(bits + from * base.image.bytesPerLine(), base.image.width(), to - from,
                base.image.bytesPerLine(), QImage::Format_ARGB32_Premultiplied);
    rows.setDevicePixelRatio(ratio);
    Canvas ctx(rows, scene.bounds.height(), base.origin + QPoint(0, from),
               CanvasOptions {1, &prescaled});
    applySettle(ctx, scene.bounds, scene.settle);
    QPainterPath rugPath;
    rugPath.addRect(g.rug);
    ctx.addPath(rugPath);
    ctx.clip();
    drawRugImage(ctx, g.rug, RugPicture {picture, scene.rugBounds});
}

void FastRugPass::paintCaster(const QImage &picture, const RugScene &scene, const FoldGeometry &g)
{
    if (!base.caster.isNull()) {
        const int step = int(std::lround(1 / casterScale));
        Canvas ctx(base.caster, scene.bounds.height(), base.casterOrigin / step,
                   CanvasOptions {1, &prescaled});
        drawRugImage(ctx, g.rug, RugPicture {picture, scene.rugBounds});
    }
    base.coarseCaster = halved(base.caster);
}
