#include "app_delegate.h"

#include "platform/tray_icon_image.h"
#include "render/rug_image.h"
#include "tray_menu_position.h"
#include "view/batch_progress_text.h"
#include "view/rug_menu.h"
#include "view/rug_view.h"
#include "view/rug_window_places.h"
#include "wayland/connection.h"
#include "wayland/rug_layers.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QMenu>
#include <QScreen>
#include <QSessionManager>
#include <QSystemTrayIcon>

namespace {

// How long to wait before looking again when a rebuild has to wait for an open menu.
constexpr int menuOpenRetryMs = 200;
// How long the rug folder stays unchanged before the tray counts it again.
constexpr int rugFolderQuietMs = 200;

struct StatusCommand
{
    const QString &title;
    void (RugView::*command)();
};

const StatusCommand statusCommands[] = {
    {RugCommandTitle::peek, &RugView::peekUnder},
    {RugCommandTitle::restore, &RugView::restoreAll},
    {RugCommandTitle::sweep, &RugView::sweepWholeDesktop},
};

} // namespace

AppDelegate::AppDelegate(RugStore *store, wayland::Connection *compositor)
    : store(store)
{
    if (compositor) {
        layers = std::make_unique<wayland::RugLayers>(*compositor, store);
        connect(compositor, &wayland::Connection::outputsChanged, this,
                &AppDelegate::screensChanged);
        connect(layers.get(), &wayland::RugLayers::areasChanged, this,
                &AppDelegate::screensChanged);
    }
    screenChange.setSingleShot(true);
    screenChange.setInterval(0);
    connect(&screenChange, &QTimer::timeout, this, &AppDelegate::rebuildAfterScreenChange);
    // The autostart entry starts the rug at login; a session manager that restarted it as well
    // would only meet the one already running.
    connect(qApp, &QGuiApplication::saveStateRequest, this, [](QSessionManager &session) {
        session.setRestartHint(QSessionManager::RestartNever);
    });
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching(const std::function<QImage()> &firstPicture)
{
    makeRugWindows(firstPicture());
    // Layer surfaces follow the compositor's outputs, which their own connection reports.
    if (!layers) {
        for (QScreen *screen : QGuiApplication::screens())
            watchScreen(screen);
        connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen *screen) {
            watchScreen(screen);
            screensChanged();
        });
        connect(qApp, &QGuiApplication::screenRemoved, this, &AppDelegate::screensChanged);
        connect(qApp, &QGuiApplication::primaryScreenChanged, this, &AppDelegate::screensChanged);
    }

    // Made after the rugs: one drawn before them (its emoji's font loaded first) left a rug at 2x
    // deaf to drags, which it took in and answered none of.
    // Made whether or not a tray is there now: Qt docks the icon when one appears.
    statusItem = std::make_unique<QSystemTrayIcon>(platform::textIcon(QStringLiteral("🧶")));
    buildStatusMenu();
    retargetStatusMenu();
    statusItem->setContextMenu(statusMenu.get());
    connect(statusItem.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // On Wayland a menu needs a window of the program's to open from; the tray host
                // shows the icon's menu itself (StatusNotifierItem), where it shows menus.
                if (reason == QSystemTrayIcon::Trigger && !layers)
                    popUpStatusMenu();
            });
    statusItem->show();
    if (store) {
        // The tray tells how far a long batch is, whoever asked for it.
        connect(store, &RugStore::progressed, this,
                [this](RugStore::BatchId, const Rug::BatchProgress &progress) {
                    batchShown = true;
                    statusItem->setToolTip(batchProgressText(progress));
                });
        connect(store, &RugStore::finished, this, [this] {
            batchShown = false;
            showRestingTrayToolTip();
        });
        rugFolderChange.setSingleShot(true);
        rugFolderChange.setInterval(rugFolderQuietMs);
        connect(&rugFolderChange, &QTimer::timeout, this, &AppDelegate::showRestingTrayToolTip);
        connect(&rugFolderWatch, &QFileSystemWatcher::directoryChanged, &rugFolderChange,
                qOverload<>(&QTimer::start));
    }
    showRestingTrayToolTip();
}

void AppDelegate::showRestingTrayToolTip()
{
    if (!statusItem || batchShown)
        return;
    const std::int64_t count = store ? std::int64_t(store->items().size()) : 0;
    statusItem->setToolTip(QStringLiteral("Kvastro\n") + itemCountTitle(count));
    if (!store)
        return;
    // The rug folder may come and go; while it is away the Desktop says when it is back.
    const QString rug = QFile::decodeName(store->folders().rug.c_str());
    const QString desktop = QFile::decodeName(store->folders().desktop.c_str());
    if (!rugFolderWatch.directories().contains(rug))
        rugFolderWatch.addPath(rug);
    const bool watchingRug = rugFolderWatch.directories().contains(rug);
    const bool watchingDesktop = rugFolderWatch.directories().contains(desktop);
    if (!watchingRug && !watchingDesktop)
        rugFolderWatch.addPath(desktop);
    else if (watchingRug && watchingDesktop)
        rugFolderWatch.removePath(desktop);
}

void AppDelegate::popUpStatusMenu()
{
    const QRect icon = statusItem->geometry();
    const QPoint pointer = QCursor::pos();
    QScreen *screen = QGuiApplication::screenAt(icon.isEmpty() ? pointer : icon.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    statusMenu->popup(trayMenuPosition(icon, statusMenu->sizeHint(), screen->geometry(),
                                       screen->availableGeometry(), pointer));
}

void AppDelegate::makeRugWindows()
{
    // One decoded picture for all the windows; a rebuild reads it afresh, so a changed file shows.
    makeRugWindows(Rug::loadImage());
}

void AppDelegate::makeRugWindows(const QImage &picture)
{
    if (layers) {
        layers->build(picture);
        retargetStatusMenu();
        return;
    }
    for (const auto &window : windows)
        window->hide();
    windows.clear();

    // Each screen's areas are read anew: a rebuild follows a change of them.
    const QList<QScreen *> screens = QGuiApplication::screens();
    std::vector<ScreenArea> areas;
    for (QScreen *screen : screens)
        areas.push_back({screen->geometry(), screen->availableGeometry()});
    const std::vector<std::optional<QRect>> places = rugWindowPlaces(areas);
    for (qsizetype i = 0; i < screens.size(); ++i) {
        if (!places[i])
            continue;
        auto window = std::make_unique<x11::RugWindow>(screens[i], *places[i], picture, store);
        window->show();
        windows.push_back(std::move(window));
    }
    retargetStatusMenu();
}

void AppDelegate::watchScreen(QScreen *screen)
{
    connect(screen, &QScreen::geometryChanged, this, &AppDelegate::screensChanged);
    connect(screen, &QScreen::availableGeometryChanged, this, &AppDelegate::screensChanged);
}

void AppDelegate::screensChanged()
{
    screenChange.start(0);
}

void AppDelegate::rebuildAfterScreenChange()
{
    // A rug's context menu runs its own event loop inside the view's event handler; that view
    // must outlive the menu, so the rebuild waits until no menu is open.
    if (QApplication::activePopupWidget()) {
        screenChange.start(menuOpenRetryMs);
        return;
    }
    makeRugWindows();
}

void AppDelegate::buildStatusMenu()
{
    statusMenu = std::make_unique<QMenu>();
    for (const StatusCommand &item : statusCommands) {
        const auto command = item.command;
        statusMenu->addAction(item.title, this, [this, command] {
            if (commandTarget)
                (commandTarget->*command)();
        });
    }
    statusMenu->addSeparator();
    QAction *quit
        = statusMenu->addAction(QStringLiteral("Avslutt Kvastro"), qApp, &QCoreApplication::quit);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Qt takes no shortcut from a menu that no window holds; the rug windows hold this one, so
    // Ctrl+Q works while the tray menu or a rug's menu is open.
    quit->setShortcutContext(Qt::ApplicationShortcut);
    quitAction = quit;
}

void AppDelegate::retargetStatusMenu()
{
    if (layers)
        commandTarget = layers->views().empty() ? nullptr : layers->views().front();
    else
        commandTarget = windows.empty() ? nullptr : windows.front()->view();
    if (!statusMenu)
        return;
    for (const auto &window : windows)
        window->addAction(quitAction);
    const QList<QAction *> actions = statusMenu->actions();
    for (qsizetype i = 0; i < qsizetype(std::size(statusCommands)) && i < actions.size(); ++i)
        actions[i]->setEnabled(commandTarget != nullptr);
}
