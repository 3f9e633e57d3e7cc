/*
 * Drives an AppDelegate on simulated screens, with a real RugStore on a Desktop folder in a
 * temporary home. Each test launches the delegate, then changes the screens, triggers tray
 * entries, emits store signals or writes files, and checks the windows, their views and the tray
 * tooltip. Screen changes and file moves take effect later, so tests wait for them with
 * processEventsUntil; a direct makeRugWindows call is checked at once. The fixture's members
 * depend on each other in declaration order.
 */
#include "app/app_delegate.h"

#include "app_test_support.h"
#include "offscreen_screens.h"
#include "store/rug_store.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QScopeGuard>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Side by side: the second screen starts at x 1440, where the first ends. The first entry becomes
// the primary screen, and the tests pick both by index.
const std::vector<TestScreen> twoScreens {{"a-left", {0, 0, 1440, 875}},
                                          {"b-right", {1440, 0, 2560, 1415}}};

// The four values of a view's baseTargets after a command has lifted it, and at rest. They are
// compared exactly, without a tolerance.
const std::array<double, 4> lifted {0.85, 0.85, 0.85, 0.85};
const std::array<double, 4> flat {0, 0, 0, 0};

// Counts rug windows being shown: one rebuild shows one window per screen.
class ShowCounter : public QObject
{
public:
    // A filter on the application sees the events of every object in its thread, so windows
    // created after the counter are counted too.
    ShowCounter() { qApp->installEventFilter(this); }
    ~ShowCounter() override { qApp->removeEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && dynamic_cast<x11::RugWindow *>(watched))
            ++shown;
        // Only watches: false lets the event go on to the window.
        return false;
    }
};

class AppDelegateTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // Start from exactly the two screens, primary first, whatever an earlier test left.
        ASSERT_TRUE(setOffscreenScreens({})) << "needs the offscreen platform";
        ASSERT_TRUE(setOffscreenScreens(twoScreens));
        // Delivers what the screen changes have queued before a test launches the delegate.
        QCoreApplication::processEvents();
    }

    void TearDown() override
    {
        // Let delayed command work finish while its folders still exist.
        processEventsFor(700);
    }

    // Finds a tray entry by its exact text, so a changed title shows up here as null.
    QAction *action(const QString &title) const
    {
        for (QAction *a : delegate->statusMenu->actions())
            if (a->text() == title)
                return a;
        return nullptr;
    }

    // Triggers the restore command and checks that target alone is lifted. A failed ASSERT leaves
    // only this helper, not the calling test. The trigger also asks for a real lift, whose delayed
    // work TearDown gives time to finish.
    void expectCommandsGoTo(RugView *target)
    {
        QAction *restore = action(QStringLiteral("Løft teppet – legg alt tilbake"));
        ASSERT_NE(restore, nullptr);
        EXPECT_TRUE(restore->isEnabled());
        restore->trigger();
        // Read straight after the trigger with no events processed in between, so the command has
        // to set its targets before it returns.
        for (const auto &window : delegate->windows)
            EXPECT_EQ(window->view()->baseTargets, window->view() == target ? lifted : flat);
    }

    // These answer from the fixture's store, not from the global folders of store/locations.
    const std::filesystem::path &desktopURL() const { return store.folders().desktop; }
    const std::filesystem::path &rugFolder() const { return store.folders().rug; }

    // The order of these members matters. The Desktop folder is made inside home before the store
    // starts its worker on it, and the delegate gets a pointer to the store. Destruction runs
    // backwards: the delegate goes first, then the store joins its worker, and only then is the
    // temporary home deleted.
    QTemporaryDir home;
    const std::filesystem::path desktop = [this] {
        std::filesystem::create_directories(home.path().toStdString() + "/Desktop");
        return std::filesystem::path(home.path().toStdString()) / "Desktop";
    }();
    RugStore store {desktop};
    std::unique_ptr<AppDelegate> delegate = std::make_unique<AppDelegate>(&store);
};

TEST_F(AppDelegateTest, OneRugWindowPerScreenInScreenOrderAndNothingOnDisk)
{
    delegate->applicationDidFinishLaunching();

    const QList<QScreen *> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    ASSERT_EQ(screens[0], QGuiApplication::primaryScreen());
    ASSERT_EQ(delegate->windows.size(), 2u);
    // Each rug is centred on its screen. On the left one, (1440 - 662) / 2 = 389 and (875 - 411) /
    // 2 = 232; on the right one, 1440 + (2560 - 1178) / 2 = 2131 and (1415 - 731) / 2 = 342.
    const QRect expected[] = {{389, 232, 662, 411}, {2131, 342, 1178, 731}};
    for (int i = 0; i < 2; ++i) {
        const x11::RugWindow &window = *delegate->windows[i];
        EXPECT_EQ(window.screen(), screens[i]);
        EXPECT_EQ(window.geometry(), expected[i]);
        EXPECT_TRUE(window.isVisible());
    }
    // Launching alone must not create the rug folder.
    EXPECT_FALSE(std::filesystem::exists(rugFolder()));
}

TEST_F(AppDelegateTest, RebuildReplacesEveryWindowAndView)
{
    delegate->applicationDidFinishLaunching();
    // A QPointer turns null when its object is destroyed, which a raw pointer could not tell.
    std::vector<QPointer<x11::RugWindow>> oldWindows;
    std::vector<QPointer<RugView>> oldViews;
    for (const auto &window : delegate->windows) {
        oldWindows.emplace_back(window.get());
        oldViews.emplace_back(window->view());
    }

    delegate->makeRugWindows();

    ASSERT_EQ(delegate->windows.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        // No events run after the rebuild, so the old windows must be destroyed within the call; a
        // deleteLater would still be pending here.
        EXPECT_TRUE(oldWindows[i].isNull());
        EXPECT_TRUE(oldViews[i].isNull());
        EXPECT_TRUE(delegate->windows[i]->isVisible());
    }
    expectCommandsGoTo(delegate->windows[0]->view());
}

// The windows of one rebuild show one decoded picture; the next rebuild reads the file again.
TEST_F(AppDelegateTest, OnePictureServesTheWindowsOfARebuild)
{
    // A picture in the current folder, the last place the program looks.
    const QString picturePath = home.filePath(QStringLiteral("teppe.png"));
    QImage picture(64, 36, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(picturePath));
    // Back in the folder it was, however the test ends.
    const QString folder = QDir::currentPath();
    const auto back = qScopeGuard([&folder] { QDir::setCurrent(folder); });
    QDir::setCurrent(home.path());

    delegate->applicationDidFinishLaunching();
    ASSERT_EQ(delegate->windows.size(), 2u);
    const QImage &first = delegate->windows[0]->view()->image;
    EXPECT_EQ(first.pixel(0, 0), qRgb(255, 0, 0));
    // QImage shares its pixels between copies, so equal addresses mean one decoded picture, where
    // equal colours could come from two. constBits does not detach the copy as bits would.
    EXPECT_EQ(delegate->windows[1]->view()->image.constBits(), first.constBits());

    // A new colour under the same path tells a fresh read from a picture kept since the first
    // launch.
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(picturePath));
    delegate->makeRugWindows();
    ASSERT_EQ(delegate->windows.size(), 2u);
    // Fetched anew, because the rebuild destroyed the view that first refers into.
    const QImage &again = delegate->windows[0]->view()->image;
    EXPECT_EQ(again.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(delegate->windows[1]->view()->image.constBits(), again.constBits());
}

TEST_F(AppDelegateTest, EachScreenChangeRebuildsOnce)
{
    delegate->applicationDidFinishLaunching();
    // Created after the launch, so the first two windows are not counted.
    ShowCounter counter;

    // Added screen: one rebuild with three windows.
    ASSERT_TRUE(
        setOffscreenScreens({twoScreens[0], twoScreens[1], {"c-extra", {4000, 0, 1000, 700}}}));
    ASSERT_TRUE(processEventsUntil([&] { return delegate->windows.size() == 3; }));
    // Leaves time for a surplus rebuild to show itself: a second one would bring the count to 6.
    processEventsFor(50);
    EXPECT_EQ(counter.shown, 3);
    // Centred on the added screen: 4000 + (1000 - 620) / 2 = 4190 and (700 - 384) / 2 = 158.
    EXPECT_EQ(delegate->windows[2]->geometry(), QRect(4190, 158, 620, 384));

    // A screen that changes size sends several signals; still one rebuild.
    counter.shown = 0;
    ASSERT_TRUE(
        setOffscreenScreens({twoScreens[0], twoScreens[1], {"c-extra", {4000, 0, 1440, 875}}}));
    // The number of windows stays at three here, so only the counter can tell that the rebuild has
    // come.
    ASSERT_TRUE(processEventsUntil([&] { return counter.shown > 0; }));
    processEventsFor(50);
    EXPECT_EQ(counter.shown, 3);
    EXPECT_EQ(delegate->windows[2]->geometry(), QRect(4389, 232, 662, 411));

    // The primary goes away: the next screen becomes the first, and so its rug the target.
    counter.shown = 0;
    ASSERT_TRUE(setOffscreenScreens({twoScreens[1]}));
    ASSERT_TRUE(processEventsUntil([&] { return delegate->windows.size() == 1; }));
    processEventsFor(50);
    EXPECT_EQ(counter.shown, 1);
    // The remaining screen keeps its place at x 1440, so its rug has the same geometry as when it
    // was second.
    EXPECT_EQ(delegate->windows[0]->geometry(), QRect(2131, 342, 1178, 731));
    expectCommandsGoTo(delegate->windows[0]->view());
}

TEST_F(AppDelegateTest, TrayCommandsFollowTheFirstRugAcrossChanges)
{
    delegate->applicationDidFinishLaunching();
    expectCommandsGoTo(delegate->windows[0]->view());

    // No screen: no rug, and the commands have nowhere to go.
    ASSERT_TRUE(setOffscreenScreens({}));
    ASSERT_TRUE(processEventsUntil([&] { return delegate->windows.empty(); }));
    const QList<QAction *> actions = delegate->statusMenu->actions();
    // The first three entries need a rug. They are triggered although disabled, to exercise them
    // while no window exists.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(actions[i]->isEnabled()) << actions[i]->text().toStdString();
        actions[i]->trigger();
    }
    EXPECT_TRUE(actions.back()->isEnabled());

    // Screens back: the commands reach the new first rug.
    ASSERT_TRUE(setOffscreenScreens(twoScreens));
    ASSERT_TRUE(processEventsUntil([&] { return delegate->windows.size() == 2; }));
    expectCommandsGoTo(delegate->windows[0]->view());
}

TEST_F(AppDelegateTest, RebuildWaitsUntilNoMenuIsOpen)
{
    delegate->applicationDidFinishLaunching();
    // Becomes null once a rebuild replaces the window, and so tells whether one has happened.
    const QPointer<RugView> view = delegate->windows[0]->view();
    QMenu menu;
    menu.addAction(QStringLiteral("open"));
    // popup returns at once, where exec would hold the test in the menu's own event loop.
    menu.popup(QPoint(100, 100));
    ASSERT_TRUE(processEventsUntil([] { return QApplication::activePopupWidget() != nullptr; }));

    ASSERT_TRUE(setOffscreenScreens({{"a-left", {0, 0, 1000, 700}}, twoScreens[1]}));
    // The rebuild has to be held back all this time, although the screen has already changed.
    processEventsFor(500);
    EXPECT_FALSE(view.isNull());

    menu.close();
    ASSERT_TRUE(processEventsUntil([&] { return view.isNull(); }));
    // The rebuild uses the size set while the menu was open: (1000 - 620) / 2 = 190.
    EXPECT_EQ(delegate->windows[0]->geometry(), QRect(190, 158, 620, 384));
}

// The tray icon tells how far a long batch is, whichever rug asked for it, and then nothing again.
TEST_F(AppDelegateTest, TheTrayToolTipFollowsALongBatch)
{
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(delegate->statusItem->toolTip(), QStringLiteral("Kvastro\nIngenting under teppet"));
    Rug::BatchProgress progress;
    progress.kind = Rug::BatchKind::lift;
    progress.itemsDone = 3;
    progress.itemsTotal = 120;
    // Emitted by hand, with a batch number no rug has asked for. The tooltip is checked without
    // processing events, so the slot must run inside the emit.
    emit store.progressed(7, progress);
    EXPECT_EQ(delegate->statusItem->toolTip(), QStringLiteral("Løfter teppet: 3 av 120"));
    std::filesystem::create_directories(rugFolder());
    std::ofstream(rugFolder() / "a.txt") << "a";
    emit store.finished(7, 120);
    // The signal says 120 items moved, but the folder holds one file: the resting count comes from
    // the folder, not from the signal.
    EXPECT_EQ(delegate->statusItem->toolTip(), QStringLiteral("Kvastro\n1 ting under teppet"));
}

// The count follows the rug folder whatever changes it, the folder itself coming and going too.
TEST_F(AppDelegateTest, TheRestingTrayToolTipCountsWhatIsUnderTheRug)
{
    delegate->applicationDidFinishLaunching();
    const auto shows = [this](const char *count) {
        const QString expected = QStringLiteral("Kvastro\n") + QString::fromUtf8(count);
        // Polls, because a change on disk reaches the tooltip only through later events.
        return processEventsUntil([&] { return delegate->statusItem->toolTip() == expected; });
    };
    std::filesystem::create_directories(rugFolder());
    std::ofstream(rugFolder() / "a.txt") << "a";
    EXPECT_TRUE(shows("1 ting under teppet"));
    std::ofstream(rugFolder() / "b.txt") << "b";
    EXPECT_TRUE(shows("2 ting under teppet"));
    std::filesystem::remove_all(rugFolder());
    EXPECT_TRUE(shows("Ingenting under teppet"));
    // A new folder at the old path has to be noticed again after the removal; c.txt alone then
    // makes the count 1.
    std::filesystem::create_directories(rugFolder());
    std::ofstream(rugFolder() / "c.txt") << "c";
    EXPECT_TRUE(shows("1 ting under teppet"));
}

TEST_F(AppDelegateTest, ACommandPendingOverARebuildStillMovesTheItems)
{
    delegate->applicationDidFinishLaunching();
    const QPointer<RugView> first = delegate->windows[0]->view();
    {
        std::ofstream(desktopURL() / "note.txt") << "swept";
    }
    action(QStringLiteral("Fei alt på skrivebordet under"))->trigger();
    // The rug lifts within the trigger, while the sweep itself is still to come.
    EXPECT_EQ(first->baseTargets, lifted);

    delegate->makeRugWindows(); // the lifted rug is gone before its sweep runs
    EXPECT_TRUE(first.isNull());
    ASSERT_TRUE(
        processEventsUntil([this] { return std::filesystem::exists(rugFolder() / "note.txt"); }));
    // The rug folder lies inside the Desktop folder, so the move is a rename and the old name is
    // gone once the new one exists.
    EXPECT_FALSE(std::filesystem::exists(desktopURL() / "note.txt"));
    // The command carried over must move the files without lifting the rugs that replaced its own.
    for (const auto &window : delegate->windows)
        EXPECT_EQ(window->view()->baseTargets, flat);
}

TEST_F(AppDelegateTest, ChangesAfterTheDelegateIsGoneAreIgnored)
{
    delegate->applicationDidFinishLaunching();
    // The store and the application live on, so the screen change below still sends its signals.
    // The test passes if handling them does not reach the destroyed delegate and crash.
    delegate.reset();
    ASSERT_TRUE(setOffscreenScreens({twoScreens[0]}));
    processEventsFor(50);
    SUCCEED();
}

} // namespace
