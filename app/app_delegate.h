#pragma once

#include "x11/rug_window.h"
#include "render/rug_image.h"

#include <QAction>
#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QScreen;
class QSystemTrayIcon;
namespace wayland {
class Connection;
class RugLayers;
} // namespace wayland

// Owns everything the program puts on screen: the rugs (X11 windows, or layer surfaces of a Wayland
// compositor) and the tray icon with its menu.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    // The rug windows' drops and commands go to the store, which outlives the delegate. With a
    // compositor the rugs are its layer surfaces, one per output, instead of X11 windows.
    explicit AppDelegate(RugStore *store = nullptr, wayland::Connection *compositor = nullptr);
    ~AppDelegate() override;

    // Builds the rug windows with the picture firstPicture gives, follows screen changes and puts
    // up the tray icon; run once the event loop has started.
    void applicationDidFinishLaunching(const std::function<QImage()> &firstPicture
                                       = Rug::loadImage);
    // Replaces every rug window by a fresh one per screen, primary first, showing the picture
    // given or else the one Rug::loadImage() reads anew, and points the tray menu's commands at
    // the first one.
    void makeRugWindows();
    void makeRugWindows(const QImage &picture);

    // The rug windows, one per screen in QGuiApplication::screens() order (a screen that mirrors or
    // overlaps an earlier one has none).
    std::vector<std::unique_ptr<x11::RugWindow>> windows;
    // The rugs on the compositor's outputs, when there is one.
    std::unique_ptr<wayland::RugLayers> layers;
    // The tray icon; it shows the menu, which it does not own.
    std::unique_ptr<QSystemTrayIcon> statusItem;
    std::unique_ptr<QMenu> statusMenu;

private:
    void watchScreen(QScreen *screen);
    void screensChanged();
    void rebuildAfterScreenChange();
    void buildStatusMenu();
    void retargetStatusMenu();
    // The tray menu on a left click, at the tray icon.
    void popUpStatusMenu();
    // At rest the tray's tool tip names the program and counts what lies under the rug.
    void showRestingTrayToolTip();

    // One screen change sends a burst of signals; they restart this zero-delay timer, so the
    // burst leads to one rebuild.
    QTimer screenChange;
    // The rug view the tray menu's commands go to: the first window's.
    QPointer<RugView> commandTarget;
    QPointer<QAction> quitAction;
    QPointer<RugStore> store;
    // Tells of changes to the rug folder, and to the Desktop while it has none, for the count.
    QFileSystemWatcher rugFolderWatch;
    // A sweep of many items changes the folder many times: one count follows each burst.
    QTimer rugFolderChange;
    bool batchShown = false;
};
