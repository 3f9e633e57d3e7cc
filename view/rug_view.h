#pragma once

#include "render/rug_geometry.h"
#include "render/rug_scene.h"
#include "store/rug_store.h"
#include "view/spring.h"

#include <QBasicTimer>
#include <QImage>
#include <QRegion>
#include <QPointer>
#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QMenu;
class RugRenderer;
namespace platform {
class FramePresenter;
class WindowBackdrop;
}

// The view that shows one rug and reacts to the pointer, drops and commands. Its state is in rug
// view coordinates: y up, origin at the lower left, logical pixels.
class RugView : public QWidget
{
    Q_OBJECT

public:
    // Shows the picture Rug::loadImage() finds, or the one given: the views of one rebuild share
    // one decoded picture. Without a store the view shows the rug, and drops and commands move
    // nothing.
    explicit RugView(QWidget *parent = nullptr, RugStore *store = nullptr);
    explicit RugView(QImage picture, QWidget *parent = nullptr, RugStore *store = nullptr);
    ~RugView() override;

    // Corners of the rug in the current bounds, lower left first, anticlockwise.
    std::array<Corner, 4> cornerGeometry() const;
    // What a frame of the rug is drawn from: the bounds, the picture's shape and the springs.
    RugScene scene() const;
    // Starts the animation timer unless it runs.
    void startAnimating();
    // One animation step; run by the timer, public so a benchmark can drive it with its own clock.
    void tick();

    // Lifts the corner nearest a drag at p (view coordinates); strength has no effect.
    void reactToPointer(QPointF p, double strength);
    // Slaps the corners down and starts a flop of the whole rug.
    void dropFlop(double strength);

    // The commands.
    void peekUnder();
    void restoreAll();
    void sweepWholeDesktop();

    // A fresh context menu with the current count under the rug.
    std::unique_ptr<QMenu> makeContextMenu();

    // How far the longest-running batch this view asked for has come, once it has run for a
    // second; none otherwise.
    const std::optional<Rug::BatchProgress> &batchProgress() const { return shownProgress; }

    QImage image;
    double imageAspect = 16.0 / 9.0;
    QRectF rugBounds {0, 0, 1, 1};
    std::array<Spring, 4> corners {Spring(95, 9.5), Spring(110, 10), Spring(100, 9),
                                   Spring(105, 10.5)};
    Spring settle {160, 9};
    std::array<double, 4> baseTargets {};
    bool dragging = false;
    std::optional<int> hoverCorner;
    // The lifts held while batches this view asked for run; hover and a drag that leaves go back
    // to them instead of flat.
    std::optional<std::array<double, 4>> heldLifts;
    QBasicTimer animTimer;
    double lastTick = 0;
    double time = 0;

    // The media clock; a benchmark or test may put its own in.
    std::function<double()> clock;

    // Interval of the animation timer. Qt's timers count whole milliseconds, so 1/60 s becomes
    // 16 ms (62.5 ticks a second); every step is measured on the media clock, so the motion keeps
    // its speed.
    static constexpr int tickIntervalMs = 16;

    // The tool tip while no batch of this view shows its progress.
    static const QString restingToolTip;

protected:
    void paintEvent(QPaintEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Hover reaction to the pointer at p (view coordinates).
    void mouseMoved(QPointF p);
    void mouseExited();
    // An event position (y down) in view coordinates (y up).
    QPointF toView(QPointF widgetPos) const;
    void liftForCommand();
    // Hands the window the part of it that takes the pointer, when that has changed.
    void updateInputRegion();
    // Draws the rug as it is now and asks for a repaint of what that changed.
    void showFrame();
    // The flop strengths once the batch is done: when something moved, when nothing did.
    struct FlopAfter
    {
        double moved = 1;
        double nothing = 0.4;
    };
    void awaitBatch(RugStore::BatchId batch, FlopAfter flop);
    void awaitCommand(std::optional<RugStore::BatchId> batch, FlopAfter flop);
    void batchProgressed(RugStore::BatchId batch, const Rug::BatchProgress &progress);
    void batchFinished(RugStore::BatchId batch, std::int64_t moved);
    std::array<double, 4> restingTargets() const;
    // Where the progress mark lies, in widget coordinates.
    QRectF progressBandInWidget() const;

    QPointer<RugStore> store;
    std::map<RugStore::BatchId, FlopAfter> awaited;
    // Commands given whose batch is not asked for yet (they wait half a second).
    int commandsComing = 0;
    std::optional<Rug::BatchProgress> shownProgress;

    std::unique_ptr<RugRenderer> renderer;
    std::unique_ptr<platform::FramePresenter> presenter;
    std::unique_ptr<platform::WindowBackdrop> backdrop;
    bool presenterTried = false;
    // Where the press that moves the window grabbed it, relative to the window's top left.
    std::optional<QPoint> windowGrab;
    // What the window was last given as the part that takes the pointer; none before the first.
    std::optional<QRegion> inputRegion;
};
