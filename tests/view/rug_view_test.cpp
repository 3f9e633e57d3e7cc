#include "view/input_outline.h"
#include "view/pointer_lifts.h"
#include "view/rug_menu.h"
#include "view/rug_view.h"

#include "platform/media_clock.h"
#include "store/rug_store.h"
#include "view/batch_progress_text.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "file_test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

namespace {

void touch(const fs::path &path, const char *content = "x")
{
    std::ofstream(path) << content;
}

const QStringList fileDrag {QStringLiteral("text/uri-list"), QStringLiteral("text/plain")};

// A point in rug coordinates (y up) as a window of the given height counts it (y down).
QPointF inWindow(QPointF p, int height = 272)
{
    return {p.x(), height - p.y()};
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
        view.resize(QSize(472, 272));
        view.imageAspect = 2;
        QObject::connect(&view, &RugView::openFolder, &view,
                         [this](const fs::path &folder) { opened.push_back(folder); });
    }

    // The pointer over the rug at a point in rug coordinates (y up), no button held.
    void moveTo(QPointF p) { view.pointerMoved(inWindow(p), inWindow(p), Qt::NoButton); }

    bool drop(const std::vector<fs::path> &files, QPointF p = {236, 136},
              Qt::DropActions allowed = Qt::MoveAction)
    {
        return view.performDragOperation(inWindow(p), files, allowed) != Qt::IgnoreAction;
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
    std::vector<fs::path> opened;
    double now = 100;
    RugView view {&store};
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

// A host whose display paces the frames: the view asks for frames when it starts to move, ticks
// once for each frame the host says is due, and draws nothing else.
TEST_F(RugViewTest, FramesPacedByTheHostComeOnlyWhenDue)
{
    QSignalSpy wanted(&view, &RugView::framesWanted);
    QSignalSpy drawn(&view, &RugView::frameDrawn);
    QSignalSpy rested(&view, &RugView::cameToRest);
    view.setFramesPacedByHost(true);
    moveTo({46, 36});
    EXPECT_EQ(wanted.size(), 1);
    EXPECT_TRUE(view.isAnimating());
    EXPECT_FALSE(view.animTimer.isActive());
    moveTo({47, 36}); // already wanted
    EXPECT_EQ(wanted.size(), 1);
    QTest::qWait(100);
    EXPECT_EQ(drawn.size(), 0);
    EXPECT_EQ(view.time, 0.0);

    int frames = 0;
    for (; view.isAnimating() && frames < 600; ++frames) {
        now += 1.0 / 60.0;
        view.frameDue();
    }
    EXPECT_FALSE(view.isAnimating());
    EXPECT_EQ(rested.size(), 1);
    EXPECT_GT(drawn.size(), 10);
    EXPECT_LE(drawn.size(), frames);
    EXPECT_EQ(view.corners[0].value, view.baseTargets[0]);
    EXPECT_NEAR(view.time, frames / 60.0, 1e-9);

    // At rest a frame that is due draws nothing new.
    const qsizetype drawnAtRest = drawn.size();
    const double timeAtRest = view.time;
    now += 1.0 / 60.0;
    view.frameDue();
    EXPECT_EQ(drawn.size(), drawnAtRest);
    EXPECT_EQ(view.time, timeAtRest);

    // Paced by its own timer again, it ticks by itself.
    view.setFramesPacedByHost(false);
    view.pointerLeft();
    EXPECT_TRUE(view.animTimer.isActive());
    EXPECT_EQ(wanted.size(), 1);
}

// The part of the window that takes the pointer is the outline of the rug as it is drawn, told
// to the host whenever it changes.
TEST_F(RugViewTest, TheInputOutlineFollowsTheRugAndItsSize)
{
    QSignalSpy changed(&view, &RugView::inputOutlineChanged);
    view.resize(QSize(620, 384));
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].value<QRegion>(), view.inputOutline());
    EXPECT_EQ(view.inputOutline(), ::inputOutline(view.scene()));
    EXPECT_TRUE(QRect(0, 0, 620, 384).contains(view.inputOutline().boundingRect()));
    const QRegion flat = view.inputOutline();

    // A host that shows a frame as it is drawn finds the outline of that frame.
    int framesWithOtherOutline = 0;
    QObject::connect(&view, &RugView::frameDrawn, &view, [&] {
        if (view.inputOutline() != ::inputOutline(view.scene()))
            ++framesWithOtherOutline;
    });
    view.draggingEntered(inWindow({600, 360}, 384), fileDrag, Qt::MoveAction);
    for (int frame = 0; frame < 30; ++frame) {
        now += 1.0 / 60.0;
        view.tick();
    }
    EXPECT_GT(changed.size(), 1);
    EXPECT_EQ(framesWithOtherOutline, 0);
    EXPECT_EQ(view.inputOutline(), ::inputOutline(view.scene()));
    EXPECT_NE(view.inputOutline(), flat);
    view.resize(QSize(620, 384)); // the same size: nothing to tell
    EXPECT_EQ(changed.back()[0].value<QRegion>(), view.inputOutline());
}

TEST_F(RugViewTest, HoverFollowsThePointerAndLeavingFlattens)
{
    moveTo({46, 36});
    EXPECT_EQ(view.hoverCorner, 0);
    EXPECT_NEAR(view.baseTargets[0], 0.14 * 34 / 44, 1e-9);
    EXPECT_TRUE(view.animTimer.isActive());

    moveTo({436, 200}); // straight into corner 2's radius
    EXPECT_EQ(view.hoverCorner, 2);
    EXPECT_EQ(view.baseTargets[0], 0.0);

    moveTo({236, 136}); // outside every radius
    EXPECT_FALSE(view.hoverCorner);
    EXPECT_EQ(view.baseTargets, (Lifts {}));

    // Outside every radius with nothing hovered, others' targets stay.
    view.baseTargets = {0.85, 0.85, 0.85, 0.85};
    moveTo({236, 136});
    EXPECT_EQ(view.baseTargets[0], 0.85);

    view.pointerLeft();
    EXPECT_EQ(view.baseTargets, (Lifts {}));
}

TEST_F(RugViewTest, HoverAndLeaveStandStillDuringADrag)
{
    view.dragging = true;
    view.baseTargets = {1, 0.04, 0, 0.04};
    moveTo({436, 200});
    view.pointerLeft();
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
    EXPECT_EQ(view.draggingEntered(inWindow({36, 236}), fileDrag, Qt::CopyAction | Qt::MoveAction),
              Qt::MoveAction);
    EXPECT_TRUE(view.dragging);
    EXPECT_EQ(view.baseTargets, (Lifts {0.04, 0, 0.04, 1}));
    EXPECT_TRUE(view.isAnimating());

    EXPECT_EQ(view.draggingUpdated(inWindow({300, 36}), fileDrag, Qt::MoveAction), Qt::MoveAction);
    EXPECT_EQ(view.baseTargets, dragLifts(QSizeF(472, 272), 2, {300, 36}));

    view.draggingExited();
    EXPECT_FALSE(view.dragging);
    EXPECT_EQ(view.baseTargets, (Lifts {}));
}

// While dragging the rug decides from what the drag offers and allows, never from its data.
TEST_F(RugViewTest, ADragIsTakenWhenItOffersFilesAndAllowsAMove)
{
    const QStringList noFiles {QStringLiteral("text/plain"), QStringLiteral("text/html")};
    const struct
    {
        const char *what;
        QStringList formats;
        Qt::DropActions allowed;
        bool taken;
    } cases[] = {
        {"files, any action", fileDrag, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, true},
        {"files, copy or move", fileDrag, Qt::CopyAction | Qt::MoveAction, true},
        {"files, move only", {QStringLiteral("text/uri-list")}, Qt::MoveAction, true},
        {"files, copy only", fileDrag, Qt::CopyAction, false},
        {"files, link only", fileDrag, Qt::LinkAction, false},
        {"files, copy or link", fileDrag, Qt::CopyAction | Qt::LinkAction, false},
        {"text only", noFiles, Qt::CopyAction | Qt::MoveAction, false},
        {"nothing offered", {}, Qt::MoveAction, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RugView::takesDrag(c.formats, c.allowed), c.taken);
        EXPECT_EQ(view.draggingEntered(inWindow({236, 136}), c.formats, c.allowed),
                  c.taken ? Qt::MoveAction : Qt::IgnoreAction);
        EXPECT_EQ(view.dragging, c.taken);
        view.draggingExited();
    }

    // A modifier pressed during the drag can take the move away, and releasing it gives it back.
    const Qt::DropActions copyOrMove = Qt::CopyAction | Qt::MoveAction;
    for (const Qt::DropActions allowed : {copyOrMove, Qt::DropActions(Qt::CopyAction), copyOrMove}) {
        const bool move = allowed.testFlag(Qt::MoveAction);
        EXPECT_EQ(view.draggingUpdated(inWindow({236, 136}), fileDrag, allowed),
                  move ? Qt::MoveAction : Qt::IgnoreAction);
        EXPECT_EQ(view.dragging, move);
        EXPECT_EQ(view.baseTargets == Lifts {}, !move);
    }
}

TEST_F(RugViewTest, DropsMoveFilesUnderTheRugWithAFlop)
{
    const fs::path elsewhere = fs::path(home.path().toStdString()) / "docs";
    fs::create_directories(elsewhere / "folder");
    touch(desktopURL() / "report.pdf");
    touch(elsewhere / "report.pdf", "other");
    touch(elsewhere / "folder" / "inside.txt");

    EXPECT_TRUE(drop({desktopURL() / "report.pdf", elsewhere / "report.pdf", elsewhere / "folder"}));
    ASSERT_TRUE(flopped());
    EXPECT_TRUE(fs::exists(rugFolder() / "report.pdf"));
    EXPECT_TRUE(fs::exists(rugFolder() / "report 2.pdf"));
    EXPECT_TRUE(fs::exists(rugFolder() / "folder" / "inside.txt"));
    EXPECT_FALSE(view.dragging);
    EXPECT_EQ(view.corners[0].velocity, -3.0);
    EXPECT_EQ(view.settle.velocity, 2.2);
}

// The rug moves the items itself after the drop: the source is told "copied" where it may be.
TEST_F(RugViewTest, ADropIsTakenOnlyWhenItAllowsAMove)
{
    const struct
    {
        Qt::DropActions allowed;
        Qt::DropAction told;
    } cases[] = {
        {Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, Qt::CopyAction},
        {Qt::CopyAction | Qt::MoveAction, Qt::CopyAction},
        {Qt::MoveAction, Qt::MoveAction},
        {Qt::MoveAction | Qt::LinkAction, Qt::MoveAction},
        {Qt::CopyAction, Qt::IgnoreAction},
        {Qt::LinkAction, Qt::IgnoreAction},
        {Qt::CopyAction | Qt::LinkAction, Qt::IgnoreAction},
    };
    const fs::path file = desktopURL() / "a.txt";
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "allowed actions " << int(c.allowed));
        touch(file);
        view.settle.velocity = 0;
        const bool taken = c.told != Qt::IgnoreAction;
        EXPECT_EQ(view.performDragOperation(inWindow({236, 136}), {file}, c.allowed), c.told);
        if (taken) {
            ASSERT_TRUE(flopped());
        }
        EXPECT_EQ(fs::exists(rugFolder() / "a.txt"), taken);
        EXPECT_NE(fs::exists(file), taken);
        fs::remove_all(rugFolder());
    }
}

// The drop is taken before its batch runs; the flop tells afterwards that nothing moved.
TEST_F(RugViewTest, ADropThatMovesNothingGetsASmallFlop)
{
    fs::create_directories(rugFolder());
    EXPECT_TRUE(drop({rugFolder()}));
    ASSERT_TRUE(flopped());
    EXPECT_TRUE(fs::is_directory(rugFolder()));
    EXPECT_DOUBLE_EQ(view.settle.velocity, 0.88);
}

// A drag of web addresses only offers a file list too; its drop brings no file.
TEST_F(RugViewTest, ADropWithoutFilesIsRefusedFlatWithoutAFlop)
{
    view.dragging = true;
    view.baseTargets = {1, 0.04, 0, 0.04};
    EXPECT_FALSE(drop({}));
    EXPECT_FALSE(view.dragging);
    EXPECT_EQ(view.baseTargets, (Lifts {}));
    EXPECT_EQ(view.settle.velocity, 0.0);
    EXPECT_FALSE(fs::exists(rugFolder()));
}

TEST_F(RugViewTest, TheContextMenuCountsWhatIsUnderTheRug)
{
    const auto titles = [this] {
        QStringList list;
        for (const RugMenuEntry &entry : view.contextMenu())
            list << (entry.separator ? QStringLiteral("--") : entry.title);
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

    const RugMenu menu = view.contextMenu();
    const RugAction actions[] = {RugAction::none,       RugAction::none,
                                 RugAction::peekUnder,  RugAction::restoreAll,
                                 RugAction::sweepWholeDesktop, RugAction::none,
                                 RugAction::quit};
    ASSERT_EQ(menu.size(), std::size(actions));
    EXPECT_FALSE(menu[0].enabled);
    for (std::size_t i = 0; i < menu.size(); ++i) {
        const bool quit = i == menu.size() - 1;
        EXPECT_EQ(menu[i].action, actions[i]) << i;
        EXPECT_EQ(menu[i].shortcut, quit ? QKeySequence(Qt::CTRL | Qt::Key_Q) : QKeySequence())
            << i;
    }

    // What an entry does is the view's: the lift from the menu is the command's.
    view.perform(menu[3].action);
    EXPECT_EQ(view.baseTargets, (Lifts {0.85, 0.85, 0.85, 0.85}));
}

TEST_F(RugViewTest, ADoubleClickPeeksAndCreatesTheFolder)
{
    const QPointF at = inWindow({236, 136});
    view.pointerPressed(at, at, Qt::LeftButton);
    view.pointerReleased(Qt::LeftButton);
    EXPECT_TRUE(opened.empty());
    view.pointerDoubleClicked(at, Qt::LeftButton);
    view.pointerReleased(Qt::LeftButton);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], rugFolder());
    EXPECT_TRUE(fs::is_directory(rugFolder()));
    EXPECT_FALSE(view.isAnimating());
    view.pointerDoubleClicked(at, Qt::RightButton);
    EXPECT_EQ(opened.size(), 1u);
}

// A press drags the window: by as much as the pointer moves on the screen, until the release,
// however the window's own coordinates of the pointer move meanwhile.
TEST_F(RugViewTest, APressDragsTheWindowByThePointersMoves)
{
    QSignalSpy moves(&view, &RugView::moveWindowBy);
    const QPointF inside = inWindow({236, 136});
    view.pointerPressed(inside, {1000, 500}, Qt::LeftButton);
    view.pointerMoved(inside + QPointF(7, 3), {1007, 503}, Qt::LeftButton);
    view.pointerMoved(inside, {1010, 490}, Qt::LeftButton); // the window caught up
    view.pointerMoved(inside, {1010, 490}, Qt::LeftButton);
    ASSERT_EQ(moves.size(), 2);
    EXPECT_EQ(moves[0][0].toPointF(), QPointF(7, 3));
    EXPECT_EQ(moves[1][0].toPointF(), QPointF(3, -13));
    EXPECT_FALSE(view.hoverCorner);

    view.pointerReleased(Qt::LeftButton);
    view.pointerMoved(inWindow({46, 36}), {1100, 600}, Qt::NoButton);
    EXPECT_EQ(moves.size(), 2);
    EXPECT_EQ(view.hoverCorner, 0); // hover again

    // A right press moves nothing; a move without the button ends a press whose release was lost.
    view.pointerPressed(inside, {0, 0}, Qt::RightButton);
    view.pointerMoved(inside, {50, 50}, Qt::RightButton);
    view.pointerPressed(inside, {0, 0}, Qt::LeftButton);
    view.pointerMoved(inside, {50, 50}, Qt::NoButton);
    view.pointerMoved(inside, {60, 60}, Qt::LeftButton);
    EXPECT_EQ(moves.size(), 2);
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
    RugView rug(&homeStore);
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
    auto doomed = std::make_unique<RugView>(&store);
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
    ASSERT_TRUE(drop({folder}, {436, 236}));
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
    RugView rug(&stopped);
    rug.clock = [this] {
        return now;
    };
    rug.resize(QSize(472, 272));
    rug.imageAspect = 2;
    touch(desktopURL() / "a.txt");
    rug.dragging = true;
    rug.reactToPointer({46, 46}, 1);
    const Lifts dragged = rug.baseTargets;
    QSignalSpy tips(&rug, &RugView::toolTipChanged);
    rug.performDragOperation(inWindow({46, 46}), {desktopURL() / "a.txt"}, Qt::MoveAction);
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
    rug.pointerLeft();
    EXPECT_EQ(rug.baseTargets, dragged);

    emit stopped.finished(batch, 1);
    EXPECT_FALSE(rug.batchProgress());
    EXPECT_EQ(rug.toolTip(), RugView::restingToolTip);
    ASSERT_EQ(tips.size(), 2);
    EXPECT_EQ(tips[0][0].toString(), QStringLiteral("Feier under teppet: 3 av 120"));
    EXPECT_EQ(tips[1][0].toString(), RugView::restingToolTip);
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

