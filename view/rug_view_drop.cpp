#include "rug_view.h"

namespace {

const QString fileList = QStringLiteral("text/uri-list");

} // namespace

// Sweeping moves the files, so a drag whose source allows no move (a copy asked for with Ctrl, a
// link) brings none; one that proposes a copy but allows a move is taken as a move. Only the
// formats are looked at: reading the list itself is a round trip to the source, made once, at
// the drop.
bool RugView::takesDrag(const QStringList &formats, Qt::DropActions allowed)
{
    return allowed.testFlag(Qt::MoveAction) && formats.contains(fileList);
}

Qt::DropAction RugView::draggingEntered(QPointF windowPos, const QStringList &formats,
                                        Qt::DropActions allowed)
{
    return draggingUpdated(windowPos, formats, allowed);
}

Qt::DropAction RugView::draggingUpdated(QPointF windowPos, const QStringList &formats,
                                        Qt::DropActions allowed)
{
    // The source may change what it allows during the drag, when a modifier key goes down or up.
    if (!takesDrag(formats, allowed)) {
        if (dragging)
            draggingExited();
        return Qt::IgnoreAction;
    }
    dragging = true;
    reactToPointer(toView(windowPos), 1);
    return Qt::MoveAction;
}

void RugView::draggingExited()
{
    dragging = false;
    baseTargets = restingTargets();
    startAnimating();
}

Qt::DropAction RugView::performDragOperation(QPointF, std::vector<std::filesystem::path> files,
                                             Qt::DropActions allowed)
{
    dragging = false;
    if (!allowed.testFlag(Qt::MoveAction) || files.empty() || !store) {
        baseTargets = restingTargets();
        startAnimating();
        return Qt::IgnoreAction;
    }
    // The corner the drag lifted stays up until the batch is done; then the flop says whether
    // anything moved.
    heldLifts = baseTargets;
    awaitBatch(store->sweepUnder(std::move(files)), {1.0, 0.4});
    // The rug moves the items itself, after the drop has returned: told "copied" where it may
    // be, no source deletes what it offered before the rug has it.
    return allowed.testFlag(Qt::CopyAction) ? Qt::CopyAction : Qt::MoveAction;
}
