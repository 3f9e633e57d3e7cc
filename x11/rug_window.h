#pragma once

#include "view/rug_view.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>

class QMenu;
class QScreen;

namespace x11 {

class FramePresenter;
class WindowBackdrop;

// The X11 host of one rug: a borderless, transparent window just above the desktop that feeds
// the rug view its pointer, drag and size events, puts its frames on screen, gives the X server
// its input outline, and shows its tool tip and context menu. It never takes the keyboard focus
// and shows without activating. It knows no rug rule.
class RugWindow : public QWidget
{
    Q_OBJECT

public:
    // picture: the rug picture, shared with the other windows of a rebuild.
    RugWindow(QScreen *screen, const QRect &frame, const QImage &picture,
              RugStore *store = nullptr);
    ~RugWindow() override;

    RugView *view() const { return rugView.get(); }
    // A fresh context menu, as a right click shows it.
    std::unique_ptr<QMenu> makeContextMenu();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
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
    // Puts the frame the view drew on screen: straight into the window where it can, else
    // through Qt's paint.
    void showFrame();
    // The ways to the screen beside Qt's paint, once the window is there.
    void makeOutputs();
    // The frame as the window shows it: without a compositor laid over the desktop's background
    // in these device pixels, the window cut to it.
    const QImage &backedFrame(const QImage &frame, const QRegion &pixels);
    void applyInputOutline();
    // Tells the view the window's size and pixel ratio.
    void syncSize();
    void answerDrag(QDragMoveEvent *event, Qt::DropAction action);

    std::unique_ptr<RugView> rugView;
    std::unique_ptr<FramePresenter> presenter;
    std::unique_ptr<WindowBackdrop> backdrop;
    bool outputsTried = false;
    // What the X server was last given as the part that takes the pointer; none before the first.
    std::optional<QRegion> appliedOutline;
    // The formats the drag over the window offers, read when it entered.
    QStringList dragFormats;
    // What a move by fractions of a pixel left over.
    QPointF moveRemainder;
};

} // namespace x11
