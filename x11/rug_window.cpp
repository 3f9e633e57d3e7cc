#include "rug_window.h"

#include "desktop_layer.h"
#include "frame_presenter.h"
#include "input_shape.h"
#include "platform/dropped_files.h"
#include "platform/file_browser.h"
#include "render/pixel_region.h"
#include "window_backdrop.h"
#include "window_place.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <cmath>

namespace x11 {

RugWindow::RugWindow(QScreen *screen, const QRect &frame, const QImage &picture, RugStore *store)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint
                  | Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnBottomHint)
    , rugView(std::make_unique<RugView>(picture, store))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Qt shows a tool tip only in the active window unless the top-level window says otherwise,
    // and the rug never becomes active.
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setFocusPolicy(Qt::NoFocus);
    setAcceptDrops(true);
    setMouseTracking(true);
    setToolTip(rugView->toolTip());

    connect(rugView.get(), &RugView::frameDrawn, this, &RugWindow::showFrame);
    connect(rugView.get(), &RugView::cameToRest, this, [this] {
        if (presenter)
            presenter->release();
        if (backdrop)
            backdrop->release();
    });
    connect(rugView.get(), &RugView::inputOutlineChanged, this, &RugWindow::applyInputOutline);
    connect(rugView.get(), &RugView::toolTipChanged, this, [this](const QString &text) {
        setToolTip(text);
        // A tip on screen follows the text, as the progress goes on.
        if (QToolTip::isVisible() && underMouse())
            QToolTip::showText(QCursor::pos(), text, this);
    });
    connect(rugView.get(), &RugView::moveWindowBy, this, [this](QPointF delta) {
        const QPointF place = QPointF(pos()) + moveRemainder + delta;
        const QPoint whole = place.toPoint();
        moveRemainder = place - QPointF(whole);
        move(whole);
    });
    connect(rugView.get(), &RugView::openFolder, this, &platform::openInFileBrowser);

    setScreen(screen);
    setGeometry(frame);
    syncSize();
    placeOnDesktopLayer(this);
    keepTruePlace(this);
}

RugWindow::~RugWindow() = default;

void RugWindow::syncSize()
{
    rugView->setDevicePixelRatio(devicePixelRatioF());
    rugView->resize(size());
}

bool RugWindow::event(QEvent *event)
{
    // A window moved to a screen of another pixel ratio draws at that ratio.
    if (event->type() == QEvent::ScreenChangeInternal)
        syncSize();
    return QWidget::event(event);
}

void RugWindow::showFrame()
{
    if (!isVisible())
        return;
    const QImage &frame = rugView->frame();
    makeOutputs();
    // Only what changed is sent to the display: straight to the window where it can be.
    if (presenter
        && presenter->present(backedFrame(frame, rugView->changedPixels()),
                              rugView->changedPixels()))
        return;
    update(rugView->changedRegion());
}

void RugWindow::makeOutputs()
{
    if (outputsTried)
        return;
    outputsTried = true;
    presenter = FramePresenter::create(this);
    backdrop = WindowBackdrop::create(this);
    if (backdrop)
        connect(backdrop.get(), &WindowBackdrop::changed, this, qOverload<>(&QWidget::update));
}

const QImage &RugWindow::backedFrame(const QImage &frame, const QRegion &pixels)
{
    if (!backdrop || !backdrop->needed())
        return frame;
    return backdrop->lay(frame, pixels, rugView->inputOutline());
}

void RugWindow::paintEvent(QPaintEvent *event)
{
    syncSize();
    const std::uint64_t before = rugView->frameNumber();
    const QImage &drawn = rugView->frame();
    // A frame drawn here rather than by a tick: what it changed beyond this paint comes next.
    if (rugView->frameNumber() != before) {
        if (const QRegion rest = rugView->changedRegion() - event->region(); !rest.isEmpty())
            update(rest);
    }
    makeOutputs();
    // Without a compositor only what is repainted is laid over the wallpaper.
    const QImage &frame = backedFrame(
        drawn, logicalToDevice(event->region(), drawn.devicePixelRatio()) & drawn.rect());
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
}

void RugWindow::applyInputOutline()
{
    const QRegion outline = rugView->inputOutline();
    if (appliedOutline == outline)
        return;
    appliedOutline = outline;
    setInputRegion(this, outline);
}

void RugWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    syncSize();
    applyInputOutline();
}

void RugWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    syncSize();
    // A native window made anew starts without a shape.
    appliedOutline.reset();
    applyInputOutline();
    // The first frame is drawn while the window manager maps the window.
    rugView->frame();
}

void RugWindow::mouseMoveEvent(QMouseEvent *event)
{
    rugView->pointerMoved(event->position(), event->globalPosition(), event->buttons());
}

void RugWindow::mousePressEvent(QMouseEvent *event)
{
    rugView->pointerPressed(event->position(), event->globalPosition(), event->button());
}

void RugWindow::mouseDoubleClickEvent(QMouseEvent *event)
{
    rugView->pointerDoubleClicked(event->position(), event->button());
}

void RugWindow::mouseReleaseEvent(QMouseEvent *event)
{
    rugView->pointerReleased(event->button());
}

void RugWindow::enterEvent(QEnterEvent *event)
{
    // A pointer warped onto the rug brings an enter without a move.
    rugView->pointerMoved(event->position(), event->globalPosition(), event->buttons());
}

void RugWindow::leaveEvent(QEvent *)
{
    rugView->pointerLeft();
}

std::unique_ptr<QMenu> RugWindow::makeContextMenu()
{
    auto menu = std::make_unique<QMenu>();
    for (const RugMenuEntry &entry : rugView->contextMenu()) {
        if (entry.separator) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(entry.title);
        action->setEnabled(entry.enabled);
        action->setShortcut(entry.shortcut);
        connect(action, &QAction::triggered, rugView.get(),
                [view = rugView.get(), what = entry.action] { view->perform(what); });
    }
    return menu;
}

void RugWindow::contextMenuEvent(QContextMenuEvent *event)
{
    const std::unique_ptr<QMenu> menu = makeContextMenu();
    menu->exec(event->globalPos());
}

void RugWindow::dragEnterEvent(QDragEnterEvent *event)
{
    // The formats stay those of the drag's start; asking for them on every move would ask the X
    // server for their names each time.
    dragFormats = event->mimeData()->formats();
    answerDrag(event,
               rugView->draggingEntered(event->position(), dragFormats, event->possibleActions()));
}

void RugWindow::dragMoveEvent(QDragMoveEvent *event)
{
    if (dragFormats.isEmpty())
        dragFormats = event->mimeData()->formats();
    answerDrag(event,
               rugView->draggingUpdated(event->position(), dragFormats, event->possibleActions()));
}

void RugWindow::answerDrag(QDragMoveEvent *event, Qt::DropAction action)
{
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

void RugWindow::dragLeaveEvent(QDragLeaveEvent *)
{
    dragFormats.clear();
    rugView->draggingExited();
}

void RugWindow::dropEvent(QDropEvent *event)
{
    const QStringList formats = dragFormats.isEmpty() ? event->mimeData()->formats() : dragFormats;
    dragFormats.clear();
    // The one time the drag's list is read.
    std::vector<std::filesystem::path> files;
    if (RugView::takesDrag(formats, event->possibleActions()))
        files = platform::droppedFiles(event->mimeData());
    const Qt::DropAction action = rugView->performDragOperation(event->position(), std::move(files),
                                                                event->possibleActions());
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
}

} // namespace x11
