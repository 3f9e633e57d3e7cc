#include "rug_layer.h"

#include "connection.h"
#include "data_offer.h"
#include "menu_popup.h"
#include "output.h"
#include "platform/dropped_files.h"
#include "platform/file_browser.h"
#include "view/rug_window_places.h"
#include "wayland_log.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QStyleHints>

#include <linux/input-event-codes.h>
#include <wayland-client.h>

namespace wayland {
namespace {

Qt::DropActions dropActions(uint32_t actions)
{
    Qt::DropActions allowed;
    if (actions & WL_DATA_DEVICE_MANAGER_DND_ACTION_COPY)
        allowed |= Qt::CopyAction;
    if (actions & WL_DATA_DEVICE_MANAGER_DND_ACTION_MOVE)
        allowed |= Qt::MoveAction;
    return allowed;
}

Qt::MouseButton mouseButton(uint32_t button)
{
    switch (button) {
    case BTN_LEFT:
        return Qt::LeftButton;
    case BTN_RIGHT:
        return Qt::RightButton;
    case BTN_MIDDLE:
        return Qt::MiddleButton;
    default:
        return Qt::NoButton;
    }
}

} // namespace

RugLayer::RugLayer(Connection &connection, Output &output, const QImage &picture, RugStore *store)
    : connection(connection)
    , output_(output)
    , rugView(std::make_unique<RugView>(picture, store))
{
    rugView->setFramesPacedByHost(true);
    connect(rugView.get(), &RugView::frameDrawn, this, &RugLayer::showFrame);
    connect(rugView.get(), &RugView::framesWanted, this, [this] {
        // The next frame callback draws it; with none on its way, it is drawn now.
        frameWanted = true;
        if (layer && !layer->framePending() && !layer->size().isEmpty())
            nextFrame();
    });
    connect(rugView.get(), &RugView::cameToRest, this, [this] {
        if (layer)
            layer->releaseSpare();
    });
    connect(rugView.get(), &RugView::inputOutlineChanged, this, [this](const QRegion &outline) {
        if (layer)
            layer->setInputRegion(outline);
    });
    connect(rugView.get(), &RugView::toolTipChanged, this, [this](const QString &text) {
        if (toolTip && toolTip->text() != text) {
            // Another text may need another size: the tip is made anew where it was.
            hideToolTip();
            showToolTip();
        }
    });
    connect(rugView.get(), &RugView::moveWindowBy, this, [this](QPointF delta) {
        if (!layer)
            return;
        offset += delta;
        layer->place(layer->size(), offset.toPoint());
    });
    connect(rugView.get(), &RugView::openFolder, this, &platform::openInFileBrowser);

    idleTick.setSingleShot(true);
    idleTick.setInterval(RugView::tickIntervalMs);
    connect(&idleTick, &QTimer::timeout, this, &RugLayer::nextFrame);
    toolTipWait.setSingleShot(true);
    toolTipWait.setInterval(toolTipDelayMs);
    connect(&toolTipWait, &QTimer::timeout, this, &RugLayer::showToolTip);
    toolTipHide.setSingleShot(true);
    toolTipHide.setInterval(toolTipShowMs);
    connect(&toolTipHide, &QTimer::timeout, this, &RugLayer::hideToolTip);

    area = std::make_unique<UsableArea>(connection, output);
    connect(area.get(), &UsableArea::changed, this, &RugLayer::usableAreaChanged);
}

RugLayer::~RugLayer()
{
    toolTip.reset();
    menu.reset();
    layer.reset();
    area.reset();
}

void RugLayer::usableAreaChanged(QSize usable)
{
    // Once placed, the rug follows a change of the area as a screen change: made anew.
    if (layer) {
        emit areaChanged();
        return;
    }
    // Placed as a rug window is on its screen: sized from the area panels leave free, centred
    // on it, never larger than the output.
    const QRect frame = wholePixels(rugWindowFrame(QRectF(QPointF(0, 0), QSizeF(usable))));
    const QSize whole = output_.logicalSize();
    const QSize size = whole.isEmpty() ? frame.size() : frame.size().boundedTo(whole);
    offset = QPointF((usable.width() - size.width()) / 2, (usable.height() - size.height()) / 2);
    SurfaceEvents &events = *this;
    layer = std::make_unique<LayerSurface>(connection, events, output_);
    layer->place(size, offset.toPoint());
}

void RugLayer::configured(QSize size)
{
    rugView->setDevicePixelRatio(layer->scale());
    rugView->resize(size);
    layer->setInputRegion(rugView->inputOutline());
    showWholeFrame();
}

void RugLayer::scaleChanged()
{
    if (layer->size().isEmpty())
        return;
    rugView->setDevicePixelRatio(layer->scale());
    showWholeFrame();
}

void RugLayer::showWholeFrame()
{
    const QImage &frame = rugView->frame();
    unshown = QRegion(frame.rect());
    if (layer->present(frame, unshown))
        unshown = QRegion();
}

void RugLayer::showFrame()
{
    unshown += rugView->changedPixels();
    if (unshown.isEmpty())
        return;
    if (layer->present(rugView->frame(), unshown))
        unshown = QRegion();
}

void RugLayer::nextFrame()
{
    idleTick.stop();
    if (frameWanted || rugView->isAnimating()) {
        frameWanted = false;
        // The tick draws the next frame and shows it (showFrame).
        rugView->frameDue();
    }
    // A tick that changed no pixel shows no frame, and the compositor then calls back for none:
    // the animation goes on at the display's pace by the clock until it does.
    if (rugView->isAnimating() && !layer->framePending())
        idleTick.start();
}

void RugLayer::frameDone()
{
    // The compositor calls back once it has drawn a frame shown: the first one is on screen.
    if (!firstShown) {
        firstShown = true;
        emit firstFrameShown();
    }
    if (frameWanted || rugView->isAnimating()) {
        nextFrame();
        return;
    }
    if (!unshown.isEmpty()) {
        const QImage &frame = rugView->frame();
        if (layer->present(frame, unshown))
            unshown = QRegion();
    }
}

void RugLayer::closed()
{
    // The output is going, and the rebuild that follows its removal replaces this rug; or KWin
    // passes on a close of the active window (Alt+F4), which a click makes the rug: the rug
    // stays, as the desktop does, and KWin keeps showing it.
    closeMenu();
    hideToolTip();
}

void RugLayer::pointerEntered(QPointF at, uint32_t)
{
    pointerMoved(at, 0);
}

void RugLayer::pointerMoved(QPointF at, uint32_t)
{
    const bool still = (at - pointer).manhattanLength() < 3;
    pointer = at;
    if (!held)
        travelled = at + QPointF(layer->appliedOffset());
    rugView->pointerMoved(at, onScreen(at), held);
    if (toolTip && !still)
        hideToolTip();
    if (!toolTip && !menu)
        toolTipWait.start();
}

QPointF RugLayer::onScreen(QPointF at) const
{
    // During a press the surface may move under the pointer. Where the compositor reports how far
    // the pointer went, that is added up from where the press was; otherwise (a tablet, the
    // pointer of a virtual machine or of a nested session) positions count from where the
    // surface lies now on KWin, and from where it lay at the press on the wlroots compositors.
    if (!held || (!relativeMotion && connection.globals().heldPointerFollowsSurface))
        return at + QPointF(layer->appliedOffset());
    return relativeMotion ? travelled : at + QPointF(pressOffset);
}

void RugLayer::pointerMovedBy(QPointF delta)
{
    relativeMotion = true;
    travelled += delta;
}

void RugLayer::pointerLeft()
{
    held = Qt::NoButton;
    toolTipWait.stop();
    hideToolTip();
    rugView->pointerLeft();
}

void RugLayer::pointerButton(uint32_t button, bool pressed, uint32_t serial, uint32_t time)
{
    toolTipWait.stop();
    hideToolTip();
    const Qt::MouseButton which = mouseButton(button);
    held.setFlag(which, pressed);
    if (!pressed) {
        rugView->pointerReleased(which);
        return;
    }
    if (which == Qt::RightButton) {
        openMenu(serial);
        return;
    }
    if (which == Qt::LeftButton) {
        const QStyleHints *hints = QGuiApplication::styleHints();
        const bool second = lastPress
            && time - lastPress->first < uint32_t(hints->mouseDoubleClickInterval())
            && (pointer - lastPress->second).manhattanLength() <= hints->mouseDoubleClickDistance();
        if (second) {
            lastPress.reset();
            rugView->pointerDoubleClicked(pointer, which);
            return;
        }
        lastPress = std::make_pair(time, pointer);
    }
    pressOffset = layer->appliedOffset();
    rugView->pointerPressed(pointer, onScreen(pointer), which);
}

void RugLayer::openMenu(uint32_t serial)
{
    closeMenu();
    std::vector<MenuRow> rows;
    const RugMenu entries = rugView->contextMenu();
    for (const RugMenuEntry &entry : entries)
        rows.push_back({entry.separator ? QString() : entry.title,
                        entry.shortcut.toString(QKeySequence::NativeText), entry.enabled});
    menu = std::make_unique<MenuPopup>(*layer, std::move(rows), pointer.toPoint(), serial);
    connect(menu.get(), &MenuPopup::chosen, this, [this, entries](int row) {
        const RugAction action = entries[size_t(row)].action;
        closeMenu();
        rugView->perform(action);
    });
    connect(menu.get(), &MenuPopup::quitAsked, this, [this] {
        closeMenu();
        rugView->perform(RugAction::quit);
    });
    connect(menu.get(), &MenuPopup::dismissed, this, &RugLayer::closeMenu);
}

void RugLayer::closeMenu()
{
    // Called from the menu's own signal: it goes once that has returned.
    if (menu)
        menu.release()->deleteLater();
}

void RugLayer::showToolTip()
{
    if (menu || toolTip || rugView->toolTip().isEmpty())
        return;
    // Below and right of the pointer, clear of the arrow.
    toolTip = std::make_unique<ToolTipPopup>(*layer, rugView->toolTip(),
                                             pointer.toPoint() + QPoint(2, 20));
    toolTipHide.start();
}

void RugLayer::hideToolTip()
{
    toolTipHide.stop();
    toolTip.reset();
}

bool RugLayer::dragEntered(QPointF at, const DataOffer &offer)
{
    dragFormats = offer.formats();
    dragActions = dropActions(offer.sourceActions());
    dragAt = at;
    hideToolTip();
    return rugView->draggingEntered(at, dragFormats, dragActions) != Qt::IgnoreAction;
}

bool RugLayer::dragMoved(QPointF at, const DataOffer &offer)
{
    dragActions = dropActions(offer.sourceActions());
    dragAt = at;
    return rugView->draggingUpdated(at, dragFormats, dragActions) != Qt::IgnoreAction;
}

void RugLayer::dragLeft()
{
    rugView->draggingExited();
}

void RugLayer::dropped(const QByteArray &uriList, bool read)
{
    if (!read) {
        // A source that gave nothing in time: nothing moves, and the rug lies down again.
        qCDebug(waylandLog) << "the drop's file list did not come in time";
        rugView->draggingExited();
        return;
    }
    QMimeData data;
    data.setData(QStringLiteral("text/uri-list"), uriList);
    rugView->performDragOperation(dragAt, platform::droppedFiles(&data), dragActions);
}

} // namespace wayland
