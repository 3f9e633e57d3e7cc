#include "rug_view.h"

#include "platform/dropped_files.h"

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
    baseTargets = restingTargets();
    startAnimating();
}

void RugView::dropEvent(QDropEvent *event)
{
    dragging = false;
    auto paths = sweepableFiles(event);
    if (paths.empty() || !store) {
        baseTargets = restingTargets();
        startAnimating();
        event->ignore();
        return;
    }
    // The corner the drag lifted stays up until the batch is done; then the flop says whether
    // anything moved.
    heldLifts = baseTargets;
    awaitBatch(store->sweepUnder(std::move(paths)), {1.0, 0.4});
    // The rug moves the items itself, after the drop has returned: told "copied" where it may
    // be, no source deletes what it offered before the rug has it.
    event->setDropAction(event->possibleActions().testFlag(Qt::CopyAction) ? Qt::CopyAction
                                                                          : Qt::MoveAction);
    event->accept();
}
