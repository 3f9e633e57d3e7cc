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
#include "x11/display_claim.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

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
    AppDelegate delegate(&store);
    QTimer::singleShot(0, &delegate, [&] {
        delegate.applicationDidFinishLaunching([&] { return picture.take(); });
    });
    app.exec();
    return 0;
}
