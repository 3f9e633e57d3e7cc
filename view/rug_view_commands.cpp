#include "rug_commands.h"
#include "rug_view.h"

#include "files/file_services.h"
#include "platform/delayed_work.h"
#include "platform/file_browser.h"
#include "store/batch_outcome_text.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>

namespace {

constexpr double commandDelay = 0.5;
const std::array<double, 4> liftedPreset {0.85, 0.85, 0.85, 0.85};

} // namespace

QString itemCountTitle(std::int64_t count)
{
    return count == 0 ? QStringLiteral("Ingenting under teppet")
                      : QString::number(count) + QStringLiteral(" ting under teppet");
}

void RugView::peekUnder()
{
    if (!store)
        return;
    files::createFolder(store->folders().rug);
    platform::openInFileBrowser(store->folders().rug);
}

void RugView::liftForCommand()
{
    baseTargets = liftedPreset;
    if (store)
        heldLifts = liftedPreset;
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
    if (store)
        desktopItems = files::listFolder(store->folders().desktop, true)
                           .value_or(std::vector<std::filesystem::path> {});
    liftForCommand();
    platform::runAfter(
        commandDelay,
        [view = QPointer<RugView>(this), store = store, items = std::move(desktopItems)]() mutable {
            const auto batch
                = store ? std::optional(store->sweepWholeDesktop(std::move(items))) : std::nullopt;
            if (view)
                view->awaitCommand(batch, {1.0, 1.0});
        });
}

QString RugView::toolTipAtRest() const
{
    const auto refusal = store ? store->wholeDesktopRefusal() : std::nullopt;
    return refusal ? restingToolTip + u'\n' + Rug::refusalText(*refusal) : restingToolTip;
}

std::unique_ptr<QMenu> RugView::makeContextMenu()
{
    auto menu = std::make_unique<QMenu>();
    const std::int64_t count = store ? static_cast<std::int64_t>(store->items().size()) : 0;
    menu->addAction(itemCountTitle(count))->setEnabled(false);
    menu->addSeparator();
    menu->addAction(RugCommandTitle::peek, this, &RugView::peekUnder);
    menu->addAction(RugCommandTitle::restore, this, &RugView::restoreAll);
    menu->addAction(RugCommandTitle::sweep, this, &RugView::sweepWholeDesktop);
    menu->addSeparator();
    QAction *quit = menu->addAction(QStringLiteral("Avslutt"), qApp, &QCoreApplication::quit);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    return menu;
}

void RugView::contextMenuEvent(QContextMenuEvent *event)
{
    const std::unique_ptr<QMenu> menu = makeContextMenu();
    menu->exec(event->globalPos());
}
