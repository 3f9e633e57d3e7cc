#include "app_delegate.h"
#include "command_line.h"

#include "paint/canvas_worker.h"
#include "platform/desktop_folder.h"
#include "platform/display_session.h"
#include "platform/program_folder.h"
#include "platform/quit_signals.h"
#include "files/file_services.h"
#include "render/rug_image.h"
#include "store/rug_store.h"
#include "wayland/connection.h"
#include "wayland/wayland_claim.h"
#include "x11/display_claim.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

int main(int argc, char *argv[])
{
    const platform::RugHost asked = answerHelpAndVersion(argc, argv);
    // Decoding the picture takes longer than making the application: it runs beside it.
    Rug::ImageLoad picture(Rug::imageCandidates(
        platform::programFolder(), argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString(),
        QDir::currentPath()));
    platform::adoptDisplayOptions(argc, argv);
    const std::filesystem::path desktop = platform::userDesktopFolder(files::homeFolder());
    // Whether the Wayland compositor, if any, lets the rugs be its layer surfaces; the connection
    // that asks is the one they are made through.
    std::unique_ptr<wayland::Connection> compositor;
    const char *waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    if (asked != platform::RugHost::x11 && waylandDisplay && *waylandDisplay) {
        std::string reason;
        compositor = wayland::Connection::open(reason);
    }
    // Qt aborts when it cannot open its display, so look before making the application.
    const platform::DisplayPlan plan
        = platform::prepareDisplay(asked, compositor && compositor->offersLayerShell());
    if (!plan.problem.empty()) {
        std::fprintf(stderr, "%s\n", plan.problem.c_str());
        return 1;
    }
    if (!plan.layerSurfaces)
        compositor.reset();
    std::optional<wayland::WaylandClaim> waylandClaim;
    std::optional<x11::DisplayClaim> xClaim;
    if (compositor)
        waylandClaim.emplace();
    else
        xClaim.emplace();
    if ((waylandClaim && waylandClaim->heldElsewhere()) || (xClaim && xClaim->heldElsewhere())) {
        std::fprintf(stderr, "kvastro: Kvastro already runs on this display (%s).\n",
                     compositor ? waylandDisplay : std::getenv("DISPLAY"));
        return 0;
    }

    QApplication app(argc, argv);
    refuseUnknownOptions(app);
    paint::limitPaintingThreads();
    app.setQuitOnLastWindowClosed(false);
    platform::quitOnTerminationSignals(app);
    if (compositor) {
        compositor->watch();
        // Without its compositor the program has nothing left to show.
        QObject::connect(compositor.get(), &wayland::Connection::lost, &app,
                         &QCoreApplication::quit);
    }
    // Made before the delegate and stopped after it: quitting cancels the batch that runs.
    RugStore store(desktop);
    AppDelegate delegate(&store, compositor.get());
    QTimer::singleShot(0, &delegate, [&] {
        delegate.applicationDidFinishLaunching([&] { return picture.take(); });
    });
    app.exec();
    return 0;
}
