#include "fast_rug_pass.h"

#include "flap_geometry.h"
#include "rug_drawing.h"

#include "paint/canvas_blur.h"
#include "paint/canvas_worker.h"
#include "paint/pixel_arithmetic.h"
#include "paint/transformed_image.h"

#include <QPainter>

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

using paint::byteMul;
using paint::Canvas;
using paint::CanvasOptions;

namespace {

// The rug's shadow is blurred at this fraction of the resolution, or at half of it for wide
// blurs, keeping a deviation of at least two pixels (it is 9 pixels or more at full size).
constexpr double casterScale = 0.25;
constexpr double smallestDeviation = 2;

QRect alignedOut(QRectF r, int step = 1)
{
    const int left = int(std::floor(r.left() / step)) * step;
    const int top = int(std::floor(r.top() / step)) * step;
    const int right = int(std::ceil(r.right() / step)) * step;
    const int bottom = int(std::ceil(r.bottom() / step)) * step;
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

// The rug's y-up space to frame pixels, without the flop and with it.
QTransform uprightTransform(const RugScene &scene, qreal ratio)
{
    return QTransform(ratio, 0, 0, -ratio, 0, scene.bounds.height() * ratio);
}

QTransform frameTransform(const RugScene &scene, qreal ratio)
{
    return settleTransform(scene.bounds, scene.settle) * uprightTransform(scene, ratio);
}

// The frame's pixels an area in frame pixels touches, and one more all round.
QRect reachOf(QRectF area, QSize frame)
{
    return alignedOut(area).adjusted(-1, -1, 1, 1) & QRect(QPoint(0, 0), frame);
}

QImage blankLayer(QSize size, qreal ratio)
{
    QImage layer(size, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    layer.setDevicePixelRatio(ratio);
    return layer;
}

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

// About what a frame's changed pieces cost on one thread, all told, for each pixel of the picture
// placed anew and of a flap's layer; how much one thread paints alone in good time, and how much
// each of several is given, up to a few: side by side they share caches, each slower.
constexpr double nanosecondsPerPicturePixel = 10;
constexpr double nanosecondsPerFlapPixel = 15;
constexpr double nanosecondsAlone = 10e6;
constexpr double nanosecondsEach = 6e6;
constexpr int mostTogether = 6;

// How many bands of rows to paint side by side: enough that each has about `each` pixels of
// work, as a thread's wake-up costs more than painting a few.
int bandsFor(qint64 pixels, qint64 each)
{
    return int(std::clamp<qint64>(pixels / each, 1, 8));
}

} // namespace

const QImage &FastRugPass::render(const QImage &picture, const RugScene &scene, qreal ratio)
{
    const QSize pixels(std::max(0, int(std::ceil(scene.bounds.width() * ratio - 1e-6))),
                       std::max(0, int(std::ceil(scene.bounds.height() * ratio - 1e-6))));
    if (frame.size() != pixels) {
        frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        damage.clear();
        shownBox = QRect();
        shownPicture = 0;
        base.whole = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        base.whole.fill(Qt::transparent);
        base.whole.setDevicePixelRatio(ratio);
        base.valid = false;
        base.image = QImage();
        shown = nullptr;
    }
    if (frame.isNull())
        return frame;
    // Nothing moved since the previous frame: it is still right.
    const FoldGeometry g = foldGeometry(scene);
    const Placement key = placementOf(picture, scene, g, ratio);
    if (shown && base.key == key && shownLifts == scene.lifts) {
        shown->setDevicePixelRatio(ratio);
        return *shown;
    }
    shownLifts = scene.lifts;
    frame.setDevicePixelRatio(1);
    // The picture's pixels, in case a copy of the frame that showed it alone is still held.
    if (base.valid)
        viewPicture(base.image.rect().translated(base.origin));

    // The pieces do not depend on each other: each on a thread of its own, the picture in bands
    // of rows.
    std::vector<std::function<void()>> pieces;
    const bool placed = placePicture(picture, scene, g, key, ratio);
    const bool cast = placed && placeCaster(picture, scene, g, ratio);
    if (placed)
        prepareResampled(picture, scene, g, ratio, cast);
    // Threads side by side share caches and cores, and each does its part slower: a frame takes
    // only as many at once as it needs to be done in good time, by about how long it would take
    // on one.
    double expected = placed
        ? nanosecondsPerPicturePixel * double(base.image.width()) * base.image.height()
        : 0;
    const QTransform ctm = frameTransform(scene, ratio);
    // The flaps whose layers are painted anew, and where.
    std::array<std::optional<QRect>, 4> repainted;
    for (int i = 0; i < 4; ++i) {
        const FlapLayer &flap = flaps[i];
        if (g.folds[i] <= minimumFold
            || (flap.key == base.key && flap.fold == g.folds[i] && flap.lift == scene.lifts[i]))
            continue;
        const QRect reach = FlapLayerPainter::reach(
            flapGeometry(g.corners[i], g.folds[i], scene.lifts[i]), ctm, ratio);
        repainted[i] = reach & QRect(QPoint(0, 0), frame.size());
        expected += nanosecondsPerFlapPixel * double(reach.width()) * reach.height();
    }
    const int together = expected <= nanosecondsAlone
        ? 1
        : std::clamp(int(std::ceil(expected / nanosecondsEach)), 2, mostTogether);
    if (placed) {
        uchar *bits = base.image.bits();
        const int rows = base.image.height();
        const int bands = bandsFor(qint64(rows) * base.image.width(), 100'000);
        for (int b = 0; b < bands; ++b) {
            const int from = rows * b / bands, to = rows * (b + 1) / bands;
            if (to > from)
                pieces.emplace_back([&, bits, from, to] {
                    paintPictureRows(picture, scene, g, ratio, bits, from, to);
                });
        }
        if (cast)
            pieces.emplace_back([&] { paintCaster(picture, scene, g); });
    }
    for (int i = 0; i < 4; ++i) {
        if (repainted[i])
            pieces.emplace_back(
                [&, i] { prepareFlap(i, picture, scene, g, ctm, *repainted[i], ratio); });
    }
    paint::paintOnPaintingThreads(pieces, together);
    pieces.clear();
    bool reblurred = false;
    // Where the shadow shows through the picture, found in bands of rows.
    if (placed) {
        const int rows = base.image.height();
        base.runs.resize(size_t(bandsFor(qint64(rows) * base.image.width(), 200'000)));
        const int parts = int(base.runs.size());
        for (int b = 0; b < parts; ++b) {
            const int from = rows * b / parts, to = rows * (b + 1) / parts;
            pieces.emplace_back(
                [&, b, from, to] { findRuns(scene, g, ratio, from, to, base.runs[b]); });
        }
    }
    pieces.emplace_back([&] { reblurred = prepareShade(g, ratio); });
    for (FlapLayer &flap : flaps) {
        if (!flap.painter)
            continue;
        const int rows = flap.image.height();
        const int bands = bandsFor(qint64(rows) * flap.image.width(), 30'000);
        for (int b = 0; b < bands; ++b) {
            const int from = rows * b / bands, to = rows * (b + 1) / bands;
            pieces.emplace_back(
                [&flap, from, to] { flap.painter->paintRows(flap.image, from, to); });
        }
    }
    paint::paintOnPaintingThreads(pieces, together);
    for (FlapLayer &flap : flaps)
        flap.painter.reset();
    // The picture's new runs, or all of them for a new shadow.
    const bool reshade = placed || reblurred;
    if (reshade) {
        ++base.shadedVersion;
        shade.toGrid = shadeGrid(scene, ratio);
    }

    cuts = cutsFor(g, ctm);
    bandPieces = bandPiecesFor(g, ctm);
    for (int i = 0; i < 4; ++i) {
        Laid &flap = laid[i];
        flap.rect = g.folds[i] > minimumFold
            ? QRect(flaps[i].origin, flaps[i].image.size()) & QRect(QPoint(0, 0), frame.size())
            : QRect();
        flap.beside.clear();
        flap.before.clear();
        auto beside = [&](const Shape &shape) {
            if (flap.rect.intersects(shape.reach))
                flap.beside.push_back(&shape);
        };
        for (const Cut &cut : cuts)
            beside(cut);
        for (const BandPiece &piece : bandPieces)
            beside(piece.shape);
        for (int other = 0; other < i; ++other) {
            if (flap.rect.intersects(laid[other].rect))
                flap.before.push_back(laid[other].rect);
        }
    }
    // The frame is put together in bands of rows side by side; what it shows besides the
    // picture is noted once. The picture alone is shown as it is, and in the flop, where the
    // picture is placed anew for every frame, the frame is painted over the picture's own pixels:
    // either way the frame is kept as it was for the next frame that shows more.
    const bool alone = cuts.empty() && bandPieces.empty()
        && std::all_of(laid.begin(), laid.end(),
                       [](const Laid &flap) { return flap.rect.isEmpty(); });
    const bool overPicture = alone || (placed && scene.settle != 0);
    Restore plan;
    if (overPicture) {
        frameBits = base.whole.bits();
        if (!alone) {
            base.valid = false;
            for (const Laid &flap : laid) {
                if (!flap.rect.isEmpty())
                    base.beyond.push_back(flap.rect);
            }
        }
    } else {
        plan = planRestore();
        for (const Cut &cut : cuts)
            damage.push_back(cut.reach);
        for (const BandPiece &piece : bandPieces)
            damage.push_back(piece.shape.reach);
        frameBits = frame.bits();
    }
    const int rows = frame.height();
    qint64 work = 0;
    if (reshade) {
        for (const PictureLayer::Runs &part : base.runs)
            work += qint64(part.colour.size());
    }
    for (const QRect &r : plan.rects)
        work += qint64(r.width()) * r.height();
    for (const Laid &flap : laid)
        work += qint64(flap.rect.width()) * flap.rect.height();
    const int bands = std::min(bandsFor(work, 120'000), std::max(1, rows / 32));
    std::vector<std::function<void()>> assembly;
    for (int b = 0; b < bands; ++b) {
        const int top = rows * b / bands, bottom = rows * (b + 1) / bands;
        assembly.emplace_back([&, top, bottom] {
            // The shadow through the picture, in the rows of this band.
            if (reshade)
                shadeRows(top, bottom);
            if (!overPicture)
                restore(plan, top, bottom);
            for (const Cut &cut : cuts)
                cutRows(cut, top, bottom);
            for (const BandPiece &piece : bandPieces)
                paintBandRows(piece, top, bottom);
            for (int i = 0; i < 4; ++i) {
                if (!laid[i].rect.isEmpty())
                    layFlapRows(i, top, bottom);
            }
        });
    }
    paint::paintOnPaintingThreads(assembly, together);
    if (overPicture) {
        shown = &base.whole;
        base.whole.setDevicePixelRatio(ratio);
        return base.whole;
    }
    for (const Laid &flap : laid) {
        if (!flap.rect.isEmpty())
            damage.push_back(flap.rect);
    }
    frame.setDevicePixelRatio(ratio);
    shown = &frame;
    return frame;
}

void FastRugPass::viewPicture(QRect box)
{
    // Writing through the view never detaches the whole image: bits() does, if it is shared.
    uchar *bits = base.whole.bits();
    const qsizetype stride = base.whole.bytesPerLine();
    base.image = QImage(bits + box.top() * stride + box.left() * 4, box.width(), box.height(),
                        stride, QImage::Format_ARGB32_Premultiplied);
}

FastRugPass::Placement FastRugPass::placementOf(const QImage &picture, const RugScene &scene,
                                                const FoldGeometry &g, qreal ratio)
{
    Placement key {scene.bounds,    ratio,        scene.imageAspect,
                   scene.rugBounds, scene.settle, picture.cacheKey()};
    if (scene.settle != 0)
        key.turnedFolds = g.folds;
    return key;
}

bool FastRugPass::placePicture(const QImage &picture, const RugScene &scene, const FoldGeometry &g,
                               const Placement &key, qreal ratio)
{
    if (base.valid && base.key == key)
        return false;
    base.key = key;
    base.valid = true;
    ++base.version;
    const QRect box = reachOf(frameTransform(scene, ratio).mapRect(g.rug), frame.size());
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
    base.shadedLift = -1;
    const QTransform ctm = uprightTransform(scene, ratio);
    const QRect box = reachOf(ctm.mapRect(g.rug), frame.size());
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

QTransform FastRugPass::shadeGrid(const RugScene &scene, qreal ratio) const
{
    // A frame pixel's shadow is the upright shadow's where the flop takes that point from, less
    // the offset, in the grid's pixels with their centres at +0.5.
    const QTransform flop
        = uprightTransform(scene, ratio).inverted() * frameTransform(scene, ratio);
    return QTransform::fromTranslate(-shade.offsetX, -shade.offsetY) * flop.inverted()
        * QTransform::fromTranslate(-base.casterOrigin.x(), -base.casterOrigin.y())
        * QTransform::fromScale(shade.q, shade.q) * QTransform::fromTranslate(-0.5, -0.5);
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

void FastRugPass::findRuns(const RugScene &scene, const FoldGeometry &g, qreal ratio, int from,
                           int to, PictureLayer::Runs &out) const
{
    const QTransform ctm = frameTransform(scene, ratio);
    const QRect box(base.origin, base.image.size());
    // Where the picture lets the shadow through, and how much of each such pixel the rug
    // rectangle covers, as the outline's clip would.
    const paint::ConvexCoverage rug(ctm.map(QPolygonF(g.rug)));
    out.runs.clear();
    out.colour.clear();
    out.alone.clear();
    out.weight.clear();
    const int width = box.width();
    for (int row = from; row < to; ++row) {
        const auto *pic = reinterpret_cast<const QRgb *>(base.image.constScanLine(row));
        const double cy = box.top() + row + 0.5;
        // Pixels wholly inside need no coverage.
        auto [firstInside, lastInside] = rug.inside(cy, box.left() + width);
        firstInside -= box.left();
        lastInside -= box.left();
        auto coverage = [&](int col) {
            return col >= firstInside && col <= lastInside ? 255 : rug.level(box.left() + col, cy);
        };
        // The picture twice over the shadow: the shadow adds alpha only, where the picture
        // lets it through twice. Plain loops over the run, which the compiler vectorises.
        auto add = [&](int x0, int x1) {
            const size_t entry = out.colour.size();
            const size_t count = size_t(x1 - x0 + 1);
            out.runs.push_back({box.top() + row, box.left() + x0, box.left() + x1, entry});
            out.colour.resize(entry + count);
            out.alone.resize(entry + count);
            out.weight.resize(entry + count);
            const QRgb *p = pic + x0;
            QRgb *colour = &out.colour[entry];
            float *alone = &out.alone[entry];
            float *weight = &out.weight[entry];
            for (size_t i = 0; i < count; ++i) {
                const float keep = 1 - float(int(p[i] >> 24)) * (1 / 255.f);
                const float twice = 1 + keep;
                const int red = int(float(int(p[i] >> 16) & 0xff) * twice + 0.5f);
                const int green = int(float(int(p[i] >> 8) & 0xff) * twice + 0.5f);
                const int blue = int(float(int(p[i]) & 0xff) * twice + 0.5f);
                colour[i] = QRgb(red << 16 | green << 8 | blue);
                alone[i] = float(int(p[i] >> 24)) * twice;
                weight[i] = (0.5f / 255.f) * 255.f * keep * keep;
            }
            // Beyond the wholly covered pixels, each as far as the rectangle covers it.
            for (int col = x0; col <= x1; ++col) {
                if (col >= firstInside && col <= lastInside) {
                    col = std::max(col, lastInside);
                    continue;
                }
                const float keep = 1 - float(pic[col] >> 24) * (1 / 255.f);
                weight[col - x0] = (0.5f / 255.f) * float(coverage(col)) * keep * keep;
            }
        };
        for (int col = 0; col < width;) {
            // A run of pixels that let the shadow through, found sixteen at a time.
            col = paint::nextShowing(pic, col, width);
            if (col >= width)
                break;
            const int end = paint::nextOpaque(pic, col, width) - 1;
            // Split where the rectangle covers nothing, which only its edge pixels can do.
            for (int x = col; x <= end;) {
                while (x <= end && (x < firstInside || x > lastInside) && coverage(x) == 0)
                    ++x;
                if (x > end)
                    break;
                int last = x;
                while (last < end) {
                    if (last + 1 >= firstInside && last + 1 <= lastInside)
                        last = std::min(end, lastInside);
                    else if (coverage(last + 1) > 0)
                        ++last;
                    else
                        break;
                }
                add(x, last);
                x = last + 1;
            }
            col = end + 1;
        }
    }
}

bool FastRugPass::prepareShade(const FoldGeometry &g, qreal ratio)
{
    if (base.shadedLift == g.totalLift)
        return false;
    base.shadedLift = g.totalLift;

    // The shadow is black: only its alpha matters.
    const ShadowShape shape = rugShadow(g.totalLift);
    const double deviation = 0.5 * shape.blur * ratio;
    const bool coarse = deviation * casterScale / 2 >= smallestDeviation;
    const QImage &caster = coarse ? base.coarseCaster : base.caster;
    Shade &sh = shade;
    sh.q = float(coarse ? casterScale / 2 : casterScale);
    const std::vector<float> blurred = paint::blurredAlpha(caster, deviation * sh.q);
    // Padded with clear pixels, so that sampling near the edges needs no checks.
    sh.width = caster.width();
    sh.height = caster.height();
    sh.paddedWidth = sh.width + 2 * Shade::pad;
    sh.padded.assign(size_t(sh.paddedWidth) * (sh.height + 2 * Shade::pad), 0.f);
    for (int y = 0; y < sh.height; ++y)
        std::copy_n(&blurred[size_t(y) * sh.width], sh.width,
                    &sh.padded[size_t(y + Shade::pad) * sh.paddedWidth + Shade::pad]);
    sh.offsetX = float(shape.offset.x() * ratio);
    sh.offsetY = float(-shape.offset.y() * ratio);
    return true;
}

void FastRugPass::shadeRows(int top, int bottom)
{
    auto *shadedBits = reinterpret_cast<QRgb *>(base.image.bits());
    for (const PictureLayer::Runs &part : base.runs)
        shadeRuns(part, top, bottom, shadedBits);
}

void FastRugPass::shadeRuns(const PictureLayer::Runs &part, int top, int bottom, QRgb *shadedBits)
{
    const Shade &sh = shade;
    constexpr int pad = Shade::pad;
    const int w = sh.width, h = sh.height;
    const float q = sh.q;
    const int stride = int(base.image.bytesPerLine() / 4);
    // The runs come row by row.
    auto first = std::lower_bound(part.runs.begin(), part.runs.end(), top,
                                  [](const PictureLayer::Run &run, int y) { return run.y < y; });
    // Turned by the flop, the grid is read along a slant: bilinear at each pixel's own place.
    const QTransform &toGrid = sh.toGrid;
    const bool turned = toGrid.m12() != 0 || toGrid.m21() != 0;
    const float du = float(toGrid.m11()), dv = float(toGrid.m12());
    for (auto it = first; it != part.runs.end() && it->y < bottom; ++it) {
        const PictureLayer::Run &run = *it;
        const int row = run.y - base.origin.y();
        QRgb *out = shadedBits + size_t(row) * stride - base.origin.x();
        const QRgb *colour = &part.colour[run.entry] - run.x0;
        const float *alone = &part.alone[run.entry] - run.x0;
        const float *weight = &part.weight[run.entry] - run.x0;
        // A pixel of the run: the grid bilinear between two of its rows, from a cell on.
        auto put = [&](int x, const float *upper, const float *lower, float fx, float fy) {
            const float above = upper[0] + fx * (upper[1] - upper[0]);
            const float beneath = lower[0] + fx * (lower[1] - lower[0]);
            const float a = alone[x] + weight[x] * (above + fy * (beneath - above));
            out[x] = colour[x] | QRgb(int(std::min(a, 255.f) + 0.5f)) << 24;
        };
        // Cell by cell along two rows of the grid, from the cell and fractions at the run's
        // start: no conversion between whole numbers and fractions per pixel, which would wait
        // for the previous pixel's.
        auto alongRows = [&](int cy, int cell, float fx, float fy, float stepX, float stepY) {
            const float *upper = &sh.padded[size_t(cy + pad) * sh.paddedWidth + pad];
            const float *lower = upper + sh.paddedWidth;
            for (int x = run.x0; x <= run.x1; ++x, fy += stepY) {
                put(x, upper + cell, lower + cell, fx, fy);
                fx += stepX;
                if (fx >= 1 && cell < w + pad - 2) {
                    fx -= 1;
                    ++cell;
                }
            }
        };
        if (turned) {
            const QPointF start = toGrid.map(QPointF(run.x0 + 0.5, run.y + 0.5));
            float u = float(start.x()), v = float(start.y());
            // The flop turns by less than a thousandth: a run mostly stays between the same two
            // rows of the grid, and is read cell by cell along them as upright.
            const float vLast = v + dv * float(run.x1 - run.x0);
            const int cy = std::clamp(int(v + pad) - pad, -pad, h + pad - 2);
            if (int(vLast + pad) - pad == cy && cy > -pad && cy < h + pad - 2) {
                const int cell = std::min(int(u + pad) - pad, w + pad - 2);
                alongRows(cy, cell, u - float(cell), v - float(cy), du, dv);
                continue;
            }
            for (int x = run.x0; x <= run.x1; ++x, u += du, v += dv) {
                // The grid is padded well beyond where the picture lies: no place is below -pad.
                const int cx = std::min(int(u + pad) - pad, w + pad - 2);
                const int cy = std::clamp(int(v + pad) - pad, -pad, h + pad - 2);
                const float *upper = &sh.padded[size_t(cy + pad) * sh.paddedWidth + pad + cx];
                put(x, upper, upper + sh.paddedWidth, u - float(cx), v - float(cy));
            }
            continue;
        }
        // Bilinear with pixel centres at +0.5, as the painter scales.
        const float v = (run.y + 0.5f - base.casterOrigin.y() - sh.offsetY) * q - 0.5f;
        const int y0 = std::clamp(int(std::floor(v)), -pad, h + pad - 2);
        const float u = (run.x0 + 0.5f - base.casterOrigin.x() - sh.offsetX) * q - 0.5f;
        const int cell = std::clamp(int(std::floor(u)), -pad, w + pad - 2);
        alongRows(y0, cell, u - float(cell), v - std::floor(v), q, 0);
    }
}

FastRugPass::Shape::Shape(paint::ConvexCoverage coverage, QRect reach, int width)
    : coverage(std::move(coverage))
    , reach(reach)
{
    for (int y = reach.top(); y <= reach.bottom(); ++y) {
        const auto [first, last] = this->coverage.touched(y + 0.5, width);
        columns.emplace_back(std::max(reach.left(), first), std::min(reach.right(), last));
    }
}

std::vector<FastRugPass::Cut> FastRugPass::cutsFor(const FoldGeometry &g,
                                                   const QTransform &ctm) const
{
    std::vector<Cut> all;
    for (int i = 0; i < 4; ++i) {
        if (g.folds[i] <= 0)
            continue;
        // Beyond the fold line, reaching a little past the rug's two edges so that the cut and
        // the edges do not share their antialiased pixels; inward it ends at the lines through
        // the fold's ends along the edges.
        const Corner &c = g.corners[i];
        const double e = 3, far = 1e4;
        const QPointF a = c.point + QPointF(c.dx * g.folds[i], 0);
        const QPointF b = c.point + QPointF(0, c.dy * g.folds[i]);
        const QPolygonF cut({a, b, b - QPointF(c.dx * e, 0), c.point - QPointF(c.dx, c.dy) * e,
                             a - QPointF(0, c.dy * e)});
        const QRect reach = reachOf(ctm.map(cut).boundingRect(), frame.size());
        if (reach.isEmpty())
            continue;
        all.emplace_back(paint::ConvexCoverage(QPolygonF {ctm.map(a), ctm.map(b),
                                                             ctm.map(b - QPointF(c.dx * far, 0)),
                                                             ctm.map(a - QPointF(0, c.dy * far))}),
                         reach, frame.width());
    }
    return all;
}

void FastRugPass::cutRows(const Cut &cut, int top, int bottom)
{
    // As the painter clears with an antialiased shape: each channel kept by what it leaves.
    const int from = std::max(top, cut.reach.top());
    const int to = std::min(bottom, cut.reach.bottom() + 1);
    for (int y = from; y < to; ++y) {
        auto *line = reinterpret_cast<QRgb *>(frameBits + y * frame.bytesPerLine());
        const double cy = y + 0.5;
        const auto [first, last] = cut.coverage.inside(cy, frame.width());
        const auto [begin, end] = cut.touched(y);
        for (int x = begin; x <= end; ++x) {
            if (x >= first && x <= last) {
                const int stop = std::min(last, end);
                std::fill(line + x, line + stop + 1, 0u);
                x = stop;
                continue;
            }
            const int cover = cut.coverage.level(x, cy);
            if (cover > 0)
                line[x] = byteMul(line[x], 255 - cover);
        }
    }
}

void FastRugPass::restoreSpan(int y, int left, int right)
{
    const QRect box(base.origin, base.image.size());
    auto *line = reinterpret_cast<QRgb *>(frameBits + y * frame.bytesPerLine());
    if (y < box.top() || y > box.bottom()) {
        std::fill(line + left, line + right + 1, 0u);
        return;
    }
    const int inFrom = std::max(left, box.left());
    const int inTo = std::min(right, box.right());
    std::fill(line + left, line + std::max(left, inFrom), 0u);
    if (inTo >= inFrom)
        std::memcpy(line + inFrom,
                    reinterpret_cast<const QRgb *>(base.image.constScanLine(y - box.top()))
                        + (inFrom - box.left()),
                    size_t(inTo - inFrom + 1) * 4);
    std::fill(line + std::max(inTo + 1, left), line + right + 1, 0u);
}

void FastRugPass::addOutside(std::vector<QRect> &rects, QRect rect, QRect box)
{
    if (!rect.intersects(box)) {
        rects.push_back(rect);
        return;
    }
    const QRect inside = rect & box;
    auto add = [&](int left, int top, int right, int bottom) {
        if (right >= left && bottom >= top)
            rects.push_back(QRect(QPoint(left, top), QPoint(right, bottom)));
    };
    add(rect.left(), rect.top(), rect.right(), inside.top() - 1);
    add(rect.left(), inside.bottom() + 1, rect.right(), rect.bottom());
    add(rect.left(), inside.top(), inside.left() - 1, inside.bottom());
    add(inside.right() + 1, inside.top(), rect.right(), inside.bottom());
}

FastRugPass::Restore FastRugPass::planRestore()
{
    Restore plan;
    const QRect box(base.origin, base.image.size());
    if (shownPicture != base.version || shownBox != box) {
        // The whole box is copied anew: elsewhere only what the previous frame showed is cleared.
        for (const QRect &r : damage)
            addOutside(plan.rects, r, box);
        addOutside(plan.rects, shownBox, box);
        plan.rects.push_back(box);
        shownPicture = base.version;
        shownBox = box;
    } else {
        plan.rects = damage;
        plan.runs = shownShade != base.shadedVersion;
    }
    shownShade = base.shadedVersion;
    damage.clear();
    return plan;
}

void FastRugPass::restore(const Restore &plan, int top, int bottom)
{
    // The rectangles overlap (a flap's layer holds its cut and part of its band): row by row,
    // each pixel they cover is restored once.
    const QRect rows = QRect(QPoint(0, top), QPoint(frame.width() - 1, bottom - 1));
    std::vector<QRect> within;
    for (const QRect &r : plan.rects) {
        if (const QRect in = r & rows; !in.isEmpty())
            within.push_back(in);
    }
    std::vector<std::pair<int, int>> spans, alone;
    for (int y = top; y < bottom; ++y) {
        spans.clear();
        for (const QRect &in : within) {
            if (y >= in.top() && y <= in.bottom())
                spans.emplace_back(in.left(), in.right());
        }
        std::sort(spans.begin(), spans.end());
        // What the flaps lay alone is not restored: the gaps between those spans, which do not
        // overlap one another.
        alone.clear();
        for (int corner = 0; corner < 4; ++corner) {
            const Spans flap = flapAlone(corner, y);
            alone.insert(alone.end(), flap.at.begin(), flap.at.begin() + flap.count);
        }
        std::sort(alone.begin(), alone.end());
        for (size_t i = 0; i < spans.size();) {
            auto [left, right] = spans[i];
            for (++i; i < spans.size() && spans[i].first <= right + 1; ++i)
                right = std::max(right, spans[i].second);
            for (const auto &[from, to] : alone) {
                if (to < left || from > right)
                    continue;
                if (from > left)
                    restoreSpan(y, left, from - 1);
                left = to + 1;
            }
            if (left <= right)
                restoreSpan(y, left, right);
        }
    }
    if (!plan.runs)
        return;
    const QRect box(base.origin, base.image.size());
    for (const PictureLayer::Runs &part : base.runs) {
        for (const PictureLayer::Run &run : part.runs) {
            if (run.y < top || run.y >= bottom)
                continue;
            const auto *src
                = reinterpret_cast<const QRgb *>(base.image.constScanLine(run.y - box.top()));
            auto *dst = reinterpret_cast<QRgb *>(frameBits + run.y * frame.bytesPerLine());
            std::memcpy(dst + run.x0, src + (run.x0 - box.left()), size_t(run.x1 - run.x0 + 1) * 4);
        }
    }
}

std::vector<FastRugPass::BandPiece> FastRugPass::bandPiecesFor(const FoldGeometry &g,
                                                               const QTransform &ctm) const
{
    // Each band only where it meets the outline, and within the corner's square it lies under
    // the flap's body, which is opaque: only the band's two ends beyond the square are painted,
    // each cut at the square's side.
    std::vector<BandPiece> pieces;
    const QTransform toUser = ctm.inverted();
    const auto outline = rugOutline(g.rug, g.folds);
    const QPolygonF outlineDevice = ctm.map(QPolygonF(outline.begin(), outline.end()));
    for (int i = 0; i < 4; ++i) {
        if (g.folds[i] <= minimumFold)
            continue;
        const FoldBand band = foldBand(g.corners[i], g.folds[i]);
        const QPolygonF area = paint::cutToBand(outlineDevice, toUser, band.start, band.end);
        if (area.size() < 3)
            continue;
        const Corner &c = g.corners[i];
        const double s = g.folds[i], far = 1e5;
        const QPointF a = c.point + QPointF(c.dx * s, 0), b = c.point + QPointF(0, c.dy * s);
        const std::pair<QPointF, QPointF> beyond[]
            = {{a, a + QPointF(c.dx * far, 0)}, {b, b + QPointF(0, c.dy * far)}};
        // The gradient's position, linear in frame pixels.
        const QPointF along = band.end - band.start;
        const double squared = QPointF::dotProduct(along, along);
        for (const auto &[side, away] : beyond) {
            const QPolygonF piece = paint::cutToBand(area, toUser, side, away);
            if (piece.size() < 3)
                continue;
            const QRect reach = reachOf(piece.boundingRect(), frame.size());
            if (reach.isEmpty())
                continue;
            pieces.push_back({Shape(paint::ConvexCoverage(piece), reach, frame.width()),
                              (toUser.m11() * along.x() + toUser.m12() * along.y()) / squared,
                              (toUser.m21() * along.x() + toUser.m22() * along.y()) / squared,
                              ((toUser.dx() - band.start.x()) * along.x()
                               + (toUser.dy() - band.start.y()) * along.y())
                                  / squared});
        }
    }
    return pieces;
}

void FastRugPass::paintBandRows(const BandPiece &piece, int top, int bottom)
{
    static const paint::GradientTable colours = paint::gradientTable(foldBandStops());
    const int last = int(colours.size()) - 1;
    const Shape &shape = piece.shape;
    const int from = std::max(top, shape.reach.top());
    const int to = std::min(bottom, shape.reach.bottom() + 1);
    for (int y = from; y < to; ++y) {
        auto *line = reinterpret_cast<QRgb *>(frameBits + y * frame.bytesPerLine());
        const double cy = y + 0.5;
        const auto [first, lastInside] = shape.coverage.inside(cy, frame.width());
        const auto [begin, end] = shape.touched(y);
        auto positionAt = [&](int x) {
            return piece.perX * (x + 0.5) + piece.perY * cy + piece.constant;
        };
        auto colourAt = [&](int x) {
            return colours[std::clamp(int(positionAt(x) * last + 0.5), 0, last)];
        };
        // The table's index along the row, four pixels at a time.
        const float indexStep = float(piece.perX * last);
        const __m128 fourSteps = _mm_set1_ps(4 * indexStep);
        const __m128 steps = _mm_setr_ps(0, indexStep, 2 * indexStep, 3 * indexStep);
        for (int x = begin; x <= end; ++x) {
            if (x >= first && x + 3 <= std::min(lastInside, end)) {
                // Wholly inside, four at a time while they last.
                __m128 at = _mm_add_ps(_mm_set1_ps(float(positionAt(x) * last + 0.5)), steps);
                for (; x + 3 <= std::min(lastInside, end); x += 4) {
                    __m128i index = _mm_packs_epi32(_mm_cvttps_epi32(at), _mm_setzero_si128());
                    index = _mm_min_epi16(_mm_max_epi16(index, _mm_setzero_si128()),
                                          _mm_set1_epi16(short(last)));
                    const QRgb four[4] = {
                        colours[_mm_extract_epi16(index, 0)], colours[_mm_extract_epi16(index, 1)],
                        colours[_mm_extract_epi16(index, 2)], colours[_mm_extract_epi16(index, 3)]};
                    paint::over4(line + x, four);
                    at = _mm_add_ps(at, fourSteps);
                }
                --x;
                continue;
            }
            const int cover = x >= first && x <= lastInside ? 255 : shape.coverage.level(x, cy);
            if (cover == 0)
                continue;
            QRgb source = colourAt(x);
            if (cover < 255)
                source = byteMul(source, uint(cover));
            line[x] = paint::over(source, line[x]);
        }
    }
}

void FastRugPass::Spans::cutOut(int left, int right)
{
    std::array<std::pair<int, int>, 16> kept;
    int n = 0;
    for (int k = 0; k < count; ++k) {
        const auto [from, to] = at[k];
        if (right < from || left > to) {
            kept[n++] = at[k];
            continue;
        }
        // Cut from the middle, a span becomes two: one more each time, at most, and a flap's
        // span is cut by no more than four cuts, eight band pieces and three flaps.
        if (from < left)
            kept[n++] = {from, left - 1};
        if (to > right)
            kept[n++] = {right + 1, to};
    }
    std::copy_n(kept.begin(), n, at.begin());
    count = n;
}

FastRugPass::Spans FastRugPass::flapAlone(int corner, int y) const
{
    Spans spans;
    const Laid &flap = laid[corner];
    if (y < flap.rect.top() || y > flap.rect.bottom())
        return spans;
    spans.at[spans.count++] = {flap.rect.left(), flap.rect.right()};
    for (const Shape *shape : flap.beside) {
        if (y < shape->reach.top() || y > shape->reach.bottom())
            continue;
        const auto [first, last] = shape->touched(y);
        if (first <= last)
            spans.cutOut(first, last);
    }
    for (const QRect &r : flap.before) {
        if (y >= r.top() && y <= r.bottom())
            spans.cutOut(r.left(), r.right());
    }
    return spans;
}

void FastRugPass::layFlapRows(int corner, int top, int bottom)
{
    const FlapLayer &flap = flaps[corner];
    const QRect rect
        = QRect(flap.origin, flap.image.size()) & QRect(0, top, frame.width(), bottom - top);
    const QRect box(base.origin, base.image.size());
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(frameBits + y * frame.bytesPerLine());
        const auto *layer
            = reinterpret_cast<const QRgb *>(flap.image.constScanLine(y - flap.origin.y()))
            - flap.origin.x();
        // Where something else lies below, over the frame as it is; elsewhere straight over the
        // picture, or alone beyond it.
        const Spans alone = flapAlone(corner, y);
        int left = rect.left();
        for (int k = 0; k <= alone.count; ++k) {
            const int right = k < alone.count ? alone.at[k].first - 1 : rect.right();
            if (right >= left)
                paint::over(line + left, layer + left, right - left + 1);
            if (k < alone.count)
                left = alone.at[k].second + 1;
        }
        const bool inBox = y >= box.top() && y <= box.bottom();
        const auto *picture = inBox
            ? reinterpret_cast<const QRgb *>(base.image.constScanLine(y - box.top())) - box.left()
            : nullptr;
        for (int k = 0; k < alone.count; ++k) {
            const auto [left, right] = alone.at[k];
            const int from = inBox ? std::clamp(box.left(), left, right + 1) : right + 1;
            const int to = inBox ? std::clamp(box.right(), left - 1, right) : right;
            std::memcpy(line + left, layer + left, size_t(from - left) * 4);
            if (to >= from)
                paint::overOnto(line + from, layer + from, picture + from, to - from + 1);
            const int after = std::max(to + 1, from);
            std::memcpy(line + after, layer + after, size_t(right - after + 1) * 4);
        }
    }
}

void FastRugPass::prepareFlap(int i, const QImage &picture, const RugScene &scene,
                              const FoldGeometry &g, const QTransform &ctm, QRect rect, qreal ratio)
{
    FlapLayer &flap = flaps[i];
    flap.key = base.key;
    flap.fold = g.folds[i];
    flap.lift = scene.lifts[i];

    const Corner &corner = g.corners[i];

    flap.origin = rect.topLeft();
    if (!picture.isNull() && !rect.isEmpty()) {
        // Painted in bands of rows next, every pixel of it.
        const size_t size = size_t(rect.width()) * rect.height();
        if (flap.pixels.size() < size)
            flap.pixels.resize(size);
        flap.image = QImage(reinterpret_cast<uchar *>(flap.pixels.data()), rect.width(),
                            rect.height(), rect.width() * 4, QImage::Format_ARGB32_Premultiplied);
        flap.painter = std::make_unique<FlapLayerPainter>(corner, g.folds[i], scene.lifts[i], g.rug,
                                                          RugPicture {picture, scene.rugBounds},
                                                          ctm, rect, ratio, &prescaled);
        return;
    }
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
