#include "command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>

void answerCommandLine(int argc, char *argv[])
{
    // A core application only, gone again before the real one: it needs no display.
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvastro"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KVASTRO_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Puts a rug on the desktop, on every screen. Files and folders dragged onto it are moved "
        "into the hidden folder .kvastro in the Desktop folder."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.process(application);
}
