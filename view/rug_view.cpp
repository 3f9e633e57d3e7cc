#include "rug_view.h"

#include "platform/frame_presenter.h"
#include "platform/media_clock.h"
#include "platform/window_backdrop.h"
#include "progress_mark.h"
#include "render/rug_image.h"
#include "render/rug_renderer.h"

#include <QPaintEvent>
#include <QPainter>
#include <QTimerEvent>

#include <cmath>

const QString RugView::restingToolTip
    = QStringLiteral("Dra rot hit for å feie det under teppet. Høyreklikk for å løfte teppet.");

RugView::RugView(QWidget *parent, RugStore *store)
    : RugView(Rug::loadImage(), parent, store)
{
}

RugView::RugView(QImage picture, QWidget *parent, RugStore *store)
    : QWidget(parent)
    , image(std::move(picture))
    , clock(platform::mediaTime)
    , store(store)
    , renderer(std::make_unique<RugRenderer>(image))
{
    lastTick = clock();
    if (!image.isNull() && image.height() > 0) {
        rugBounds = Rug::opaqueBounds(image);
        imageAspect = (image.width() * rugBounds.width()) / (image.height() * rugBounds.height());
    }
    setAcceptDrops(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setToolTip(restingToolTip);
    setMouseTracking(true);
    if (store) {
        connect(store, &RugStore::progressed, this, &RugView::batchProgressed);
        connect(store, &RugStore::finished, this, &RugView::batchFinished);
    }
}

RugView::~RugView() = default;

std::array<Corner, 4> RugView::cornerGeometry() const
{
    return ::cornerGeometry(QSizeF(size()), imageAspect);
}

void RugView::startAnimating()
{
    if (animTimer.isActive())
        return;
    lastTick = clock();
    animTimer.start(tickIntervalMs, Qt::PreciseTimer, this);
}

void RugView::tick()
{
    const double now = clock();
    const double dt = std::min(now - lastTick, 1.0 / 30.0);
    lastTick = now;
    time += dt;

    for (int i = 0; i < 4; ++i) {
        const double b = baseTargets[i];
        // A lifted corner breathes a little, each at its own phase.
        corners[i].target = b > 0.2
            ? b + b * (0.035 * std::sin(2.6 * time + i) + 0.02 * std::sin(2.0 * i + 6.9 * time))
            : b;
    }
    bool moving = dragging;
    for (Spring &corner : corners)
        moving = corner.step(dt) || moving;
    const bool settling = settle.step(dt);
    // The input region first: a window cut to its frame keeps it.
    updateInputRegion();
    showFrame();
    if (!settling && !moving) {
        animTimer.stop();
        // At rest the rug holds no memory for frames to come.
        renderer->releaseKept();
        if (presenter)
            presenter->release();
        if (backdrop)
            backdrop->release();
    }
}

void RugView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == animTimer.timerId())
        tick();
    else
        QWidget::timerEvent(event);
}

RugScene RugView::scene() const
{
    RugScene scene;
    scene.bounds = QSizeF(size());
    scene.imageAspect = imageAspect;
    scene.rugBounds = rugBounds;
    for (int i = 0; i < 4; ++i)
        scene.lifts[i] = corners[i].value;
    scene.settle = settle.value;
    return scene;
}

void RugView::showFrame()
{
    // A hidden view draws its first frame when it is shown.
    if (!isVisible())
        return;
    const QImage &frame = renderer->render(scene(), devicePixelRatioF());
    if (renderer->changedPixels().isEmpty())
        return;
    if (!presenterTried) {
        presenterTried = true;
        presenter = platform::FramePresenter::create(this);
        backdrop = platform::WindowBackdrop::create(this);
        if (backdrop)
            connect(backdrop.get(), &platform::WindowBackdrop::changed, this,
                    qOverload<>(&QWidget::update));
    }
    // Without a compositor the frame goes out laid over the desktop's background.
    const QImage &shown = backdrop && backdrop->needed()
        ? backdrop->lay(frame, renderer->changedPixels(), inputRegion.value_or(QRegion()))
        : frame;
    // Only what changed is sent to the display: straight to the window, unless the progress mark
    // lies over the frame, which Qt paints.
    if (presenter && !shownProgress && presenter->present(shown, renderer->changedPixels()))
        return;
    update(renderer->changedRegion());
}

void RugView::paintEvent(QPaintEvent *event)
{
    const QImage &rendered = renderer->render(scene(), devicePixelRatioF());
    // A frame drawn here rather than by a tick: what it changed beyond this paint comes next.
    if (const QRegion rest = renderer->changedRegion() - event->region(); !rest.isEmpty())
        update(rest);
    const QImage &frame = backdrop && backdrop->needed()
        ? backdrop->lay(rendered, rendered.rect(), inputRegion.value_or(QRegion()))
        : rendered;
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // Rectangle by rectangle, in the frame's own pixels: each is then a plain copy of them, made
    // here. Scaled, even by the ratio the frame was drawn for, the painter copies through its
    // general path in pieces spread over its threads.
    const QImage pixels(frame.constBits(), frame.width(), frame.height(), frame.bytesPerLine(),
                        frame.format());
    const qreal ratio = frame.devicePixelRatio();
    for (const QRect &r : event->region()) {
        painter.setClipRect(r);
        painter.setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
        painter.drawImage(QPointF(0, 0), pixels);
        painter.resetTransform();
    }
    if (shownProgress) {
        painter.setClipRegion(event->region());
        paintProgressMark(painter, progressBandInWidget(), shownProgress->fraction());
    }
}

QRectF RugView::progressBandInWidget() const
{
    const QRectF band = progressMarkBand(rugRect(QSizeF(size()), imageAspect),
                                         heldLifts.value_or(std::array<double, 4> {}));
    return {band.left(), height() - band.bottom(), band.width(), band.height()};
}

QPointF RugView::toView(QPointF widgetPos) const
{
    return QPointF(widgetPos.x(), height() - widgetPos.y());
}
