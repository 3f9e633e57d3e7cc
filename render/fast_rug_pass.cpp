#include "fast_rug_pass.h"

#include "fast_pass_frame.h"
#include "flap_geometry.h"

#include "paint/canvas_worker.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

using namespace fast_pass;

namespace {

// About what a frame's changed pieces cost on one thread, all told, for each pixel of the picture
// placed anew and of a flap's layer; how much one thread paints alone in good time, and how much
// each of several is given, up to a few: side by side they share caches, each slower.
constexpr double nanosecondsPerPicturePixel = 10;
constexpr double nanosecondsPerFlapPixel = 15;
constexpr double nanosecondsAlone = 10e6;
constexpr double nanosecondsEach = 6e6;
constexpr int mostTogether = 6;
// A frame of little work, a corner rising under the pointer, is painted on the calling thread:
// handing it to a painting thread and waiting for it costs more than the painting. Larger pieces
// stay off it, as Qt splits a large fill from that thread across its own.
constexpr double nanosecondsHere = 250e3;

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
    if (frameSize != pixels) {
        frameSize = pixels;
        frameStride = qsizetype(pixels.width()) * 4;
        frame = QImage();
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
    changed = QRegion();
    if (frameSize.isEmpty())
        return frame;
    // Nothing moved since the previous frame: it is still right.
    const FoldGeometry g = foldGeometry(scene);
    const Placement key = placementOf(picture, scene, g, ratio);
    if (shown && base.key == key && shownLifts == scene.lifts) {
        shown->setDevicePixelRatio(ratio);
        return *shown;
    }
    const bool first = !shown;
    const std::array<double, 4> before = shownLifts;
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
        repainted[i] = reach & QRect(QPoint(0, 0), frameSize);
        expected += nanosecondsPerFlapPixel * double(reach.width()) * reach.height();
    }
    const int together = expected <= nanosecondsAlone
        ? 1
        : std::clamp(int(std::ceil(expected / nanosecondsEach)), 2, mostTogether);
    const bool here = expected <= nanosecondsHere;
    auto run = [here, together](std::span<const std::function<void()>> jobs) {
        if (!here)
            return paint::paintOnPaintingThreads(jobs, together);
        for (const auto &job : jobs)
            job();
    };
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
    run(pieces);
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
    pieces.emplace_back([&] { reblurred = prepareShade(g, ratio, !placed && scene.settle == 0); });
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
    run(pieces);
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
            ? QRect(flaps[i].origin, flaps[i].image.size()) & QRect(QPoint(0, 0), frameSize)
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
        if (frame.isNull()) {
            frame = QImage(frameSize, QImage::Format_ARGB32_Premultiplied);
            frame.fill(Qt::transparent);
        }
        plan = planRestore();
        for (const Cut &cut : cuts)
            damage.push_back(cut.reach);
        for (const BandPiece &piece : bandPieces)
            damage.push_back(piece.shape.reach);
        frameBits = frame.bits();
    }
    const int rows = frameSize.height();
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
    std::vector<std::vector<QRect>> shadedSpans(static_cast<size_t>(bands));
    for (int b = 0; b < bands; ++b) {
        const int top = rows * b / bands, bottom = rows * (b + 1) / bands;
        assembly.emplace_back([&, b, top, bottom] {
            // The shadow through the picture, in the rows of this band.
            if (reshade)
                shadeRows(top, bottom, shadedSpans[size_t(b)]);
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
    run(assembly);
    noteChanged(first, placed, before, scene.lifts, shadedSpans);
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

FastRugPass::Placement FastRugPass::placementOf(const QImage &picture, const RugScene &scene,
                                                const FoldGeometry &g, qreal ratio)
{
    Placement key {scene.bounds,    ratio,        scene.imageAspect,
                   scene.rugBounds, scene.settle, picture.cacheKey()};
    if (scene.settle != 0)
        key.turnedFolds = g.folds;
    return key;
}
