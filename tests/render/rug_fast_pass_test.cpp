#include "gallery_scenes.h"

#include "render/flap_geometry.h"
#include "render/fold_geometry.h"
#include "render/rug_renderer.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iostream>

namespace {

// Pixels within 2 pixels of an edge the drawing antialiases: the outline with its cuts, the
// flaps' outlines, their crease lines and where their threads end. The kept pieces differ from
// the step-by-step pass only in how such pixels are shared; elsewhere they must agree.
QImage edgeMask(const RugScene &scene, qreal ratio, QSize size)
{
    QImage mask(size, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.setTransform(settleTransform(scene.bounds, scene.settle)
                   * QTransform(ratio, 0, 0, -ratio, 0, scene.bounds.height() * ratio));
    QPen pen(Qt::black, 4 / ratio);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const FoldGeometry g = foldGeometry(scene);
    p.drawPath(rugOutlinePath(g.rug, g.folds));
    for (int i = 0; i < 4; ++i) {
        if (g.folds[i] <= minimumFold)
            continue;
        const FlapGeometry f = flapGeometry(g.corners[i], g.folds[i], scene.lifts[i]);
        p.drawPath(flapOutline(f));
        p.drawLine(f.darkStart, f.darkEnd);
        // Turned, the painter shares the threads' end pixels its own way.
        const QRectF &t = f.threadBounds; // y-up: top() is ymin
        for (double y : {t.top() - 2, t.bottom() + 2})
            p.drawLine(QPointF(t.left(), y), QPointF(t.right(), y));
        for (double x : {t.left(), t.right()})
            p.drawLine(QPointF(x, t.top()), QPointF(x, t.bottom()));
    }
    return mask;
}

struct Difference
{
    double mean = 0;
    int largest = 0;
    QPoint where;
};

Difference compare(const QImage &a, const QImage &b, const QImage &mask)
{
    Difference d;
    double sum = 0;
    size_t count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *pa = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *pb = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        const auto *pm = reinterpret_cast<const QRgb *>(mask.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (qAlpha(pm[x]) > 0)
                continue;
            for (int shift : {0, 8, 16, 24}) {
                const int diff
                    = std::abs(int((pa[x] >> shift) & 0xff) - int((pb[x] >> shift) & 0xff));
                sum += diff;
                if (diff > d.largest) {
                    d.largest = diff;
                    d.where = QPoint(x, y);
                }
            }
            count += 4;
        }
    }
    d.mean = count ? sum / count : 0;
    return d;
}

// The pass built from kept pieces agrees with the plain step-by-step drawing in every named
// state, also when the pieces were kept from an earlier frame.
TEST(RugFastPass, AgreesWithTheReferenceDrawing)
{
    const QImage picture = galleryPicture();
    ASSERT_FALSE(picture.isNull());
    const QString folder = QStringLiteral(KVASTRO_GALLERY_DIR);
    RugRenderer shared(picture);
    for (const GalleryState &state : galleryStates()) {
        const QImage &art = state.withPicture ? picture : QImage();
        const RugScene scene = state.scene(picture);
        RugRenderer fresh(art);
        const QImage fast = fresh.render(scene, state.ratio).copy();
        const QImage reference = RugRenderer::renderReference(art, scene, state.ratio);
        ASSERT_EQ(fast.size(), reference.size());
        const QImage mask = edgeMask(scene, state.ratio, fast.size());
        const Difference d = compare(fast, reference, mask);
        // A turned picture the painter weighs at 4 bits, and it starts its runs of a row afresh
        // wherever its list of spans fills up: one step of those weights at a hard edge of the
        // picture is a sixteenth of it.
        const int largest = scene.settle != 0 ? 16 : 8;
        EXPECT_LE(d.mean, 0.1) << state.name.toStdString();
        EXPECT_LE(d.largest, largest)
            << state.name.toStdString() << " at " << d.where.x() << "," << d.where.y();
        if (d.largest > largest) {
            fast.save(folder + "/" + state.name + "_fast.png");
            reference.save(folder + "/" + state.name + "_reference.png");
        }

        if (state.withPicture) {
            // The renderer that drew the previous states keeps its pieces across them.
            const QImage again = shared.render(scene, state.ratio).copy();
            const Difference kept
                = compare(again, fast, QImage(fast.size(), QImage::Format_ARGB32_Premultiplied));
            EXPECT_EQ(kept.largest, 0) << state.name.toStdString();
        }
    }
}

// One renderer taken through the flop and out of it shows each frame as a fresh one does: the
// flop paints its frames over the picture's own layer, which is shown alone when nothing else
// shows, so nothing of a flap or of the flop's box may stay in it.
TEST(FastRugPass, KeptAcrossTheFlopAsFresh)
{
    const QImage picture = galleryPicture();
    ASSERT_FALSE(picture.isNull());
    const struct
    {
        const char *name;
        std::vector<GalleryState> states;
    } sequences[] = {
        {"a flop with corners up, then without",
         {{"up", {0.9, 0.8, 1.0, 0.7}, 0.09}, {"down", {-0.04, -0.05, -0.03, -0.05}, 0.08}}},
        {"the flop ending in a flat rug",
         {{"up", {0.8, 0.7, 0.9, 0.6}, 0.09}, {"falling", {0.3, 0.2, 0.3, 0.2}, 0.05},
          {"flat", {0, 0, 0, 0}, 0}}},
        {"corners up, the flop, corners up again",
         {{"up", {0.85, 0.85, 0.85, 0.85}, 0}, {"flop", {0.85, 0.85, 0.85, 0.85}, 0.1},
          {"up again", {0.85, 0.85, 0.85, 0.85}, 0}}},
        // The shadow of a lift seen before is kept, blurred where the picture's runs read it:
        // after the flop they are found anew.
        {"a corner rising and falling, around a flop",
         {{"low", {0.14, 0, 0, 0}, 0}, {"high", {0.5, 0.04, 0, 0.04}, 0},
          {"low again", {0.14, 0, 0, 0}, 0}, {"flop", {0.5, 0.04, 0, 0.04}, 0.06},
          {"high after the flop", {0.5, 0.04, 0, 0.04}, 0},
          {"low after the flop", {0.14, 0, 0, 0}, 0}}},
    };
    for (const auto &sequence : sequences) {
        RugRenderer kept(picture);
        for (const GalleryState &state : sequence.states) {
            const RugScene scene = state.scene(picture);
            const QImage again = kept.render(scene, state.ratio).copy();
            RugRenderer fresh(picture);
            const QImage first = fresh.render(scene, state.ratio).copy();
            ASSERT_EQ(again.size(), first.size());
            int differing = 0;
            for (int y = 0; y < first.height(); ++y) {
                differing += std::memcmp(again.constScanLine(y), first.constScanLine(y),
                                         size_t(first.width()) * 4)
                    != 0;
            }
            EXPECT_EQ(differing, 0) << sequence.name << ": " << state.name.toStdString();
        }
    }
}

// Each frame of an animation reports where it differs from the frame before: a corner rising
// under the pointer, one lifted by a drag and breathing, and a command's lift and flop ending
// flat, at 1x and 2x. Every pixel that differs lies in the reported region.
TEST(RugFastPass, ReportsWhereTheFrameChanged)
{
    const QImage picture = galleryPicture();
    ASSERT_FALSE(picture.isNull());
    struct Frame
    {
        std::array<double, 4> lifts;
        double settle = 0;
    };
    struct Phase
    {
        const char *name;
        std::vector<Frame> frames;
    };
    std::vector<Phase> phases {{"hover", {}}, {"drag", {}}, {"command", {}}, {"flat", {}}};
    for (int i = 0; i <= 20; ++i)
        phases[0].frames.push_back(
            {{0.14 * (1 - std::exp(-0.25 * i)) * (1 + 0.2 * std::sin(i)), 0, 0, 0}});
    for (int i = 0; i <= 20; ++i) // arriving at corner 2 and holding it
        phases[1].frames.push_back({{0.04 * std::min(1.0, i / 3.0), 0.04,
                                     std::min(1.0, 0.35 + 0.05 * i) + 0.03 * std::sin(i), 0.04}});
    for (int i = 0; i <= 10; ++i) // every corner lifted, then the flop
        phases[2].frames.push_back({{0.85 * i / 10, 0.85 * i / 10, 0.85 * i / 10, 0.85 * i / 10}});
    for (int i = 0; i <= 12; ++i)
        phases[2].frames.push_back(
            {{-0.05 * std::exp(-0.2 * i), -0.04, 0.3 * std::exp(-0.3 * i), -0.05},
             0.12 * std::sin(0.8 * i) * std::exp(-0.2 * i)});
    phases[3].frames = {{{0, 0, 0, 0}, 0}, {{0, 0, 0, 0.01}, 0}, {{0, 0, 0, 0}, 0}};

    const struct
    {
        QSizeF bounds;
        qreal ratio;
    } sizes[] = {{{662, 410}, 1}, {{620, 384}, 2}};
    for (const auto &size : sizes) {
        RugRenderer renderer(picture);
        GalleryState state;
        state.bounds = size.bounds;
        QImage previous;
        for (const Phase &phase : phases) {
            qint64 reported = 0, differing = 0, rects = 0;
            for (size_t n = 0; n < phase.frames.size(); ++n) {
                state.lifts = phase.frames[n].lifts;
                state.settle = phase.frames[n].settle;
                const QImage now = renderer.render(state.scene(picture), size.ratio).copy();
                const QRegion logical = renderer.changedRegion();
                if (previous.isNull()) {
                    EXPECT_EQ(logical, QRegion(QRect(QPoint(0, 0), size.bounds.toSize())));
                    previous = now;
                    continue;
                }
                // In frame pixels: each logical pixel holds ratio x ratio of them.
                const QRegion region = QTransform::fromScale(size.ratio, size.ratio).map(logical);
                int outside = 0;
                QPoint where;
                for (int y = 0; y < now.height(); ++y) {
                    const auto *a = reinterpret_cast<const QRgb *>(now.constScanLine(y));
                    const auto *b = reinterpret_cast<const QRgb *>(previous.constScanLine(y));
                    for (int x = 0; x < now.width(); ++x) {
                        if (a[x] == b[x])
                            continue;
                        ++differing;
                        if (!region.contains(QPoint(x, y)) && outside++ == 0)
                            where = QPoint(x, y);
                    }
                }
                for (const QRect &r : region)
                    reported += qint64(r.width()) * r.height();
                rects += region.rectCount();
                EXPECT_EQ(outside, 0) << phase.name << " frame " << n << " at " << size.ratio
                                      << "x: first at " << where.x() << "," << where.y();
                previous = now;
            }
            std::cout << phase.name << " at " << size.ratio << "x: the regions hold " << reported
                      << " pixels for " << differing << " that changed ("
                      << double(reported) / double(std::max<qint64>(differing, 1)) << " x), "
                      << double(rects) / double(phase.frames.size()) << " rectangles a frame\n";
        }
    }
}

} // namespace
