#include "command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>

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
}

} // namespace

void answerHelpAndVersion(int argc, char *argv[])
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
}

void refuseUnknownOptions(const QCoreApplication &application)
{
    QCommandLineParser parser;
    describe(parser);
    parser.process(application);
}
