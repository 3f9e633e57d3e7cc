#include "app_delegate.h"
#include "command_line.h"

#include "files/file_services.h"
#include "paint/canvas_worker.h"
#include "platform/desktop_folder.h"
#include "platform/desktop_notification.h"
#include "platform/display_session.h"
#include "platform/program_folder.h"
#include "platform/quit_signals.h"
#include "render/rug_image.h"
#include "store/batch_outcome_text.h"
#include "store/rug_store.h"
#include "wayland/connection.h"
#include "wayland/wayland_claim.h"
#include "x11/display_claim.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <utility>

Q_LOGGING_CATEGORY(lcApp, "kvastro.app", QtWarningMsg)

namespace {

// The store while the event loop runs. Qt's X11 platform ends the process with exit(1) from
// inside the loop when the display goes away (the usual end of a session): this handler, run by
// exit() before the static objects made before it are destroyed, stops the worker as quitting
// does and ends the process before anything is destroyed under a thread still running.
RugStore *storeAtExit = nullptr;

void stopStoreAtExit()
{
    if (RugStore *store = std::exchange(storeAtExit, nullptr)) {
        store->stop();
        std::fflush(nullptr);
        std::_Exit(1);
    }
}

// One notification per batch that left something where it was; the log says it too, for a
// desktop without a notification server.
void tellWhatStayed(const Rug::BatchOutcome &outcome)
{
    const Rug::StayedNotice notice = Rug::stayedNotice(outcome);
    if (notice.isEmpty())
        return;
    qCWarning(lcApp).noquote() << notice.title << '\n' << notice.body;
    platform::notifyDesktop(notice.title, notice.body);
}

} // namespace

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
    QObject::connect(
        &store, &RugStore::concluded, &app,
        [](RugStore::BatchId, const Rug::BatchOutcome &outcome) { tellWhatStayed(outcome); });
    // Qt makes its message pattern at the first message it prints, and its last words before
    // exit(1) are one: made now, it is destroyed only after the handler has stopped the worker.
    qFormatLogMessage(QtWarningMsg, QMessageLogContext(), QString());
    storeAtExit = &store;
    std::atexit(stopStoreAtExit);
    AppDelegate delegate(&store, compositor.get());
    QTimer::singleShot(0, &delegate, [&] {
        delegate.applicationDidFinishLaunching([&] { return picture.take(); });
    });
    app.exec();
    storeAtExit = nullptr;
    return 0;
}
