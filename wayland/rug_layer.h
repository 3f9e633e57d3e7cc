#pragma once

#include "layer_surface.h"
#include "surface_events.h"
#include "usable_area.h"
#include "view/rug_view.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>

namespace wayland {

class MenuPopup;
class Output;
class ToolTipPopup;

// The Wayland host of one rug: a layer surface on one output that feeds the rug view its
// pointer, drag and size events, puts its frames on screen when the compositor asks for them,
// gives the compositor its input outline, and shows its tool tip and context menu as popups.
// It knows no rug rule.
class RugLayer : public QObject, private SurfaceEvents
{
    Q_OBJECT

public:
    RugLayer(Connection &connection, Output &output, const QImage &picture,
             RugStore *store = nullptr);
    ~RugLayer() override;

    RugView *view() const { return rugView.get(); }
    Output &output() const { return output_; }
    // The compositor has drawn the rug's first frame.
    bool shown() const { return firstShown; }

    // How long the pointer rests on the rug before its tool tip shows, and how long it stays.
    static constexpr int toolTipDelayMs = 700;
    static constexpr int toolTipShowMs = 10000;

signals:
    void firstFrameShown();
    // The area panels leave free on the output changed after the rug was placed in it.
    void areaChanged();

private:
    void usableAreaChanged(QSize size);
    void configured(QSize size) override;
    void scaleChanged() override;
    void frameDone() override;
    void closed() override;
    void pointerEntered(QPointF at, uint32_t serial) override;
    void pointerMoved(QPointF at, uint32_t time) override;
    void pointerLeft() override;
    void pointerMovedBy(QPointF delta) override;
    void pointerButton(uint32_t button, bool pressed, uint32_t serial, uint32_t time) override;
    bool dragEntered(QPointF at, const DataOffer &offer) override;
    bool dragMoved(QPointF at, const DataOffer &offer) override;
    void dragLeft() override;
    void dropped(const QByteArray &uriList, bool read) override;

    // Shows the view's last frame, or keeps its change for the next frame the compositor wants.
    void showFrame();
    void showWholeFrame();
    // Lets the view draw the frame it wants or the next of its animation.
    void nextFrame();
    // The pointer in a frame that stays put while the surface moves, for moving it.
    QPointF onScreen(QPointF at) const;
    void openMenu(uint32_t serial);
    void closeMenu();
    void showToolTip();
    void hideToolTip();

    Connection &connection;
    Output &output_;
    std::unique_ptr<RugView> rugView;
    std::unique_ptr<UsableArea> area;
    // The rug's own surface, made once the usable area is known.
    std::unique_ptr<LayerSurface> layer;
    std::unique_ptr<MenuPopup> menu;
    std::unique_ptr<ToolTipPopup> toolTip;
    QTimer idleTick;
    bool frameWanted = false;
    QTimer toolTipWait;
    QTimer toolTipHide;
    // What changed since the frame last shown, device pixels.
    QRegion unshown;
    bool firstShown = false;
    QPointF pointer;
    Qt::MouseButtons held;
    QPoint pressOffset;
    bool relativeMotion = false;
    // The pointer on the output, from its place when no button is held and by relative motion
    // while one is.
    QPointF travelled;
    // The surface's place in the output's usable area, to the fraction of a pixel the moves bring.
    QPointF offset;
    // The last press of the left button, to tell a double click.
    std::optional<std::pair<uint32_t, QPointF>> lastPress;
    QStringList dragFormats;
    Qt::DropActions dragActions;
    QPointF dragAt;
};

} // namespace wayland
