#pragma once

#include "render/rug_geometry.h"
#include "render/rug_scene.h"
#include "store/rug_store.h"
#include "view/rug_menu.h"
#include "view/spring.h"

#include <QBasicTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRegion>
#include <QSize>
#include <QStringList>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class RugRenderer;

// One rug: its state, its springs and their animation, its reactions to the pointer and to drags,
// its drops and commands, its menu, its tool tip and its frames. It knows no window system: a
// host (a window on X11, a layer surface on Wayland) feeds it events and shows what it gives out.
//
// In: every position a host gives is the pointer in the window, in logical pixels, y down, as
// window systems count them; the view turns it into its own coordinates (y up, origin at the
// lower left) once, here. A host calls resize() and setDevicePixelRatio() when they change.
//
// Out, each with a signal that says it changed:
// - frames: frame() is the rug as it is now, premultiplied ARGB32 in device pixels, and
//   changedPixels() what differs from the frame before. While it animates the view draws a frame
//   each tick and signals frameDrawn.
// - inputOutline(): the part of the window that takes the pointer; the rest lets it through.
// - toolTip(): the text of the rug's tool tip.
// - contextMenu(): the menu a right click shows, as data; the host runs the entry chosen through
//   perform().
// - moveWindowBy: a press on the rug drags its window along.
// - openFolder: the host shows the folder in the file manager.
//
// Pacing: by default the view ticks on its own 60 Hz timer while something moves. A host whose
// display paces frames (Wayland frame callbacks) calls setFramesPacedByHost(true): the view then
// signals framesWanted when it wants a frame, and the host calls frameDue() at its next frame
// and again at each following one while isAnimating(); a hidden rug, whose host is never told a
// frame is due, draws nothing.
class RugView : public QObject
{
    Q_OBJECT

public:
    // Shows the picture Rug::loadImage() finds, or the one given: the views of one rebuild share
    // one decoded picture. Without a store the view shows the rug, and drops and commands move
    // nothing.
    explicit RugView(RugStore *store = nullptr, QObject *parent = nullptr);
    explicit RugView(QImage picture, RugStore *store = nullptr, QObject *parent = nullptr);
    ~RugView() override;

    // --- The host's events.

    // The window's size in logical pixels, and how many device pixels make one.
    void resize(QSize size);
    void setDevicePixelRatio(qreal ratio);
    QSize size() const { return bounds; }
    qreal devicePixelRatio() const { return ratio; }

    // The pointer over the window with these buttons held, and the pointer gone. onScreen is the
    // pointer in any fixed frame of the host's (the screen, or the output with the window's own
    // offset added): only its changes count, to move the window.
    void pointerMoved(QPointF windowPos, QPointF onScreen, Qt::MouseButtons buttons);
    void pointerLeft();
    // A press, a double click (the second press of one) and a release of a button.
    void pointerPressed(QPointF windowPos, QPointF onScreen, Qt::MouseButton button);
    void pointerDoubleClicked(QPointF windowPos, Qt::MouseButton button);
    void pointerReleased(Qt::MouseButton button);

    // A drag over the window that offers data in these formats (MIME types) and allows these
    // actions. The answer is the action to tell the source, Qt::IgnoreAction for a refusal; the
    // data itself is not read until the drop.
    Qt::DropAction draggingEntered(QPointF windowPos, const QStringList &formats,
                                   Qt::DropActions allowed);
    Qt::DropAction draggingUpdated(QPointF windowPos, const QStringList &formats,
                                   Qt::DropActions allowed);
    void draggingExited();
    // The drop, with the files it carries as platform::droppedFiles decodes them. The answer is
    // the action to tell the source: Qt::IgnoreAction when refused.
    Qt::DropAction performDragOperation(QPointF windowPos, std::vector<std::filesystem::path> files,
                                        Qt::DropActions allowed);
    // Whether a drag offering these formats and allowing these actions brings files to sweep.
    static bool takesDrag(const QStringList &formats, Qt::DropActions allowed);

    // A fresh context menu with the current count under the rug.
    RugMenu contextMenu() const;
    void perform(RugAction action);

    // A frame may be drawn now (frames paced by the host): one tick when animating, else the
    // frame that was wanted.
    void setFramesPacedByHost(bool paced);
    void frameDue();
    bool isAnimating() const;

    // --- What the host shows.

    // The rug as it is now, drawn anew if anything changed since the last; valid until the next
    // call or tick.
    const QImage &frame();
    // The device pixels in which the last frame drawn differs from the one before it, and the
    // logical pixels that hold them.
    QRegion changedPixels() const;
    QRegion changedRegion() const;
    // Counts the frames drawn, so a host can tell whether frame() drew a new one.
    std::uint64_t frameNumber() const { return framesDrawn; }
    // The part of the window that takes the pointer, logical pixels, y down.
    QRegion inputOutline() const { return outline; }
    QString toolTip() const { return tip; }

    // --- The rug's own operations.

    // Corners of the rug in the current bounds, lower left first, anticlockwise.
    std::array<Corner, 4> cornerGeometry() const;
    // What a frame of the rug is drawn from: the bounds, the picture's shape and the springs.
    RugScene scene() const;
    // Starts the animation unless it runs.
    void startAnimating();
    // One animation step; run by the timer or frameDue(), public so a benchmark can drive it with
    // its own clock.
    void tick();

    // Lifts the corner nearest a drag at p (view coordinates); strength has no effect.
    void reactToPointer(QPointF p, double strength);
    // Slaps the corners down and starts a flop of the whole rug.
    void dropFlop(double strength);

    // The commands.
    void peekUnder();
    void restoreAll();
    void sweepWholeDesktop();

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

signals:
    // A tick drew a frame that differs from the one before: frame() and changedPixels().
    void frameDrawn();
    // The animation came to rest: a host may let go of what it keeps for frames.
    void cameToRest();
    // Frames paced by the host: the animation started, or the progress mark changed.
    void framesWanted();
    void inputOutlineChanged(const QRegion &outline);
    void toolTipChanged(const QString &text);
    // Move the window by this many logical pixels.
    void moveWindowBy(QPointF delta);
    // Show this folder in the file manager.
    void openFolder(const std::filesystem::path &folder);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    // Hover reaction to the pointer at p (view coordinates).
    void mouseMoved(QPointF p);
    void mouseExited();
    // A window position (y down) in view coordinates (y up).
    QPointF toView(QPointF windowPos) const;
    void liftForCommand();
    void updateInputOutline();
    void setToolTip(const QString &text);
    // Draws a frame when a tick changed the rug and says so.
    void showFrame();
    // Something besides the springs changed what a frame shows.
    void frameWanted();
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
    // The device pixels the progress mark covers.
    QRect progressMarkPixels() const;

    QPointer<RugStore> store;
    std::map<RugStore::BatchId, FlopAfter> awaited;
    // Commands given whose batch is not asked for yet (they wait half a second).
    int commandsComing = 0;
    std::optional<Rug::BatchProgress> shownProgress;

    QSize bounds;
    qreal ratio = 1;
    bool pacedByHost = false;
    bool hostAnimating = false;
    std::unique_ptr<RugRenderer> renderer;
    // The renderer's last frame and what it was drawn from.
    const QImage *drawn = nullptr;
    RugScene drawnScene;
    qreal drawnRatio = 0;
    std::uint64_t framesDrawn = 0;
    // The frame with the progress mark woven in, while a batch shows its progress.
    QImage markedFrame;
    // Pixels the next frame shows anew beyond what the renderer changed (the progress mark).
    QRegion markChanged;
    QRegion lastChanged;
    // Where the press that moves the window was last, in the host's fixed frame.
    std::optional<QPointF> windowGrab;
    QRegion outline;
    QString tip;
};
