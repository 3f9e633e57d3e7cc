#include "view/rug_view.h"

#include "render/rug_renderer.h"
#include "store/rug_store.h"

#include <QDir>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// Largest difference of any channel between two frames of one size.
int largestDifference(const QImage &a, const QImage &b)
{
    int worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            worst = std::max({worst, std::abs(qRed(pa[x]) - qRed(pb[x])),
                              std::abs(qGreen(pa[x]) - qGreen(pb[x])),
                              std::abs(qBlue(pa[x]) - qBlue(pb[x])),
                              std::abs(qAlpha(pa[x]) - qAlpha(pb[x]))});
        }
    }
    return worst;
}

// The view's frame is exactly that of its current springs, upright and in place, however the
// springs got there: the same as a new renderer draws for that state. Each tick that changes it
// says so, with the pixels it changed.
TEST(RugViewRender, ItsFrameIsThatOfItsOwnState)
{
    RugView view;
    view.resize(QSize(620, 384));
    QSignalSpy drawn(&view, &RugView::frameDrawn);
    QImage previous = view.frame().copy();
    double now = 0;
    view.clock = [&now] {
        return now;
    };
    view.lastTick = now;

    // Each tick's frame differs from the one before exactly in the pixels it says.
    auto runFrames = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            now += 1.0 / 60;
            const qsizetype drawnBefore = drawn.size();
            const std::uint64_t numberBefore = view.frameNumber();
            view.tick();
            const QImage &frame = view.frame();
            if (view.frameNumber() == numberBefore) {
                // The springs did not move: the frame is the one before.
                EXPECT_EQ(drawn.size(), drawnBefore);
                ASSERT_EQ(frame, previous);
                continue;
            }
            const QRegion changed = view.changedPixels();
            EXPECT_EQ(drawn.size() - drawnBefore, changed.isEmpty() ? 0 : 1);
            const QImage unchanged = [&] {
                QImage copy = frame.copy();
                for (const QRect &r : changed)
                    for (int y = r.top(); y <= r.bottom(); ++y)
                        std::memcpy(copy.scanLine(y) + r.left() * 4,
                                    previous.constScanLine(y) + r.left() * 4, r.width() * 4);
                return copy;
            }();
            ASSERT_EQ(unchanged, previous) << "a pixel changed outside the changed region";
            previous = frame.copy();
        }
    };
    struct Step
    {
        const char *name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"flat",
         [] {
         }},
        {"hover near corner 0",
         [&] {
             view.baseTargets = {0.14, 0, 0, 0};
             runFrames(90);
         }},
        {"drag at corner 2",
         [&] {
             view.dragging = true;
             view.reactToPointer(QPointF(590, 350), 1);
             runFrames(20);
         }},
        {"flop",
         [&] {
             view.dragging = false;
             view.dropFlop(1);
             runFrames(6);
         }},
    };
    for (const Step &step : steps) {
        step.act();
        const QImage &grabbed = view.frame();
        EXPECT_EQ(grabbed.format(), QImage::Format_ARGB32_Premultiplied) << step.name;
        RugRenderer fresh(view.image);
        const QImage expected = fresh.render(view.scene(), 1).copy();
        ASSERT_EQ(grabbed.size(), expected.size()) << step.name;
        EXPECT_LE(largestDifference(grabbed, expected), 1) << step.name;

        // Fully transparent outside the rug, opaque in its middle.
        EXPECT_EQ(qAlpha(grabbed.pixel(5, 5)), 0) << step.name;
        EXPECT_EQ(qAlpha(grabbed.pixel(614, 378)), 0) << step.name;
        EXPECT_EQ(qAlpha(grabbed.pixel(310, 192)), 255) << step.name;
    }
}

} // namespace

namespace {

struct ProgressScene
{
    const char *name;
    QPointF dragAt; // where the drag lifted its corner (y up); none for a command
    bool command;
    double fraction;
};

} // namespace

// The progress mark as a user sees it, written to the gallery: the mark stays clear of the lifted
// corner, its stitches fill with the batch, and outside a batch nothing of it shows.
TEST(RugViewRender, ProgressMarkGallery)
{
    QTemporaryDir home;
    const std::filesystem::path desktop = std::filesystem::path(home.path().toStdString());
    RugStore stopped(desktop);
    stopped.stop();
    const ProgressScene scenes[] = {
        {"progress-drop-upper-right", {600, 360}, false, 0.35},
        {"progress-drop-lower-left", {20, 20}, false, 0.8},
        {"progress-command", {}, true, 0.6},
    };
    QDir().mkpath(QStringLiteral(KVASTRO_GALLERY_DIR));
    // The picture is looked up in the current folder too.
    const QString folderBefore = QDir::currentPath();
    QDir::setCurrent(QStringLiteral(KVASTRO_SOURCE_DIR "/render"));
    for (const ProgressScene &s : scenes) {
        // Its drops wait on a store that runs nothing, so the test reports the batch's progress.
        RugView view(&stopped);
        view.resize(QSize(662, 410));
        double now = 0;
        view.clock = [&now] {
            return now;
        };
        const RugStore::BatchId batch = stopped.sweepUnder({}) + 1;
        if (s.command) {
            view.sweepWholeDesktop();
            QTest::qWait(600); // the command's half second
        } else {
            view.dragging = true;
            view.reactToPointer(s.dragAt, 1);
            view.performDragOperation(QPointF(s.dragAt.x(), 410 - s.dragAt.y()), {desktop},
                                      Qt::MoveAction);
        }
        for (int i = 0; i < 120; ++i) {
            now += 1.0 / 60;
            view.tick();
        }
        const QImage without = view.frame().copy();
        Rug::BatchProgress progress;
        progress.itemsDone = int(s.fraction * 100);
        progress.itemsTotal = 100;
        emit stopped.progressed(batch, progress);
        ASSERT_TRUE(view.batchProgress()) << s.name;
        const QImage with = view.frame().copy();
        // Only the mark's pixels are new.
        EXPECT_FALSE(view.changedPixels().isEmpty()) << s.name;
        EXPECT_LT(view.changedPixels().boundingRect().height(), 60) << s.name;
        with.save(QStringLiteral(KVASTRO_GALLERY_DIR "/%1.png").arg(QLatin1String(s.name)));
        EXPECT_GT(largestDifference(with.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                                    without.convertToFormat(QImage::Format_ARGB32_Premultiplied)),
                  40)
            << s.name;
        emit stopped.finished(batch, 1);
        EXPECT_FALSE(view.batchProgress()) << s.name;
        // Gone with the batch: the frame is the rug's alone again.
        EXPECT_EQ(view.frame(), RugRenderer(view.image).render(view.scene(), 1)) << s.name;
    }
    QDir::setCurrent(folderBefore);
}
