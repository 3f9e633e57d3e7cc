/*
 * Starts an AppDelegate as the application would and exercises its tray icon and menu: the
 * entries, opening by click, and quitting by entry or shortcut. The quit tests run the real event
 * loop, so their actions are queued before exec() and a timer bounds the wait. A last test renders
 * an emoji icon and counts its coloured pixels.
 */
#include "app/app_delegate.h"

#include "app_test_support.h"
#include "platform/tray_icon_image.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct Entry
{
    QString title; // empty for a separator
    QKeySequence shortcut;
};

TEST(StatusMenu, FiveEntriesAndOnlyQuitHasCtrlQ)
{
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    // Asserted rather than expected, because the lines below dereference both pointers.
    ASSERT_NE(delegate.statusItem, nullptr);
    ASSERT_NE(delegate.statusMenu, nullptr);
    EXPECT_EQ(delegate.statusItem->contextMenu(), delegate.statusMenu.get());
    EXPECT_FALSE(delegate.statusItem->icon().isNull());

    const Entry expected[] = {
        {QStringLiteral("Kikk under teppet"), {}},
        {QStringLiteral("Løft teppet – legg alt tilbake"), {}},
        {QStringLiteral("Fei alt på skrivebordet under"), {}},
        {{}, {}},
        {QStringLiteral("Avslutt Kvastro"), QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
    const QList<QAction *> actions = delegate.statusMenu->actions();
    // Must stop the test on a mismatch, since the loop indexes the expected table by the menu's
    // size.
    ASSERT_EQ(actions.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actions[i]->isSeparator(), expected[i].title.isEmpty());
        EXPECT_EQ(actions[i]->text(), expected[i].title);
        EXPECT_EQ(actions[i]->shortcut(), expected[i].shortcut);
        EXPECT_TRUE(actions[i]->isEnabled());
    }
}

TEST(StatusMenu, LeftClickOnTheIconOpensTheMenu)
{
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    // The signal is emitted directly, so no real tray or mouse is needed.
    emit delegate.statusItem->activated(QSystemTrayIcon::Trigger);
    // Polled, so the menu may open at once or from a later event.
    EXPECT_TRUE(processEventsUntil([&] { return delegate.statusMenu->isVisible(); }));
    delegate.statusMenu->close();
}

TEST(StatusMenu, QuitEndsTheEventLoop)
{
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    // Quit is the last entry, as the first test checks.
    QAction *quit = delegate.statusMenu->actions().back();
    // Queued so that it fires inside exec(); a quit before the loop runs would not end it.
    QTimer::singleShot(0, quit, &QAction::trigger);
    // A quit that does not work fails the test instead of hanging it.
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); });
    // 0 comes from a working quit, 99 from the timer.
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST(StatusMenu, CtrlQQuitsWhileTheMenuIsOpen)
{
    AppDelegate delegate;
    delegate.applicationDidFinishLaunching();
    QMenu *menu = delegate.statusMenu.get();
    menu->popup(QPoint(50, 50));
    // The key goes to the menu, so it has to be the active popup first.
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activePopupWidget() == menu; }));
    QTimer::singleShot(0, menu, [menu] { QTest::keyClick(menu, Qt::Key_Q, Qt::ControlModifier); });
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); });
    EXPECT_EQ(QApplication::exec(), 0);
}

TEST(TrayIconImage, DrawsTheEmojiInColour)
{
    // Without this font the result would say nothing about the drawing code.
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Color Emoji")))
        GTEST_SKIP() << "the colour emoji font (fonts-noto-color-emoji) is not installed";
    const QImage image = platform::textIcon(QStringLiteral("🧶")).pixmap(32, 32).toImage();
    ASSERT_EQ(image.size(), QSize(32, 32));
    // Counts pixels that are nearly opaque and clearly saturated, both on a scale of 0 to 255.
    // Grey has saturation 0 and never counts. The limit is 32 * 32 / 5 = 204 of 1024 pixels, so at
    // least 205 must qualify.
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            coloured += c.alpha() > 200 && c.hsvSaturation() > 100;
        }
    // The ball of yarn covers a good part of the icon; a missing glyph box would be grey.
    EXPECT_GT(coloured, 32 * 32 / 5);
}

} // namespace
