#include "fast_rug_pass.h"

#include "flap_geometry.h"
#include "rug_drawing.h"

#include "platform/canvas_blur.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

using platform::Canvas;
using platform::CanvasOptions;

namespace {

// The rug's shadow is blurred at this fraction of the resolution; its deviation is 9 pixels or
// more, so a quarter keeps more than two.
constexpr double casterScale = 0.25;

QRect alignedOut(QRectF r, int step = 1)
{
    const int left = int(std::floor(r.left() / step)) * step;
    const int top = int(std::floor(r.top() / step)) * step;
    const int right = int(std::ceil(r.right() / step)) * step;
    const int bottom = int(std::ceil(r.bottom() / step)) * step;
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

QTransform frameTransform(const RugScene &scene, qreal ratio)
{
    return settleTransform(scene.bounds, scene.settle)
        * QTransform(ratio, 0, 0, -ratio, 0, scene.bounds.height() * ratio);
}

QImage blankLayer(QSize size, qreal ratio)
{
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    layer.setDevicePixelRatio(ratio);
    return layer;
}

} // namespace

const QImage &FastRugPass::render(const QImage &picture, const RugScene &scene, qreal ratio)
{
    const QSize pixels(std::max(0, int(std::ceil(scene.bounds.width() * ratio - 1e-6))),
                       std::max(0, int(std::ceil(scene.bounds.height() * ratio - 1e-6))));
    if (frame.size() != pixels) {
        frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        dirty = QRect();
    }
    frame.setDevicePixelRatio(1);
    if (frame.isNull())
        return frame;

    const FoldGeometry g = foldGeometry(scene);
    preparePicture(picture, scene, g, ratio);
    shadeThroughPicture(g, ratio);
    composeBase();
    cutAndBand(scene, g);
    for (int i = 0; i < 4; ++i) {
        if (g.folds[i] <= minimumFold)
            continue;
        prepareFlap(i, picture, scene, g, ratio);
        const FlapLayer &flap = flaps[i];
        QPainter p(&frame);
        p.drawImage(flap.origin, flap.image);
        dirty |= QRect(flap.origin, flap.image.size());
    }
    frame.setDevicePixelRatio(ratio);
    return frame;
}

void FastRugPass::preparePicture(const QImage &picture, const RugScene &scene,
                                 const FoldGeometry &g, qreal ratio)
{
    const Placement key {scene.bounds,    ratio,        scene.imageAspect,
                         scene.rugBounds, scene.settle, picture.cacheKey()};
    if (base.valid && base.key == key)
        return;
    base.key = key;
    base.valid = true;
    base.shadedLift = -1;
    const RugPicture art {picture, scene.rugBounds};
    const double height = scene.bounds.height();
    const QTransform ctm = frameTransform(scene, ratio);
    const QRect frameRect(QPoint(0, 0), frame.size());
    QPainterPath rugPath;
    rugPath.addRect(g.rug);

    const QRect box
        = alignedOut(ctm.map(rugPath).boundingRect()).adjusted(-1, -1, 1, 1) & frameRect;
    base.origin = box.topLeft();
    base.image = blankLayer(box.size(), ratio);
    {
        Canvas ctx(base.image, height, box.topLeft(), CanvasOptions {1, &prescaled});
        applySettle(ctx, scene.bounds, scene.settle);
        ctx.addPath(rugPath);
        ctx.clip();
        drawRugImage(ctx, g.rug, art);
    }
    base.image.setDevicePixelRatio(1);

    // How much of each pixel the rug rectangle covers, as the clip of the outline would.
    QImage cover = blankLayer(box.size(), 1);
    {
        QPainter p(&cover);
        p.setRenderHint(QPainter::Antialiasing);
        p.setTransform(ctm * QTransform::fromTranslate(-box.left(), -box.top()));
        p.fillPath(rugPath, Qt::white);
    }
    base.runs.clear();
    base.coverages.clear();
    for (int y = 0; y < box.height(); ++y) {
        const auto *pic = reinterpret_cast<const QRgb *>(base.image.constScanLine(y));
        const auto *cov = reinterpret_cast<const QRgb *>(cover.constScanLine(y));
        int start = -1;
        for (int x = 0; x <= box.width(); ++x) {
            const bool shows = x < box.width() && qAlpha(cov[x]) > 0 && qAlpha(pic[x]) < 255;
            if (shows && start < 0) {
                start = x;
                base.runs.push_back({y + box.top(), x + box.left(), 0, base.coverages.size()});
            }
            if (shows)
                base.coverages.push_back(quint8(qAlpha(cov[x])));
            if (!shows && start >= 0) {
                base.runs.back().x1 = x - 1 + box.left();
                start = -1;
            }
        }
    }

    // The shadow's caster: the whole picture unclipped, as the shadowed draw paints it.
    QRectF drawn = g.rug;
    if (!picture.isNull()) {
        const QRectF &b = scene.rugBounds;
        const double sx = g.rug.width() / std::abs(b.width());
        const double sy = g.rug.height() / std::abs(b.height());
        drawn = QRectF(g.rug.left() - sx * b.left(), g.rug.top() - sy * b.top(), sx, sy);
    }
    const int reach = int(std::ceil(120 * ratio));
    const int step = int(std::lround(1 / casterScale));
    const QRect caster = alignedOut(ctm.mapRect(drawn), step)
        & alignedOut(box.adjusted(-reach, -reach, reach, reach), step);
    base.casterOrigin = caster.topLeft();
    base.caster = blankLayer(QSize(int(std::ceil(caster.width() * casterScale)),
                                   int(std::ceil(caster.height() * casterScale))),
                             ratio * casterScale);
    if (!caster.isEmpty()) {
        Canvas ctx(base.caster, height, caster.topLeft() / step, CanvasOptions {1, &prescaled});
        applySettle(ctx, scene.bounds, scene.settle);
        drawRugImage(ctx, g.rug, art);
    }
}

void FastRugPass::composeBase()
{
    const QRect box(base.origin, base.image.size());
    const QRect rows = dirty | box;
    for (int y = rows.top(); y <= rows.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(frame.scanLine(y));
        const bool inBox = y >= box.top() && y <= box.bottom() && !box.isEmpty();
        if (!dirty.isEmpty() && y >= dirty.top() && y <= dirty.bottom()) {
            if (inBox) {
                std::fill(line + dirty.left(), line + std::min(dirty.right() + 1, box.left()), 0u);
                if (dirty.right() > box.right())
                    std::fill(line + std::max(box.right() + 1, dirty.left()),
                              line + dirty.right() + 1, 0u);
            } else {
                std::fill(line + dirty.left(), line + dirty.right() + 1, 0u);
            }
        }
        if (inBox)
            std::memcpy(line + box.left(), base.shaded.constScanLine(y - box.top()),
                        size_t(box.width()) * 4);
    }
    dirty = box;
}

void FastRugPass::shadeThroughPicture(const FoldGeometry &g, qreal ratio)
{
    if (base.shadedLift == g.totalLift)
        return;
    base.shadedLift = g.totalLift;
    if (base.shaded.size() != base.image.size())
        base.shaded = QImage(base.image.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < base.image.height(); ++y)
        std::memcpy(base.shaded.scanLine(y), base.image.constScanLine(y),
                    size_t(base.image.width()) * 4);
    if (base.runs.empty())
        return;

    // The shadow is black: only its alpha matters.
    const ShadowShape shape = rugShadow(g.totalLift);
    const double sigma = 0.5 * shape.blur * ratio * casterScale;
    const std::vector<float> blurred = platform::blurredAlpha(base.caster, sigma);
    const int w = base.caster.width(), h = base.caster.height();
    const float q = float(casterScale);
    const float offsetX = float(shape.offset.x() * ratio);
    const float offsetY = float(-shape.offset.y() * ratio);
    // Bilinear with pixel centres at +0.5, as the painter scales; nothing beyond the edges.
    auto alphaAt = [&](int x, int y) {
        return x < 0 || y < 0 || x >= w || y >= h ? 0.f : blurred[size_t(y) * w + x];
    };

    for (const PictureLayer::Run &run : base.runs) {
        const int row = run.y - base.origin.y();
        auto *out = reinterpret_cast<QRgb *>(base.shaded.scanLine(row));
        const auto *pic = reinterpret_cast<const QRgb *>(base.image.constScanLine(row));
        const float v = (run.y + 0.5f - base.casterOrigin.y() - offsetY) * q - 0.5f;
        const int y0 = int(std::floor(v));
        const float fy = v - y0;
        const quint8 *cover = &base.coverages[run.coverage];
        for (int x = run.x0; x <= run.x1; ++x) {
            const float u = (x + 0.5f - base.casterOrigin.x() - offsetX) * q - 0.5f;
            const int x0 = int(std::floor(u));
            const float fx = u - x0;
            const float top = alphaAt(x0, y0) + fx * (alphaAt(x0 + 1, y0) - alphaAt(x0, y0));
            const float bottom
                = alphaAt(x0, y0 + 1) + fx * (alphaAt(x0 + 1, y0 + 1) - alphaAt(x0, y0 + 1));
            const float shadow = 0.5f * (top + fy * (bottom - top)) * (*cover++ / 255.f);
            // The picture twice over the shadow; the shadow adds alpha only.
            const QRgb p = pic[x - base.origin.x()];
            const float keep = 1 - qAlpha(p) / 255.f;
            const float twice = 1 + keep;
            const float a = qAlpha(p) * twice + shadow * keep * keep;
            out[x - base.origin.x()]
                = qRgba(int(qRed(p) * twice + 0.5f), int(qGreen(p) * twice + 0.5f),
                        int(qBlue(p) * twice + 0.5f), int(std::min(a, 255.f) + 0.5f));
        }
    }
}

void FastRugPass::cutAndBand(const RugScene &scene, const FoldGeometry &g)
{
    const qreal ratio = base.key.ratio;
    bool cut = false, banded = false;
    for (int i = 0; i < 4; ++i) {
        cut = cut || g.folds[i] > 0;
        banded = banded || g.folds[i] > minimumFold;
    }
    if (cut) {
        QPainter p(&frame);
        p.setRenderHint(QPainter::Antialiasing);
        p.setTransform(frameTransform(scene, ratio));
        p.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        for (int i = 0; i < 4; ++i) {
            if (g.folds[i] <= 0)
                continue;
            // Beyond the fold line, reaching a little past the rug's two edges so that the cut
            // and the edges do not share their antialiased pixels.
            const Corner &c = g.corners[i];
            const double e = 3;
            const QPointF a = c.point + QPointF(c.dx * g.folds[i], 0);
            const QPointF b = c.point + QPointF(0, c.dy * g.folds[i]);
            const QPointF cut[] = {a, b, b - QPointF(c.dx * e, 0),
                                   c.point - QPointF(c.dx, c.dy) * e, a - QPointF(0, c.dy * e)};
            p.drawPolygon(cut, 5);
        }
    }
    if (banded) {
        frame.setDevicePixelRatio(ratio);
        {
            Canvas ctx(frame, scene.bounds.height());
            applySettle(ctx, scene.bounds, scene.settle);
            ctx.addPath(rugOutlinePath(g.rug, g.folds));
            ctx.clip();
            drawFoldBands(ctx, g);
        }
        frame.setDevicePixelRatio(1);
    }
}

void FastRugPass::prepareFlap(int i, const QImage &picture, const RugScene &scene,
                              const FoldGeometry &g, qreal ratio)
{
    FlapLayer &flap = flaps[i];
    if (flap.key == base.key && flap.fold == g.folds[i] && flap.lift == scene.lifts[i])
        return;
    flap.key = base.key;
    flap.fold = g.folds[i];
    flap.lift = scene.lifts[i];

    const Corner &corner = g.corners[i];
    const FlapGeometry f = flapGeometry(corner, g.folds[i], scene.lifts[i]);
    const QTransform ctm = frameTransform(scene, ratio);
    const QRectF body = ctm.map(flapOutline(f)).boundingRect();
    const double sigma = 0.5 * f.shadowBlur * ratio;
    const double spread = std::ceil(3 * sigma) + 3;
    const QPointF offset(f.shadowOffset.x() * ratio, -f.shadowOffset.y() * ratio);
    const double crease = 3 * ratio;
    QRectF lines;
    for (QPointF p : {f.a, f.b, f.darkStart, f.darkEnd})
        lines |= QRectF(ctm.map(p), QSizeF(0, 0)).adjusted(-crease, -crease, crease, crease);
    const QRect rect
        = alignedOut(body | body.translated(offset).adjusted(-spread, -spread, spread, spread)
                     | lines)
        & QRect(QPoint(0, 0), frame.size());

    flap.origin = rect.topLeft();
    flap.image = blankLayer(rect.size(), ratio);
    if (!rect.isEmpty()) {
        Canvas ctx(flap.image, scene.bounds.height(), rect.topLeft(),
                   CanvasOptions {casterScale, &prescaled, true});
        applySettle(ctx, scene.bounds, scene.settle);
        drawFlap(ctx, corner, g.folds[i], g.rug, scene.lifts[i],
                 RugPicture {picture, scene.rugBounds});
    }
    flap.image.setDevicePixelRatio(1);
}
