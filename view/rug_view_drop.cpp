#include "rug_view.h"

#include "platform/dropped_files.h"
#include "store/rug_store.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>

namespace {

bool carriesLocalFiles(const QMimeData *mime)
{
    return !platform::droppedFiles(mime).empty();
}

} // namespace

void RugView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!carriesLocalFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    dragging = true;
    reactToPointer(toView(event->position()), 1);
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void RugView::dragMoveEvent(QDragMoveEvent *event)
{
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
    const auto paths = platform::droppedFiles(event->mimeData());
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
