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
#include "x11/display_claim.h"

#include <QApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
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
    answerHelpAndVersion(argc, argv);
    // Decoding the picture takes longer than making the application: it runs beside it.
    Rug::ImageLoad picture(Rug::imageCandidates(
        platform::programFolder(), argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString(),
        QDir::currentPath()));
    platform::adoptDisplayOptions(argc, argv);
    const std::filesystem::path desktop = platform::userDesktopFolder(files::homeFolder());
    // Qt aborts when it cannot open its display, so look before making the application.
    if (const std::string problem = platform::prepareDisplay(); !problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    const x11::DisplayClaim claim;
    if (claim.heldElsewhere()) {
        std::fprintf(stderr, "kvastro: Kvastro already runs on this display (%s).\n",
                     std::getenv("DISPLAY"));
        return 0;
    }

    QApplication app(argc, argv);
    refuseUnknownOptions(app);
    paint::limitPaintingThreads();
    app.setQuitOnLastWindowClosed(false);
    platform::quitOnTerminationSignals(app);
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
    AppDelegate delegate(&store);
    QTimer::singleShot(0, &delegate, [&] {
        delegate.applicationDidFinishLaunching([&] { return picture.take(); });
    });
    app.exec();
    storeAtExit = nullptr;
    return 0;
}
