/*
 * Carries out the menu's commands. Peeking acts at once, while restoring and sweeping first lift
 * all four corners and ask the store for their batch half a second later. Each of those raises
 * commandsComing when given and then hands its batch to awaitCommand(), which lowers the count
 * again.
 */
#include "rug_view.h"

#include "platform/delayed_work.h"

#include <QCoreApplication>

namespace {

constexpr double commandDelay = 0.5;
const std::array<double, 4> liftedPreset {0.85, 0.85, 0.85, 0.85};

} // namespace

void RugView::peekUnder()
{
    if (!store)
        return;
    store->makeRugFolder();
    emit openFolder(store->folders().rug);
}

void RugView::liftForCommand()
{
    baseTargets = liftedPreset;
    if (store)
        heldLifts = liftedPreset;
    // Counted until awaitCommand() runs, so that an earlier batch ending during the delay does not
    // drop the held lifts: with one command waiting the count is 1 and batchFinished() keeps them.
    ++commandsComing;
    startAnimating();
}

void RugView::restoreAll()
{
    liftForCommand();
    // The window may be rebuilt meanwhile: the batch still runs, the flop only if the view is
    // alive.
    platform::runAfter(commandDelay, [view = QPointer<RugView>(this), store = store] {
        const auto batch = store ? std::optional(store->liftAndRestoreAll()) : std::nullopt;
        if (view)
            view->awaitCommand(batch, {0.8, 0.8});
    });
}

void RugView::sweepWholeDesktop()
{
    std::vector<std::filesystem::path> desktopItems;
    // The list is taken when the command is given, so items that reach the desktop during the
    // delay are not in this batch.
    if (store)
        desktopItems = store->desktopItems();
    liftForCommand();
    platform::runAfter(
        commandDelay,
        [view = QPointer<RugView>(this), store = store, items = std::move(desktopItems)]() mutable {
            const auto batch
                = store ? std::optional(store->sweepUnder(std::move(items))) : std::nullopt;
            if (view)
                view->awaitCommand(batch, {1.0, 1.0});
        });
}

RugMenu RugView::contextMenu() const
{
    return rugContextMenu(store ? static_cast<std::int64_t>(store->items().size()) : 0);
}

void RugView::perform(RugAction action)
{
    switch (action) {
    case RugAction::none:
        break;
    case RugAction::peekUnder:
        peekUnder();
        break;
    case RugAction::restoreAll:
        restoreAll();
        break;
    case RugAction::sweepWholeDesktop:
        sweepWholeDesktop();
        break;
    case RugAction::quit:
        QCoreApplication::quit();
        break;
    }
}
