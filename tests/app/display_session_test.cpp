#include "platform/display_session.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct PlanCase
{
    const char *chosen;
    const char *display;
    const char *wayland;
    QByteArray platform;
    bool needsX;
    bool problem;
    bool warning = false;
    platform::RugHost asked = platform::RugHost::chosenByDesktop;
    bool layerShell = false;
    bool layerSurfaces = false;
};

using platform::RugHost;

TEST(DisplaySession, GoesThroughX11AndKeepsTheUsersChoice)
{
    const PlanCase cases[] = {
        {"", ":0", "", "xcb", true, false},
        // Wayland lets no client place a window at the desktop layer: XWayland instead.
        {"", ":0", "wayland-0", "xcb", true, false},
        {"", "", "wayland-0", "", false, true},
        {"", "", "", "", false, true},
        {"xcb", ":1", "", "", true, false},
        {"offscreen", "", "", "", false, false},
        // The user's choice is kept, but the rug can then not stay below other windows.
        {"wayland", ":0", "wayland-0", "", false, false, true},
        {"wayland-egl", "", "wayland-0", "", false, false, true},
        // A compositor with the layer shell takes the rugs, and Qt runs on Wayland beside them,
        // with or without XWayland.
        {"", ":0", "wayland-0", "wayland", false, false, false, RugHost::chosenByDesktop, true,
         true},
        {"", "", "wayland-0", "wayland", false, false, false, RugHost::chosenByDesktop, true, true},
        {"wayland", "", "wayland-0", "", false, false, false, RugHost::chosenByDesktop, true, true},
        // Qt on X11 by the user's choice: the X11 rug.
        {"xcb", ":0", "wayland-0", "", true, false, false, RugHost::chosenByDesktop, true, false},
        // --x11 goes through XWayland although the layer shell is there.
        {"", ":0", "wayland-0", "xcb", true, false, false, RugHost::x11, true, false},
        {"", "", "wayland-0", "", false, true, false, RugHost::x11, true, false},
        {"wayland", ":0", "wayland-0", "", false, true, false, RugHost::x11, true, false},
        // --wayland needs a compositor with the layer shell.
        {"", ":0", "wayland-0", "wayland", false, false, false, RugHost::wayland, true, true},
        {"", ":0", "wayland-0", "", false, true, false, RugHost::wayland, false, false},
        {"", ":0", "", "", false, true, false, RugHost::wayland, false, false},
    };
    for (const PlanCase &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "QT_QPA_PLATFORM=" << c.chosen << " DISPLAY=" << c.display
                     << " WAYLAND_DISPLAY=" << c.wayland << " asked " << int(c.asked)
                     << " layer shell " << c.layerShell);
        const platform::DisplayPlan plan
            = platform::planDisplay(c.chosen, c.display, c.wayland, c.asked, c.layerShell);
        EXPECT_EQ(plan.layerSurfaces, c.layerSurfaces);
        EXPECT_EQ(plan.platform, c.platform);
        EXPECT_EQ(plan.needsX, c.needsX);
        EXPECT_EQ(!plan.problem.empty(), c.problem);
        EXPECT_EQ(!plan.warning.empty(), c.warning);
    }
}

struct ProgramRun
{
    int exitCode;
    QString stderrText;
    QString stdoutText;
};

ProgramRun runKvastro(const std::map<QString, QString> &setting, const QStringList &arguments = {})
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    for (const auto &[name, value] : setting)
        environment.insert(name, value);
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KVASTRO_EXECUTABLE), arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return {-1, QStringLiteral("did not end"), {}};
    }
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    return {code, QString::fromUtf8(process.readAllStandardError()),
            QString::fromUtf8(process.readAllStandardOutput())};
}

TEST(DisplaySession, WithoutADisplayTheProgramSaysSoInOneLineAndStops)
{
    const std::map<QString, QString> settings[] = {
        {},
        {{"WAYLAND_DISPLAY", "wayland-kvastro-test"}},
        // A display nobody serves: Qt would abort.
        {{"DISPLAY", ":64999"}},
    };
    for (const auto &setting : settings) {
        const ProgramRun run = runKvastro(setting);
        const ProgramRun forced = runKvastro(setting, {QStringLiteral("--wayland")});
        EXPECT_EQ(forced.exitCode, 1);
        EXPECT_EQ(forced.stderrText.count(QLatin1Char('\n')), 1) << forced.stderrText.toStdString();
        SCOPED_TRACE(run.stderrText.toStdString());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.stderrText.startsWith(QStringLiteral("kvastro: ")));
        EXPECT_EQ(run.stderrText.count(QLatin1Char('\n')), 1);
    }
    // Qt's -display names the display as DISPLAY does, also for the checks before Qt starts.
    const ProgramRun run = runKvastro({}, {QStringLiteral("--display"), QStringLiteral(":64999")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.stderrText, QStringLiteral("kvastro: cannot open the X display \":64999\".\n"));
}

TEST(DisplaySession, HelpAndVersionAnswerWithoutADisplay)
{
    const std::map<QString, QString> offscreen {{"QT_QPA_PLATFORM", "offscreen"}};
    const struct
    {
        QStringList arguments;
        int exitCode;
        QString stdoutStart;
        std::map<QString, QString> setting = {};
    } cases[] = {
        {{QStringLiteral("--help")}, 0, QStringLiteral("Usage: ")},
        {{QStringLiteral("-h")}, 0, QStringLiteral("Usage: ")},
        {{QStringLiteral("--version")}, 0, QStringLiteral("kvastro 0.")},
        // Qt's own options beside ours: "-reverse" is a word, not the letters of -r -e -v.
        {{"-platform", "xcb", "-display", ":64999", "--help"}, 0, QStringLiteral("Usage: ")},
        {{"-reverse", "-style", "fusion", "-v"}, 0, QStringLiteral("kvastro 0.")},
        {{QStringLiteral("--x11"), QStringLiteral("--help")}, 0, QStringLiteral("Usage: ")},
        // The two ways to the desktop cannot both be forced.
        {{QStringLiteral("--x11"), QStringLiteral("--wayland")}, 1, QString()},
        // An option that neither Kvastro nor Qt knows is refused once Qt has taken its own.
        {{QStringLiteral("--no-such-option")}, 1, QString(), offscreen},
        {{"-platform", "offscreen", "-no-such-option"}, 1, QString()},
    };
    for (const auto &c : cases) {
        const ProgramRun run = runKvastro(c.setting, c.arguments);
        SCOPED_TRACE(c.arguments.join(' ').toStdString() + ": " + run.stderrText.toStdString());
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_TRUE(run.stdoutText.startsWith(c.stdoutStart)) << run.stdoutText.toStdString();
        EXPECT_EQ(run.stderrText.isEmpty(), c.exitCode == 0);
        EXPECT_EQ(run.stderrText.contains(QStringLiteral("no-such-option"))
                      || run.stderrText.contains(QStringLiteral("exclude each other")),
                  c.exitCode == 1);
        if (c.arguments.contains(QStringLiteral("--help"))) {
            EXPECT_TRUE(run.stdoutText.contains(QStringLiteral("--x11")));
            EXPECT_TRUE(run.stdoutText.contains(QStringLiteral("--wayland")));
        }
    }
}

} // namespace
