#include "x11/rug_window.h"

#include "render/rug_image.h"
#include "store/rug_store.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Records what the desktop would have opened, instead of starting a file manager.
class OpenRecorder : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened.append(url); }
};

// A drag's data as a drag source serves it, counting how often the file list is asked for: under
// X11 each time is a round trip to the source.
class CountingMimeData : public QMimeData
{
public:
    explicit CountingMimeData(QByteArray list)
        : list(std::move(list))
    {
    }

    QStringList formats() const override
    {
        return {QStringLiteral("text/uri-list"), QStringLiteral("text/plain")};
    }
    bool hasFormat(const QString &mimeType) const override { return formats().contains(mimeType); }
    mutable int listReads = 0;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType) const override
    {
        if (mimeType != QLatin1String("text/uri-list"))
            return {};
        ++listReads;
        return list;
    }

private:
    QByteArray list;
};

// Qt delivers drags and drops only inside a real drag session, so the test hands them to the
// window directly.
class TestableRugWindow : public x11::RugWindow
{
public:
    using x11::RugWindow::dragEnterEvent;
    using x11::RugWindow::dragLeaveEvent;
    using x11::RugWindow::dragMoveEvent;
    using x11::RugWindow::dropEvent;
    using x11::RugWindow::RugWindow;
};

class RugWindowTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        fs::create_directories(desktop);
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    }
    void TearDown() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    void send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held)
    {
        QMouseEvent event(type, at, window.mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }

    QTemporaryDir home;
    const fs::path desktop = fs::path(home.path().toStdString()) / "Desktop";
    RugStore store {desktop};
    OpenRecorder recorder;
    TestableRugWindow window {QGuiApplication::primaryScreen(), QRect(10, 21, 620, 384),
                              Rug::loadImage(), &store};
};

TEST_F(RugWindowTest, ABorderlessTransparentToolWindowTheSizeOfItsRug)
{
    window.show();
    EXPECT_EQ(window.geometry(), QRect(10, 21, 620, 384));
    EXPECT_EQ(window.screen(), QGuiApplication::primaryScreen());
    const Qt::WindowFlags flags = window.windowFlags();
    for (const Qt::WindowType flag :
         {Qt::FramelessWindowHint, Qt::NoDropShadowWindowHint, Qt::WindowDoesNotAcceptFocus})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    EXPECT_EQ(window.windowType(), Qt::Tool);
    for (const Qt::WidgetAttribute attribute :
         {Qt::WA_TranslucentBackground, Qt::WA_ShowWithoutActivating, Qt::WA_AlwaysShowToolTips})
        EXPECT_TRUE(window.testAttribute(attribute)) << attribute;
    EXPECT_TRUE(window.hasMouseTracking());
    EXPECT_TRUE(window.acceptDrops());
    ASSERT_NE(window.view(), nullptr);
    EXPECT_EQ(window.view()->size(), QSize(620, 384));
    EXPECT_EQ(window.view()->devicePixelRatio(), window.devicePixelRatioF());
    EXPECT_EQ(window.toolTip(), RugView::restingToolTip);
}

// What the window shows is the view's frame, whichever way it reached the window.
TEST_F(RugWindowTest, ItPaintsTheViewsFrame)
{
    window.show();
    double now = 0;
    window.view()->clock = [&now] {
        return now;
    };
    window.view()->dragging = true;
    window.view()->reactToPointer({590, 350}, 1);
    for (int i = 0; i < 20; ++i) {
        now += 1.0 / 60;
        window.view()->tick();
    }
    const QImage shown
        = window.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage &frame = window.view()->frame();
    ASSERT_EQ(shown.size(), frame.size());
    int worst = 0;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb a = shown.pixel(x, y), b = frame.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
        }
    EXPECT_LE(worst, 1);
    EXPECT_EQ(qAlpha(shown.pixel(310, 192)), 255);
    EXPECT_EQ(qAlpha(shown.pixel(3, 3)), 0);
}

// The view's corners are those of its own rug: corner 0 lies at the lower left of the window.
TEST_F(RugWindowTest, ThePointerReachesTheViewInItsOwnCoordinates)
{
    const QPointF nearCorner0 = [this] {
        const Corner corner = window.view()->cornerGeometry()[0];
        return QPointF(corner.point.x() + 5, 384 - corner.point.y() - 5);
    }();
    QEnterEvent enter(nearCorner0, nearCorner0, window.mapToGlobal(nearCorner0));
    QCoreApplication::sendEvent(&window, &enter);
    EXPECT_EQ(window.view()->hoverCorner, 0); // an enter without a move counts as one
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&window, &leave);
    EXPECT_FALSE(window.view()->hoverCorner);

    // A press drags the window along with the pointer.
    const QPoint before = window.pos();
    const QPointF middle(310, 192);
    send(QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
    send(QEvent::MouseMove, middle + QPointF(30, -12), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, middle + QPointF(30, -12), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(window.pos(), before + QPoint(30, -12));

    // A double click peeks.
    send(QEvent::MouseButtonDblClick, middle, Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(fs::path(QFile::encodeName(recorder.opened[0].toLocalFile()).toStdString()),
              store.folders().rug);
}

// While a drag moves over the rug the file list is never read: the answer comes from the formats
// and actions offered. The drop reads it once.
TEST_F(RugWindowTest, ADragReadsItsFileListOnceAtTheDrop)
{
    const fs::path file = desktop / "a.txt";
    std::ofstream(file) << "x";
    CountingMimeData mime(QUrl::fromLocalFile(QString::fromStdString(file)).toEncoded() + "\r\n");
    const Qt::DropActions allowed = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(QPoint(300, 200), allowed, &mime, Qt::LeftButton, Qt::NoModifier);
    window.dragEnterEvent(&enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::MoveAction);
    for (int x = 300; x < 600; x += 5) {
        QDragMoveEvent move(QPoint(x, 200), allowed, &mime, Qt::LeftButton, Qt::NoModifier);
        window.dragMoveEvent(&move);
        EXPECT_TRUE(move.isAccepted());
    }
    EXPECT_TRUE(window.view()->dragging);
    EXPECT_EQ(mime.listReads, 0);

    QDropEvent drop(QPointF(590, 200), allowed, &mime, Qt::LeftButton, Qt::NoModifier);
    window.dropEvent(&drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    EXPECT_EQ(mime.listReads, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(store.folders().rug / "a.txt"); }, 10000));

    // A drop that allows no move is refused without reading anything.
    QDropEvent copy(QPointF(590, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    window.dropEvent(&copy);
    EXPECT_FALSE(copy.isAccepted());
    EXPECT_EQ(mime.listReads, 1);
}

// The context menu shows the view's entries, and what each does is the view's.
TEST_F(RugWindowTest, TheContextMenuIsTheViewsAndRunsItsCommands)
{
    const std::unique_ptr<QMenu> menu = window.makeContextMenu();
    const RugMenu entries = window.view()->contextMenu();
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), qsizetype(entries.size()));
    for (qsizetype i = 0; i < actions.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(actions[i]->isSeparator(), entries[i].separator);
        EXPECT_EQ(actions[i]->text(), entries[i].title);
        if (!entries[i].separator) {
            EXPECT_EQ(actions[i]->isEnabled(), entries[i].enabled);
        }
        EXPECT_EQ(actions[i]->shortcut(), entries[i].shortcut);
    }
    actions[4]->trigger(); // "Fei alt på skrivebordet under"
    EXPECT_EQ(window.view()->baseTargets, (std::array<double, 4> {0.85, 0.85, 0.85, 0.85}));
    QTest::qWait(700); // the command's half second, while the folders exist
}

TEST_F(RugWindowTest, TheToolTipFollowsTheView)
{
    RugStore stopped(desktop);
    stopped.stop();
    TestableRugWindow rug(QGuiApplication::primaryScreen(), QRect(0, 0, 620, 384), Rug::loadImage(),
                          &stopped);
    const RugStore::BatchId batch = stopped.sweepUnder({}) + 1;
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(home.path())});
    QDropEvent drop(QPointF(300, 200), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    rug.dropEvent(&drop);
    Rug::BatchProgress progress;
    progress.itemsDone = 3;
    progress.itemsTotal = 120;
    emit stopped.progressed(batch, progress);
    EXPECT_EQ(rug.toolTip(), QStringLiteral("Feier under teppet: 3 av 120"));
    emit stopped.finished(batch, 1);
    EXPECT_EQ(rug.toolTip(), RugView::restingToolTip);
}

} // namespace

#include "rug_window_test.moc"
