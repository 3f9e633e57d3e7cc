/*
 * Runs the rug's animation and hands out its frames. Each tick() steps the springs, updates the
 * input outline and calls showFrame(), which has frame() render the current scene and announces it
 * if pixels changed. Ticks come from an own timer or from the host through frameDue(), never from
 * both. While a batch has progress to show, frame() weaves the mark into a copy of the renderer's
 * picture. The store's signals drive the batch side.
 */
#include "rug_view.h"

#include "platform/media_clock.h"
#include "progress_mark.h"
#include "render/pixel_region.h"
#include "render/rug_image.h"
#include "render/rug_renderer.h"

#include <QPainter>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

const QString RugView::restingToolTip
    = QStringLiteral("Dra rot hit for å feie det under teppet. Høyreklikk for å løfte teppet.");

namespace {

// Everything scene() fills in has to be compared here, or frame() would go on returning the old
// picture when only the left-out value changed.
bool sameScene(const RugScene &a, const RugScene &b)
{
    return a.bounds == b.bounds && a.imageAspect == b.imageAspect && a.rugBounds == b.rugBounds
        && a.lifts == b.lifts && a.settle == b.settle;
}

// Copies these pixels of one frame into another of the same size and format.
void copyPixels(const QImage &from, QImage &to, const QRegion &pixels)
{
    const int bytesPerPixel = from.depth() / 8;
    // Clipping to the image keeps memcpy inside the rows; they are copied one by one because a
    // rectangle may be narrower than a scan line.
    for (const QRect &r : pixels &from.rect()) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            std::memcpy(to.scanLine(y) + r.left() * bytesPerPixel,
                        from.constScanLine(y) + r.left() * bytesPerPixel,
                        std::size_t(r.width() * bytesPerPixel));
    }
}

} // namespace

RugView::RugView(RugStore *store, QObject *parent)
    : RugView(Rug::loadImage(), store, parent)
{
}

// The renderer is built from the image member, so image has to be declared before renderer in the
// class. Without a store the view works, but no batch signals are connected.
RugView::RugView(QImage picture, RugStore *store, QObject *parent)
    : QObject(parent)
    , image(std::move(picture))
    , clock(platform::mediaTime)
    , store(store)
    , renderer(std::make_unique<RugRenderer>(image))
    , tip(restingToolTip)
{
    lastTick = clock();
    if (!image.isNull() && image.height() > 0) {
        rugBounds = Rug::opaqueBounds(image);
        // The aspect is that of the opaque part: a 400 by 200 picture with rugBounds 0.5 wide and
        // 1 high gives 1, not 2.
        imageAspect = (image.width() * rugBounds.width()) / (image.height() * rugBounds.height());
    }
    tip = toolTipAtRest();
    if (store) {
        connect(store, &RugStore::progressed, this, &RugView::batchProgressed);
        connect(store, &RugStore::finished, this, &RugView::batchFinished);
    }
}

// Defined here because std::unique_ptr needs the complete RugRenderer in order to delete it.
RugView::~RugView() = default;

void RugView::resize(QSize size)
{
    if (size == bounds)
        return;
    bounds = size;
    updateInputOutline();
}

void RugView::setDevicePixelRatio(qreal devicePixelRatio)
{
    // Zero, negative and NaN ratios become 1. No frame is drawn here; frame() notices the new
    // ratio at its next call.
    ratio = devicePixelRatio > 0 ? devicePixelRatio : 1;
}

std::array<Corner, 4> RugView::cornerGeometry() const
{
    // The leading :: reaches the free function, which this method's name would otherwise hide.
    return ::cornerGeometry(QSizeF(bounds), imageAspect);
}

void RugView::setFramesPacedByHost(bool paced)
{
    if (paced == pacedByHost)
        return;
    // Has to be asked before pacedByHost changes, since isAnimating() looks at a different flag in
    // each mode.
    const bool wasAnimating = isAnimating();
    animTimer.stop();
    hostAnimating = false;
    pacedByHost = paced;
    if (wasAnimating)
        startAnimating();
}

bool RugView::isAnimating() const
{
    return pacedByHost ? hostAnimating : animTimer.isActive();
}

void RugView::startAnimating()
{
    if (isAnimating())
        return;
    // Time spent at rest must not count as part of the first step.
    lastTick = clock();
    if (pacedByHost) {
        hostAnimating = true;
        emit framesWanted();
    } else {
        animTimer.start(tickIntervalMs, Qt::PreciseTimer, this);
    }
}

void RugView::frameDue()
{
    if (!pacedByHost)
        return;
    if (hostAnimating)
        tick();
    else
        showFrame();
}

void RugView::frameWanted()
{
    if (pacedByHost)
        emit framesWanted();
    else
        showFrame();
}

void RugView::tick()
{
    // A step is capped at 1/30 s, so after a stall of half a second the springs go on from where
    // they were instead of leaping.
    const double now = clock();
    // A clock put in afterwards may lie behind the last tick: no step goes back.
    const double dt = std::clamp(now - lastTick, 0.0, 1.0 / 30.0);
    lastTick = now;
    time += dt;

    // The sway is at most 5.5 % of the base target, so a target of 1 stays between 0.945 and
    // 1.055. Targets of 0.2 or less hold still.
    for (int i = 0; i < 4; ++i) {
        const double b = baseTargets[i];
        // A lifted corner breathes a little, each at its own phase.
        corners[i].target = b > 0.2
            ? b + b * (0.035 * std::sin(2.6 * time + i) + 0.02 * std::sin(2.0 * i + 6.9 * time))
            : b;
    }
    // A drag keeps the ticks coming even when all springs have settled. In the loop, step() stands
    // before the ||, as the other order would skip the remaining corners once one had moved.
    bool moving = dragging;
    for (Spring &corner : corners)
        moving = corner.step(dt) || moving;
    const bool settling = settle.step(dt);
    // The outline first: a host that cuts its window to the rug has it for the frame.
    updateInputOutline();
    showFrame();
    // The resting frame is already drawn at this point. The animation is marked as stopped before
    // cameToRest() goes out, so a slot may start it again.
    if (!settling && !moving) {
        animTimer.stop();
        hostAnimating = false;
        // At rest the rug holds no memory for frames to come.
        renderer->releaseKept();
        emit cameToRest();
    }
}

void RugView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == animTimer.timerId())
        tick();
    else
        QObject::timerEvent(event);
}

RugScene RugView::scene() const
{
    RugScene scene;
    scene.bounds = QSizeF(bounds);
    scene.imageAspect = imageAspect;
    scene.rugBounds = rugBounds;
    for (int i = 0; i < 4; ++i)
        scene.lifts[i] = corners[i].value;
    scene.settle = settle.value;
    return scene;
}

void RugView::showFrame()
{
    if (bounds.isEmpty())
        return;
    // frame() returns a picture whether or not it rendered, so the counter tells a new frame from
    // a kept one.
    const std::uint64_t before = framesDrawn;
    frame();
    if (framesDrawn != before && !lastChanged.isEmpty())
        emit frameDrawn();
}

// Returns the kept picture while the scene, the ratio and the mark are unchanged. The reference is
// to the renderer's image or to markedFrame, and a later call may change what it shows.
const QImage &RugView::frame()
{
    const RugScene now = scene();
    if (drawn && sameScene(now, drawnScene) && ratio == drawnRatio && markChanged.isEmpty())
        return shownProgress ? markedFrame : *drawn;
    drawn = &renderer->render(now, ratio);
    drawnScene = now;
    drawnRatio = ratio;
    ++framesDrawn;
    // The mark can change while the rug rests, so its pixels are added to the renderer's, and then
    // cleared so that they count for one frame only.
    lastChanged = renderer->changedPixels() | markChanged;
    markChanged = {};
    if (!shownProgress) {
        markedFrame = {};
        return *drawn;
    }
    // The mark is woven into a frame of its own, which follows the renderer's where that changed.
    if (markedFrame.size() != drawn->size() || markedFrame.format() != drawn->format()) {
        markedFrame = drawn->copy();
    } else {
        // This also puts clean rug pixels back under the mark. Its strip is translucent and would
        // grow darker if painted over itself, which is why the painter is clipped to the changed
        // pixels as well.
        copyPixels(*drawn, markedFrame, lastChanged);
    }
    const QRect band = progressMarkPixels();
    if (lastChanged.intersects(band)) {
        // With a ratio of 1 the painter counts in device pixels, as the clip region does. The clip
        // is set before scale(), which would otherwise enlarge it.
        markedFrame.setDevicePixelRatio(1);
        QPainter painter(&markedFrame);
        painter.setClipRegion(lastChanged & band);
        painter.scale(ratio, ratio);
        const QRectF mark = progressMarkBand(rugRect(QSizeF(bounds), imageAspect),
                                             heldLifts.value_or(std::array<double, 4> {}));
        // Flips the band to y down: in a view 300 high, a band from 48 to 60 runs from 240 to 252.
        paintProgressMark(
            painter, {mark.left(), bounds.height() - mark.bottom(), mark.width(), mark.height()},
            shownProgress->fraction());
        painter.end();
        markedFrame.setDevicePixelRatio(ratio);
    }
    return markedFrame;
}

QRegion RugView::changedPixels() const
{
    return lastChanged;
}

QRegion RugView::changedRegion() const
{
    return deviceToLogical(lastChanged, ratio);
}

// The mark's place in device pixels, y down. It has to use the same band and lifts as frame(),
// which clips its painting to this rectangle. At a ratio of 1.5, a band from x 75 to 225 becomes
// 112.5 to 337.5, is rounded outwards to 112 and 338, and ends as 110 to 340.
QRect RugView::progressMarkPixels() const
{
    const QRectF band = progressMarkBand(rugRect(QSizeF(bounds), imageAspect),
                                         heldLifts.value_or(std::array<double, 4> {}));
    const QRectF yDown(band.left(), bounds.height() - band.bottom(), band.width(), band.height());
    const QRectF pixels(yDown.topLeft() * ratio, yDown.size() * ratio);
    return pixels.toAlignedRect().adjusted(-2, -2, 2, 2);
}

QPointF RugView::toView(QPointF windowPos) const
{
    // The way back from the window's y down to y up: 20 from the top of a view 300 high becomes
    // 280.
    return QPointF(windowPos.x(), bounds.height() - windowPos.y());
}

void RugView::setToolTip(const QString &text)
{
    // An unchanged text sends no signal, so callers may set it as often as they like.
    if (text == tip)
        return;
    tip = text;
    emit toolTipChanged(tip);
}
