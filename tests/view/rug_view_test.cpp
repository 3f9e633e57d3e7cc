#include "view/pointer_lifts.h"
#include "view/rug_commands.h"
#include "view/rug_view.h"

#include "platform/media_clock.h"
#include "store/rug_store.h"
#include "view/batch_progress_text.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "file_test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

// Records what the desktop would have opened, instead of starting a file manager: an xdg-open
// first on PATH that only writes down its argument.
class OpenRecorder
{
public:
    OpenRecorder()
        : previousPath(qgetenv("PATH"))
    {
        const QString opener = bin.filePath(QStringLiteral("xdg-open"));
        QFile script(opener);
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.log\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + previousPath);
    }
    ~OpenRecorder() { qputenv("PATH", previousPath); }

    QList<QUrl> opened() const
    {
        QFile log(bin.filePath(QStringLiteral("xdg-open.log")));
        QList<QUrl> urls;
        if (log.open(QIODevice::ReadOnly))
            for (const QByteArray &line : log.readAll().split('\n'))
                if (!line.isEmpty())
                    urls.append(QUrl::fromEncoded(line));
        return urls;
    }

private:
    QTemporaryDir bin;
    QByteArray previousPath;
};

// Qt delivers a drop only inside a real drag session, so the test hands it to the view directly.
class DroppableRugView : public RugView
{
public:
    using RugView::RugView;
    using RugView::dropEvent;
};

void touch(const fs::path &path, const char *content = "x")
{
    std::ofstream(path) << content;
}

// A rug view of 472 x 272 with aspect 2 (the rug is (36, 36, 400, 200)), a temporary home with a
// Desktop, and a clock the test moves by hand.
class RugViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        view.clock = [this] {
            return now;
        };
        view.resize(472, 272);
        view.imageAspect = 2;
    }

    // A pointer event at a point in rug coordinates (y up).
    void send(QEvent::Type type, QPointF p, Qt::MouseButton button = Qt::NoButton)
    {
        const QPointF widgetPos(p.x(), view.height() - p.y());
        QMouseEvent event(type, widgetPos, view.mapToGlobal(widgetPos), button,
                          button == Qt::NoButton ? Qt::NoButton : Qt::MouseButtons(button),
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    }

    bool drop(const QList<QUrl> &urls, QPointF p = {236, 136},
              Qt::DropActions allowed = Qt::MoveAction)
    {
        QMimeData mime;
        mime.setUrls(urls);
        const QPointF widgetPos(p.x(), view.height() - p.y());
        QDropEvent event(widgetPos, allowed, &mime, Qt::LeftButton, Qt::NoModifier);
        view.dropEvent(&event);
        return event.isAccepted();
    }

    const fs::path &desktopURL() const { return store.folders().desktop; }
    const fs::path &rugFolder() const { return store.folders().rug; }

    // Runs the event loop until the flop that ends a batch has started.
    bool flopped()
    {
        return QTest::qWaitFor([this] { return view.settle.velocity != 0; }, 30000);
    }

    QTemporaryDir home;
    const fs::path desktop = [this] {
        fs::create_directories(fs::path(home.path().toStdString()) / "Desktop");
        return fs::path(home.path().toStdString()) / "Desktop";
    }();
    RugStore store {desktop};
    OpenRecorder recorder;
    double now = 100;
    DroppableRugView view {nullptr, &store};
};

TEST_F(RugViewTest, ANewViewIsIdleAndFlat)
{
    RugView fresh;
    EXPECT_FALSE(fresh.animTimer.isActive());
    EXPECT_EQ(fresh.time, 0.0);
    EXPECT_EQ(fresh.baseTargets, (Lifts {}));
    EXPECT_FALSE(fresh.hoverCorner);
    EXPECT_FALSE(fresh.dragging);
    for (const Spring &corner : fresh.corners)
        EXPECT_EQ(corner.value, 0.0);
    EXPECT_EQ(
        fresh.toolTip(),
        QStringLiteral("Dra rot hit for å feie det under teppet. Høyreklikk for å løfte teppet."));
    EXPECT_TRUE(fresh.hasMouseTracking());
    EXPECT_TRUE(fresh.acceptDrops());
}

TEST_F(RugViewTest, ATickAfterAStallAdvancesOneThirtiethOfASecond)
{
    view.baseTargets = {1, 0, 0, 0};
    view.startAnimating();
    now += 0.5;
    view.tick();
    EXPECT_DOUBLE_EQ(view.time, 1.0 / 30.0);
    EXPECT_EQ(view.lastTick, now);

    Spring reference(95, 9.5);
    reference.target = view.corners[0].target;
    reference.step(1.0 / 30.0);
    EXPECT_DOUBLE_EQ(view.corners[0].value, reference.value);
}

TEST_F(RugViewTest, OnlyLiftsAboveTwoTenthsBreathe)
{
    view.baseTargets = {0.85, 0.2, 0.85, 0.1};
    view.startAnimating();
    double lowest = 1, highest = 0;
    for (int frame = 0; frame < 600; ++frame) {
        now += 1.0 / 60.0;
        view.tick();
        lowest = std::min(lowest, view.corners[0].target);
        highest = std::max(highest, view.corners[2].target);
        EXPECT_EQ(view.corners[1].target, 0.2);
        EXPECT_EQ(view.corners[3].target, 0.1);
    }
    EXPECT_GE(lowest, 0.85 * 0.945);
    EXPECT_LE(highest, 0.85 * 1.055);
    EXPECT_LT(lowest, 0.85 * 0.97); // it does breathe
}

TEST_F(RugViewTest, StartingTwiceKeepsOneTimerAndItsStartTime)
{
    view.startAnimating();
    const int id = view.animTimer.timerId();
    const double started = view.lastTick;
    now += 0.25;
    view.startAnimating();
    EXPECT_EQ(view.animTimer.timerId(), id);
    EXPECT_EQ(view.lastTick, started);
}

TEST_F(RugViewTest, TheTimerStopsAtRestButNotWhileADragIsOver)
{
    view.dragging = true;
    view.startAnimating();
    for (int frame = 0; frame < 10; ++frame) {
        now += 1.0 / 60.0;
        view.tick();
    }
    EXPECT_TRUE(view.animTimer.isActive());
    view.dragging = false;
    now += 1.0 / 60.0;
    view.tick();
    EXPECT_FALSE(view.animTimer.isActive());
}

TEST_F(RugViewTest, TheRealTimerRunsTheSpringsToRest)
{
    view.clock = platform::mediaTime;
    view.baseTargets = {0.14, 0, 0, 0};
    view.startAnimating();
    for (int i = 0; i < 300 && view.animTimer.isActive(); ++i)
        QTest::qWait(20);
    EXPECT_FALSE(view.animTimer.isActive());
    EXPECT_EQ(view.corners[0].value, 0.14);
}

TEST_F(RugViewTest, HoverFollowsThePointerAndLeavingFlattens)
{
    send(QEvent::MouseMove, {46, 36});
    EXPECT_EQ(view.hoverCorner, 0);
    EXPECT_NEAR(view.baseTargets[0], 0.14 * 34 / 44, 1e-9);
    EXPECT_TRUE(view.animTimer.isActive());

    send(QEvent::MouseMove, {436, 200}); // straight into corner 2's radius
    EXPECT_EQ(view.hoverCorner, 2);
    EXPECT_EQ(view.baseTargets[0], 0.0);

    send(QEvent::MouseMove, {236, 136}); // outside every radius
    EXPECT_FALSE(view.hoverCorner);
    EXPECT_EQ(view.baseTargets, (Lifts {}));

    // Outside every radius with nothing hovered, others' targets stay.
    view.baseTargets = {0.85, 0.85, 0.85, 0.85};
    send(QEvent::MouseMove, {236, 136});
    EXPECT_EQ(view.baseTargets[0], 0.85);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&view, &leave);
    EXPECT_EQ(view.baseTargets, (Lifts {}));
}

TEST_F(RugViewTest, AnEnterWithoutAMoveCountsAsAMove)
{
    const QPointF widgetPos(46, 272 - 36);
    QEnterEvent enter(widgetPos, widgetPos, view.mapToGlobal(widgetPos));
    QCoreApplication::sendEvent(&view, &enter);
    EXPECT_EQ(view.hoverCorner, 0);
}

TEST_F(RugViewTest, HoverAndLeaveStandStillDuringADrag)
{
    view.dragging = true;
    view.baseTargets = {1, 0.04, 0, 0.04};
    send(QEvent::MouseMove, {436, 200});
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&view, &leave);
    EXPECT_EQ(view.baseTargets, (Lifts {1, 0.04, 0, 0.04}));
    EXPECT_FALSE(view.hoverCorner);
    EXPECT_FALSE(view.animTimer.isActive());
}

TEST_F(RugViewTest, DropFlopKicksTheCornersAndRestartsTheSettle)
{
    view.settle.value = 0.3;
    view.dropFlop(1);
    view.dropFlop(1);
    for (const Spring &corner : view.corners)
        EXPECT_EQ(corner.velocity, -6.0);
    EXPECT_EQ(view.settle.value, 0.0);
    EXPECT_EQ(view.settle.velocity, 2.2);
    EXPECT_EQ(view.baseTargets, (Lifts {}));

    RugView other;
    other.dropFlop(0.4);
    EXPECT_DOUBLE_EQ(other.corners[0].velocity, -1.2);
    EXPECT_DOUBLE_EQ(other.settle.velocity, 0.88);
}

TEST_F(RugViewTest, ADragOverTheRugLiftsTheNearestCornerUntilItLeaves)
{
    touch(desktopURL() / "a.txt");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(desktopURL() / "a.txt"))});
    const QPointF nearCorner3(36, 272 - 236);
    QDragEnterEvent enter(nearCorner3.toPoint(), Qt::CopyAction | Qt::MoveAction, &mime,
                          Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::MoveAction);
    EXPECT_TRUE(view.dragging);
    EXPECT_EQ(view.baseTargets, (Lifts {0.04, 0, 0.04, 1}));

    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(&view, &leave);
    EXPECT_FALSE(view.dragging);
    EXPECT_EQ(view.baseTargets, (Lifts {}));

    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.org/a.txt"))});
    QDragEnterEvent webEnter(nearCorner3.toPoint(), Qt::MoveAction, &web, Qt::LeftButton,
                             Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &webEnter);
    EXPECT_FALSE(webEnter.isAccepted());
    EXPECT_FALSE(view.dragging);
}

QUrl urlOf(const fs::path &path)
{
    return QUrl::fromLocalFile(QFile::decodeName(path.c_str()));
}

TEST_F(RugViewTest, DropsMoveFilesUnderTheRugWithAFlop)
{
    const fs::path elsewhere = fs::path(home.path().toStdString()) / "docs";
    fs::create_directories(elsewhere / "folder");
    touch(desktopURL() / "report.pdf");
    touch(elsewhere / "report.pdf", "other");
    touch(elsewhere / "folder" / "inside.txt");

    EXPECT_TRUE(drop({urlOf(desktopURL() / "report.pdf"), urlOf(elsewhere / "report.pdf"),
                      urlOf(elsewhere / "folder")}));
    ASSERT_TRUE(flopped());
    EXPECT_TRUE(fs::exists(rugFolder() / "report.pdf"));
    EXPECT_TRUE(fs::exists(rugFolder() / "report 2.pdf"));
    EXPECT_TRUE(fs::exists(rugFolder() / "folder" / "inside.txt"));
    EXPECT_FALSE(view.dragging);
    EXPECT_EQ(view.corners[0].velocity, -3.0);
    EXPECT_EQ(view.settle.velocity, 2.2);
}

TEST_F(RugViewTest, OnlyADragThatAllowsAMoveIsTakenAndAlwaysAsAMove)
{
    const struct
    {
        Qt::DropActions allowed;
        bool taken;
    } cases[] = {
        {Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, true},
        {Qt::CopyAction | Qt::MoveAction, true},
        {Qt::MoveAction, true},
        {Qt::CopyAction, false},
        {Qt::LinkAction, false},
        {Qt::CopyAction | Qt::LinkAction, false},
    };
    const fs::path file = desktopURL() / "a.txt";
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "allowed actions " << int(c.allowed));
        touch(file);
        QMimeData mime;
        mime.setUrls({urlOf(file)});
        QDragEnterEvent enter(QPoint(236, 136), c.allowed, &mime, Qt::LeftButton, Qt::NoModifier);
        enter.setDropAction(Qt::CopyAction); // as the source proposes
        QCoreApplication::sendEvent(&view, &enter);
        EXPECT_EQ(enter.isAccepted(), c.taken);
        EXPECT_EQ(view.dragging, c.taken);
        if (c.taken) {
            EXPECT_EQ(enter.dropAction(), Qt::MoveAction);
        }

        view.settle.velocity = 0;
        EXPECT_EQ(drop({urlOf(file)}, {236, 136}, c.allowed), c.taken);
        if (c.taken) {
            ASSERT_TRUE(flopped());
        }
        EXPECT_EQ(fs::exists(rugFolder() / "a.txt"), c.taken);
        EXPECT_NE(fs::exists(file), c.taken);
        fs::remove_all(rugFolder());
    }

    // A modifier pressed during the drag can take the move away, and releasing it gives it back.
    touch(file);
    QMimeData mime;
    mime.setUrls({urlOf(file)});
    const Qt::DropActions copyOrMove = Qt::CopyAction | Qt::MoveAction;
    for (const Qt::DropActions allowed : {copyOrMove, Qt::DropActions(Qt::CopyAction), copyOrMove}) {
        QDragMoveEvent move(QPoint(236, 136), allowed, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
        EXPECT_EQ(move.isAccepted(), allowed.testFlag(Qt::MoveAction));
        EXPECT_EQ(view.dragging, allowed.testFlag(Qt::MoveAction));
    }
}

// The drop is taken before its batch runs; the flop tells afterwards that nothing moved.
TEST_F(RugViewTest, ADropThatMovesNothingGetsASmallFlop)
{
    fs::create_directories(rugFolder());
    EXPECT_TRUE(drop({urlOf(rugFolder())}));
    ASSERT_TRUE(flopped());
    EXPECT_TRUE(fs::is_directory(rugFolder()));
    EXPECT_DOUBLE_EQ(view.settle.velocity, 0.88);
}

TEST_F(RugViewTest, ADropWithoutFilesIsRefusedFlatWithoutAFlop)
{
    view.dragging = true;
    view.baseTargets = {1, 0.04, 0, 0.04};
    EXPECT_FALSE(drop({QUrl(QStringLiteral("https://example.org/"))}));
    EXPECT_FALSE(view.dragging);
    EXPECT_EQ(view.baseTargets, (Lifts {}));
    EXPECT_EQ(view.settle.velocity, 0.0);
    EXPECT_FALSE(fs::exists(rugFolder()));
}

TEST_F(RugViewTest, TheContextMenuCountsWhatIsUnderTheRug)
{
    const auto titles = [this] {
        const std::unique_ptr<QMenu> menu = view.makeContextMenu();
        QStringList list;
        for (QAction *action : menu->actions())
            list << (action->isSeparator() ? QStringLiteral("--") : action->text());
        return list;
    };
    EXPECT_EQ(titles().first(), QStringLiteral("Ingenting under teppet"));
    fs::create_directories(rugFolder());
    touch(rugFolder() / ".hidden");
    EXPECT_EQ(titles().first(), QStringLiteral("1 ting under teppet"));
    for (int i = 0; i < 11; ++i)
        touch(rugFolder() / ("f" + std::to_string(i)));
    EXPECT_EQ(titles(),
              (QStringList {QStringLiteral("12 ting under teppet"), QStringLiteral("--"),
                            QStringLiteral("Kikk under teppet"),
                            QStringLiteral("Løft teppet – legg alt tilbake"),
                            QStringLiteral("Fei alt på skrivebordet under"), QStringLiteral("--"),
                            QStringLiteral("Avslutt")}));

    const std::unique_ptr<QMenu> menu = view.makeContextMenu();
    const QList<QAction *> actions = menu->actions();
    EXPECT_FALSE(actions[0]->isEnabled());
    for (int i = 0; i < actions.size(); ++i) {
        const bool quit = i == actions.size() - 1;
        EXPECT_EQ(actions[i]->shortcut(),
                  quit ? QKeySequence(Qt::CTRL | Qt::Key_Q) : QKeySequence())
            << i;
    }
}

TEST_F(RugViewTest, ADoubleClickPeeksAndCreatesTheFolder)
{
    send(QEvent::MouseButtonPress, {236, 136}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {236, 136}, Qt::LeftButton);
    EXPECT_TRUE(recorder.opened().isEmpty());
    send(QEvent::MouseButtonDblClick, {236, 136}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {236, 136}, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return !recorder.opened().isEmpty(); }, 5000));
    ASSERT_EQ(recorder.opened().size(), 1);
    EXPECT_EQ(fs::path(QFile::encodeName(recorder.opened()[0].toLocalFile()).toStdString())
                  .lexically_normal(),
              rugFolder().lexically_normal());
    EXPECT_TRUE(fs::is_directory(rugFolder()));
    EXPECT_FALSE(view.animTimer.isActive());
    send(QEvent::MouseButtonPress, {236, 136}, Qt::LeftButton); // a third click drags again
    EXPECT_EQ(recorder.opened().size(), 1);
}

TEST_F(RugViewTest, RestoreLiftsThenMovesEverythingBackAfterHalfASecond)
{
    fs::create_directories(rugFolder());
    touch(rugFolder() / "a.txt");
    touch(desktopURL() / "a.txt", "already here");
    view.clock = platform::mediaTime;
    view.restoreAll();
    EXPECT_EQ(view.baseTargets, (Lifts {0.85, 0.85, 0.85, 0.85}));
    EXPECT_TRUE(view.animTimer.isActive());
    QTest::qWait(200);
    EXPECT_TRUE(fs::exists(rugFolder() / "a.txt"));
    EXPECT_EQ(view.settle.velocity, 0.0);
    ASSERT_TRUE(flopped());
    EXPECT_FALSE(fs::exists(rugFolder() / "a.txt"));
    EXPECT_TRUE(fs::exists(desktopURL() / "a 2.txt"));
    EXPECT_EQ(view.baseTargets, (Lifts {}));
    EXPECT_TRUE(view.settle.value != 0 || view.settle.velocity != 0); // the flop is under way
}

TEST_F(RugViewTest, SweepTakesTheVisibleDesktopAsItWasWhenGiven)
{
    touch(desktopURL() / "seen.txt");
    touch(desktopURL() / ".hidden");
    view.clock = platform::mediaTime;
    view.sweepWholeDesktop();
    touch(desktopURL() / "late.txt");
    ASSERT_TRUE(flopped());
    EXPECT_TRUE(fs::exists(rugFolder() / "seen.txt"));
    EXPECT_TRUE(fs::exists(desktopURL() / ".hidden"));
    EXPECT_TRUE(fs::exists(desktopURL() / "late.txt"));
    EXPECT_TRUE(view.settle.value != 0 || view.settle.velocity != 0); // the flop is under way
}

// On a rug whose Desktop folder is the home folder, the Desktop sweep moves nothing and the tool
// tip says why, also once the refused batch has ended.
TEST_F(RugViewTest, ADesktopThatIsHomeIsNotSweptAndTheToolTipSaysWhy)
{
    EXPECT_EQ(view.toolTip(), RugView::restingToolTip);
    const QByteArray previousHome = qgetenv("HOME");
    const fs::path homeFolder = fs::path(home.path().toStdString());
    qputenv("HOME", QFile::encodeName(home.path()));
    RugStore homeStore(homeFolder);
    DroppableRugView rug(nullptr, &homeStore);
    qputenv("HOME", previousHome);
    rug.clock = platform::mediaTime;
    touch(homeFolder / "notes.txt");

    const QString why = QStringLiteral("«Fei alt på skrivebordet under» flytter ingenting her: "
                                       "skrivebordsmappen er hjemmemappen din.");
    EXPECT_EQ(rug.toolTip(), RugView::restingToolTip + u'\n' + why);
    rug.sweepWholeDesktop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rug.settle.velocity != 0; }, 30000));
    EXPECT_TRUE(fs::exists(homeFolder / "notes.txt"));
    EXPECT_TRUE(fs::is_directory(homeFolder / "Desktop"));
    EXPECT_FALSE(fs::exists(homeFolder / ".kvastro"));
    EXPECT_EQ(rug.toolTip(), RugView::restingToolTip + u'\n' + why);
}

TEST_F(RugViewTest, CommandsStillRunWhenTheViewIsGone)
{
    touch(desktopURL() / "a.txt");
    auto doomed = std::make_unique<RugView>(nullptr, &store);
    doomed->sweepWholeDesktop();
    doomed->restoreAll(); // runs after the sweep: a.txt comes back
    doomed.reset();
    EXPECT_TRUE(QTest::qWaitFor(
        [this] {
            return fs::is_directory(rugFolder()) && fs::is_empty(rugFolder())
                && fs::exists(desktopURL() / "a.txt");
        },
        3000));
}

// A drop that copies to another file system runs beside the event loop: the rug's timer keeps
// ticking, and the drag's corner stays up until the batch is done.
TEST_F(RugViewTest, ALongMoveToAnotherDiskKeepsTheEventLoopRunning)
{
    filetest::ScratchMount mount(rugFolder(), "size=512m");
    if (!mount.mounted())
        GTEST_SKIP() << mount.why();
    const fs::path folder = fs::path(home.path().toStdString()) / "photos";
    fs::create_directories(folder);
    for (int i = 0; i < 400; ++i)
        filetest::writeFile(folder / ("p" + std::to_string(i)), std::string(512 << 10, 'p'));
    const filetest::Manifest before = filetest::manifestOf(folder);
    view.clock = platform::mediaTime;
    view.dragging = true;
    view.reactToPointer({436, 236}, 1);
    const Lifts dragged = view.baseTargets;

    int ticks = 0;
    QTimer counter;
    QObject::connect(&counter, &QTimer::timeout, [&] { ++ticks; });
    counter.start(1);
    ASSERT_TRUE(drop({urlOf(folder)}, {436, 236}));
    // The drop returned before the move was done.
    EXPECT_TRUE(fs::exists(folder));
    int ticksWhileMoving = 0;
    const double timeBefore = view.time;
    double timeWhileMoving = timeBefore;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (view.settle.velocity == 0) {
                ticksWhileMoving = ticks;
                timeWhileMoving = view.time;
                EXPECT_EQ(view.baseTargets, dragged);
            }
            return view.settle.velocity != 0;
        },
        120000));
    EXPECT_GT(ticksWhileMoving, 0);
    EXPECT_GT(timeWhileMoving, timeBefore); // the rug animated meanwhile
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(filetest::manifestOf(rugFolder() / "photos"), before);
}

// What the rug and its tool tip show while a batch it asked for runs, reported by the store as a
// long batch is; a stopped store runs nothing, so the test gives the reports itself.
TEST_F(RugViewTest, ALongBatchShowsItsProgressUntilItEnds)
{
    RugStore stopped(desktopURL());
    stopped.stop();
    const RugStore::BatchId earlier = stopped.sweepUnder({});
    DroppableRugView rug(nullptr, &stopped);
    rug.clock = [this] {
        return now;
    };
    rug.resize(472, 272);
    rug.imageAspect = 2;
    touch(desktopURL() / "a.txt");
    rug.dragging = true;
    rug.reactToPointer({46, 46}, 1);
    const Lifts dragged = rug.baseTargets;
    QMimeData mime;
    mime.setUrls({urlOf(desktopURL() / "a.txt")});
    QDropEvent event(QPointF(46, 226), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    rug.dropEvent(&event);
    const RugStore::BatchId batch = earlier + 1;

    Rug::BatchProgress progress;
    progress.itemsDone = 3;
    progress.itemsTotal = 120;
    emit stopped.progressed(batch + 1, progress); // not this view's
    EXPECT_FALSE(rug.batchProgress());
    emit stopped.progressed(batch, progress);
    ASSERT_TRUE(rug.batchProgress());
    EXPECT_EQ(rug.batchProgress()->itemsDone, 3);
    EXPECT_EQ(rug.toolTip(), QStringLiteral("Feier under teppet: 3 av 120"));
    // The pointer leaving does not let the corner down.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&rug, &leave);
    EXPECT_EQ(rug.baseTargets, dragged);

    emit stopped.finished(batch, 1);
    EXPECT_FALSE(rug.batchProgress());
    EXPECT_EQ(rug.toolTip(), RugView::restingToolTip);
    EXPECT_EQ(rug.baseTargets, (Lifts {}));
    EXPECT_EQ(rug.settle.velocity, 2.2);
}

TEST(BatchProgressText, SaysWhatHappensAndHowFar)
{
    const std::tuple<Rug::BatchKind, std::int64_t, std::int64_t, std::uint64_t, std::uint64_t,
                     QString>
        cases[] = {
            {Rug::BatchKind::sweep, 3, 120, 0, 0, QStringLiteral("Feier under teppet: 3 av 120")},
            {Rug::BatchKind::lift, 0, 1, 0, 0, QStringLiteral("Løfter teppet: 0 av 1")},
            {Rug::BatchKind::sweep, 0, 1, 1200000000, 4500000000,
             QStringLiteral("Feier under teppet: 0 av 1 – 1,2 GB av 4,5 GB")},
            {Rug::BatchKind::sweep, 2, 5, 0, 50000000,
             QStringLiteral("Feier under teppet: 2 av 5 – 0 B av 50 MB")},
        };
    for (const auto &[kind, done, total, bytesDone, bytesTotal, text] : cases) {
        Rug::BatchProgress progress {kind, done, total, bytesDone, bytesTotal};
        EXPECT_EQ(batchProgressText(progress), text);
    }
}

// Sizes in decimal units as Norwegians write them: a comma and at most one decimal.
TEST(BatchProgressText, SizesAreDecimalWithANorwegianComma)
{
    const std::pair<std::uint64_t, QString> cases[] = {
        {0, QStringLiteral("0 B")},
        {999, QStringLiteral("999 B")},
        {1000, QStringLiteral("1 kB")},
        {1250, QStringLiteral("1,3 kB")},
        {999949, QStringLiteral("999,9 kB")},
        {999950, QStringLiteral("1 MB")},
        {50000000, QStringLiteral("50 MB")},
        {52428800, QStringLiteral("52,4 MB")}, // 50 MiB
        {1200000000, QStringLiteral("1,2 GB")},
        {1288490189, QStringLiteral("1,3 GB")},
        {2000000000000, QStringLiteral("2 TB")},
        {UINT64_MAX, QStringLiteral("18,4 EB")},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(decimalSizeText(bytes), text) << bytes;
}

} // namespace

#include "rug_view_test.moc"
