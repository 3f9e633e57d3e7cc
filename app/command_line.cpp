#include "command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

namespace {

void describe(QCommandLineParser &parser)
{
    QCoreApplication::setApplicationName(QStringLiteral("kvastro"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KVASTRO_VERSION));
    parser.setApplicationDescription(QStringLiteral(
        "Puts a rug on the desktop, on every screen. Files and folders dragged onto it are moved "
        "into the hidden folder .kvastro in the Desktop folder."));
    // Qt's options are words after a single dash ("-platform xcb"); read as letters, "-reverse"
    // would ask for the version.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(
        QStringLiteral("x11"),
        QStringLiteral("Put the rugs on the desktop as X11 windows (through XWayland on a Wayland "
                       "session), whatever the desktop offers.")));
    parser.addOption(QCommandLineOption(
        QStringLiteral("wayland"),
        QStringLiteral("Put the rugs on the desktop as Wayland layer surfaces; the compositor must "
                       "offer the layer shell (KDE Plasma, sway and other wlroots desktops).")));
}

} // namespace

platform::RugHost answerHelpAndVersion(int argc, char *argv[])
{
    // A core application only, gone again before the real one: it needs no display.
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    describe(parser);
    parser.parse(QCoreApplication::arguments());
    // The options asked for that are ours, answered as the parser answers them.
    QStringList ours {QCoreApplication::arguments().constFirst()};
    for (const QString &name : parser.optionNames())
        ours.append(QStringLiteral("--") + name);
    parser.process(ours);
    const bool x11 = parser.isSet(QStringLiteral("x11"));
    const bool wayland = parser.isSet(QStringLiteral("wayland"));
    if (x11 && wayland) {
        std::fprintf(stderr, "kvastro: --x11 and --wayland exclude each other.\n");
        std::exit(1);
    }
    return x11    ? platform::RugHost::x11
        : wayland ? platform::RugHost::wayland
                  : platform::RugHost::chosenByDesktop;
}

void refuseUnknownOptions(const QCoreApplication &application)
{
    QCommandLineParser parser;
    describe(parser);
    parser.process(application);
}
