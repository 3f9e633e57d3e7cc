#include "rug_commands.h"
#include "rug_view.h"

#include "platform/delayed_work.h"
#include "platform/file_browser.h"
#include "files/file_services.h"
#include "store/locations.h"
#include "store/rug_store.h"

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
    files::createFolder(rugFolder());
    platform::openInFileBrowser(rugFolder());
}

void RugView::liftForCommand()
{
    baseTargets = liftedPreset;
    startAnimating();
}

void RugView::restoreAll()
{
    liftForCommand();
    // The window may be rebuilt meanwhile: the move still runs, the flop only if the view is alive.
    platform::runAfter(commandDelay, [view = QPointer<RugView>(this)] {
        Rug::liftAndRestoreAll();
        if (view)
            view->dropFlop(0.8);
    });
}

void RugView::sweepWholeDesktop()
{
    auto desktopItems
        = files::listFolder(desktopURL(), true).value_or(std::vector<std::filesystem::path> {});
    liftForCommand();
    platform::runAfter(commandDelay,
                       [view = QPointer<RugView>(this), items = std::move(desktopItems)] {
                           Rug::sweepUnder(items);
                           if (view)
                               view->dropFlop(1.0);
                       });
}

std::unique_ptr<QMenu> RugView::makeContextMenu()
{
    auto menu = std::make_unique<QMenu>();
    menu->addAction(itemCountTitle(static_cast<std::int64_t>(Rug::items().size())))
        ->setEnabled(false);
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
