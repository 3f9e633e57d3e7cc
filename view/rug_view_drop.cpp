#include "rug_view.h"

#include "platform/dropped_files.h"
#include "store/rug_store.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

namespace {

// The files a drag brings to be swept. Sweeping moves them, so a drag whose source allows no move
// (a copy asked for with Ctrl, a link) brings none; one that proposes a copy but allows a move is
// taken as a move.
std::vector<std::filesystem::path> sweepableFiles(const QDropEvent *event)
{
    if (!event->possibleActions().testFlag(Qt::MoveAction))
        return {};
    return platform::droppedFiles(event->mimeData());
}

} // namespace

void RugView::dragEnterEvent(QDragEnterEvent *event)
{
    dragMoveEvent(event);
}

void RugView::dragMoveEvent(QDragMoveEvent *event)
{
    // The source may change what it allows during the drag, when a modifier key goes down or up.
    if (sweepableFiles(event).empty()) {
        event->ignore();
        if (dragging)
            dragLeaveEvent(nullptr);
        return;
    }
    dragging = true;
    reactToPointer(toView(event->position()), 1);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void RugView::dragLeaveEvent(QDragLeaveEvent *)
{
    dragging = false;
    baseTargets = {};
    startAnimating();
}

void RugView::dropEvent(QDropEvent *event)
{
    dragging = false;
    const auto paths = sweepableFiles(event);
    if (paths.empty()) {
        baseTargets = {};
        startAnimating();
        event->ignore();
        return;
    }
    const std::int64_t moved = Rug::sweepUnder(paths);
    dropFlop(moved > 0 ? 1.0 : 0.4);
    if (moved > 0) {
        // The items are already moved; the source finds nothing left to delete at its end.
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}
