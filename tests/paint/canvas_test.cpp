#include "paint/canvas.h"
#include "paint/canvas_blur.h"
#include "paint/canvas_worker.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <vector>

using paint::BlendMode;
using paint::Canvas;
using paint::CanvasOptions;
using paint::CanvasStateGuard;
using paint::GradientStop;

namespace {

QImage blank(int w, int h, qreal ratio = 1)
{
    QImage image(int(w * ratio), int(h * ratio), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    return image;
}

// Pixel under a y-up point of an image h logical pixels high.
QColor at(const QImage &image, double x, double y)
{
    const qreal r = image.devicePixelRatio();
    return QColor::fromRgba(image.pixel(int(x * r), int((image.height() / r - y) * r)));
}

double normalTail(double z)
{
    return 0.5 * std::erfc(z / std::sqrt(2.0));
}

TEST(Canvas, OriginIsLowerLeftAndYRunsUp)
{
    QImage image = blank(40, 30, 2);
    {
        Canvas ctx(image, 30);
        ctx.setFillColor(Qt::red);
        ctx.fillRect(QRectF(0, 0, 10, 5));
    }
    EXPECT_EQ(image.devicePixelRatio(), 2);
    EXPECT_EQ(at(image, 1, 1), QColor(Qt::red));
    EXPECT_EQ(at(image, 1, 29).alpha(), 0);
    EXPECT_EQ(at(image, 11, 1).alpha(), 0);
}

// The shadow is the shape's alpha blurred by a Gaussian of deviation blur / 2, offset (y-up),
// under the shape.
TEST(Canvas, ShadowIsAnOffsetGaussianUnderTheShape)
{
    for (const double scale : {1.0, 0.25}) {
        QImage image = blank(200, 200);
        {
            CanvasOptions options;
            options.shadowScale = scale;
            Canvas ctx(image, 200, {}, options);
            ctx.setShadow(QPointF(0, -20), 16, Qt::black);
            ctx.setFillColor(Qt::white);
            ctx.fillRect(QRectF(50, 100, 100, 60));
        }
        // The shape's lower edge at y 100 casts an edge at y 80; sigma is 8. Probed at pixel
        // centres.
        const int tolerance = scale == 1 ? 2 : 4;
        for (const double y : {66.5, 72.5, 79.5, 80.5, 88.5, 92.5}) {
            const double expected = 255 * normalTail((80 - y) / 8);
            EXPECT_NEAR(at(image, 100, y).alpha(), expected, tolerance)
                << "scale " << scale << " y " << y;
        }
        EXPECT_EQ(at(image, 100, 130), QColor(Qt::white)); // the shape lies on top
        EXPECT_LT(at(image, 100, 172).alpha(), 3); // nothing cast upwards
    }
}

TEST(Canvas, ShadowStaysInsideTheClip)
{
    QImage image = blank(100, 100);
    {
        Canvas ctx(image, 100);
        ctx.addPath([] {
            QPainterPath p;
            p.addRect(0, 50, 100, 50);
            return p;
        }());
        ctx.clip();
        ctx.setShadow(QPointF(0, -10), 4, Qt::black);
        ctx.setFillColor(Qt::white);
        ctx.fillRect(QRectF(20, 52, 60, 30));
    }
    EXPECT_GT(at(image, 50, 50.5).alpha(), 100); // shadow just inside the clip
    EXPECT_EQ(at(image, 50, 49).alpha(), 0); // and none below it
}

TEST(Canvas, GradientPaintsOnlyBetweenItsEnds)
{
    QImage image = blank(64, 16);
    {
        Canvas ctx(image, 16);
        const GradientStop stops[] = {{0, QColor(0, 0, 0, 255)}, {1, QColor(0, 0, 0, 0)}};
        ctx.drawLinearGradient(stops, QPointF(20, 8), QPointF(40, 8));
    }
    EXPECT_EQ(at(image, 18.5, 8).alpha(), 0);
    EXPECT_EQ(at(image, 42.5, 8).alpha(), 0);
    EXPECT_NEAR(at(image, 20.5, 8).alpha(), 249, 4);
    EXPECT_NEAR(at(image, 30, 8).alpha(), 128, 8);
}

TEST(Canvas, GradientInterpolatesUnpremultiplied)
{
    QImage image = blank(101, 4);
    {
        Canvas ctx(image, 4);
        const GradientStop stops[]
            = {{0, QColor::fromRgbF(0, 0, 0, 0.2f)}, {1, QColor::fromRgbF(1, 1, 1, 0.6f)}};
        ctx.drawLinearGradient(stops, QPointF(0, 2), QPointF(101, 2));
    }
    // Half way: grey 0.5 at alpha 0.4, stored premultiplied as 0.2.
    const QRgb mid = image.pixel(50, 2);
    EXPECT_NEAR(qAlpha(mid), 0.4 * 255, 3);
    EXPECT_NEAR(qRed(mid), 0.2 * 255, 3);
}

TEST(Canvas, StateStackRestoresTransformAlphaBlendAndShadow)
{
    QImage image = blank(60, 20);
    {
        Canvas ctx(image, 20);
        ctx.setFillColor(QColor(200, 100, 50));
        ctx.fillRect(QRectF(0, 0, 60, 20));
        {
            CanvasStateGuard guard(ctx);
            ctx.translateCTM(20, 0);
            ctx.setAlpha(0.5);
            ctx.setBlendMode(BlendMode::multiply);
            ctx.setShadow(QPointF(-15, 0), 2, Qt::black);
            ctx.setFillColor(QColor(128, 128, 128));
            ctx.fillRect(QRectF(0, 0, 10, 20));
        }
        ctx.setFillColor(Qt::blue);
        ctx.fillRect(QRectF(50, 0, 10, 20));
    }
    // Multiply at half alpha: 200 * (0.5 + 0.5 * 128 / 255) = 150.
    EXPECT_NEAR(at(image, 25, 10).red(), 150, 2);
    // Its shadow, black at the operation's half alpha, multiplied in too.
    EXPECT_NEAR(at(image, 10, 10).red(), 100, 2);
    EXPECT_EQ(at(image, 1, 10), QColor(200, 100, 50));
    // After the restore: untranslated, opaque, normal blend, no shadow.
    EXPECT_EQ(at(image, 55, 10), QColor(Qt::blue));
    EXPECT_EQ(at(image, 48, 10), QColor(200, 100, 50));
}

TEST(Canvas, StrokesWithRoundCapsInUserSpaceWidth)
{
    QImage image = blank(40, 40);
    {
        Canvas ctx(image, 40);
        ctx.scaleCTM(2, 2);
        ctx.setStrokeColor(Qt::black);
        ctx.setLineWidth(4); // 8 pixels after the scale
        ctx.setLineCap(Qt::RoundCap);
        ctx.moveTo(QPointF(5, 10));
        ctx.lineTo(QPointF(15, 10));
        ctx.strokePath();
    }
    EXPECT_EQ(at(image, 20, 23).alpha(), 255);
    EXPECT_EQ(at(image, 20, 25.5).alpha(), 0);
    EXPECT_EQ(at(image, 7, 20).alpha(), 255); // the round cap beyond the end at x 10
    EXPECT_EQ(at(image, 6.5, 23.5).alpha(), 0); // but round, not square
}

} // namespace

namespace {

// Thin lines along the grid drawn by the canvas itself match the painter's stroker, also
// through a curved clip and in multiply.
TEST(Canvas, DirectStrokesMatchThePainter)
{
    QImage frames[2];
    for (const bool direct : {false, true}) {
        QImage &image = frames[direct];
        image = blank(120, 90, 2);
        CanvasOptions options;
        options.directStrokes = direct;
        Canvas ctx(image, 90, {}, options);
        ctx.setFillColor(QColor(200, 180, 150));
        ctx.fillRect(QRectF(0, 0, 120, 90));
        QPainterPath clip;
        clip.moveTo(10, 10);
        clip.quadTo(QPointF(110, 5), QPointF(100, 80));
        clip.closeSubpath();
        ctx.addPath(clip);
        ctx.clip();
        ctx.setBlendMode(BlendMode::multiply);
        ctx.setStrokeColor(QColor::fromRgbF(0, 0, 0, 0.5f));
        for (double x = 3.3; x < 115; x += 3) {
            ctx.moveTo(QPointF(x, 2.6));
            ctx.lineTo(QPointF(x, 87.2));
        }
        ctx.strokePath();
        ctx.setBlendMode(BlendMode::normal);
        ctx.setStrokeColor(QColor::fromRgbF(0.2f, 0.1f, 0.9f, 0.3f));
        for (double y = 1.75; y < 88; y += 3) {
            ctx.moveTo(QPointF(4.2, y));
            ctx.lineTo(QPointF(111.9, y));
        }
        ctx.strokePath();
    }
    int largest = 0;
    for (int y = 0; y < frames[0].height(); ++y) {
        for (int x = 0; x < frames[0].width(); ++x) {
            const QRgb a = frames[0].pixel(x, y), b = frames[1].pixel(x, y);
            for (int shift : {0, 8, 16, 24})
                largest = std::max(largest,
                                   std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
        }
    }
    EXPECT_LE(largest, 4);
}

} // namespace

namespace {

// A picture's turned copy, also when the cache hands it out: rows become columns.
TEST(PrescaleCache, TurnsAPictureAboutItsDiagonal)
{
    QImage picture(37, 5, QImage::Format_ARGB32_Premultiplied); // wider than a tile's row
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgba(x, y, 0, 255));
    }
    paint::PrescaleCache cache;
    for (const QImage &turned : {paint::transposed(picture), cache.transposed(picture)}) {
        ASSERT_EQ(turned.size(), QSize(5, 37));
        for (int y = 0; y < turned.height(); ++y) {
            for (int x = 0; x < turned.width(); ++x)
                ASSERT_EQ(turned.pixel(x, y), picture.pixel(y, x)) << x << "," << y;
        }
    }
    // Kept: asked again, the same copy.
    EXPECT_EQ(cache.transposed(picture).cacheKey(), cache.transposed(picture).cacheKey());
}

// Each job runs once, whatever the number of threads side by side; no jobs, nothing to wait for.
TEST(PaintingThreads, RunEveryJobOnce)
{
    for (const int together : {1, 3, 64}) {
        std::vector<std::atomic<int>> runs(10);
        std::vector<std::function<void()>> jobs;
        for (auto &count : runs)
            jobs.emplace_back([&count] { ++count; });
        paint::paintOnPaintingThreads(jobs, together);
        for (const auto &count : runs)
            EXPECT_EQ(count.load(), 1) << together;
    }
    paint::paintOnPaintingThreads({}, 2);
}

// Blurred only where wanted, a pixel has exactly the value the whole blur gives it: a ring of
// wanted pixels round a disc, some near its edge and some beyond the kernel's reach of any.
TEST(Blur, WantedPixelsAsTheWholeBlur)
{
    QImage layer = blank(90, 60);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::black);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(40, 30), 18, 14);
    }
    for (double sigma : {0.8, 2.5, 6.0}) {
        std::vector<uchar> wanted(size_t(layer.width()) * layer.height(), 0);
        for (int y = 0; y < layer.height(); ++y) {
            for (int x = 0; x < layer.width(); ++x) {
                const double d = std::hypot(x - 40, (y - 30) * 18.0 / 14);
                wanted[size_t(y) * layer.width() + x] = (d > 15 && d < 22) || x > 84;
            }
        }
        const std::vector<float> whole = paint::blurredAlpha(layer, sigma);
        const std::vector<float> some = paint::blurredAlpha(layer, sigma, &wanted);
        for (size_t i = 0; i < wanted.size(); ++i) {
            if (wanted[i]) {
                ASSERT_EQ(some[i], whole[i]) << "sigma " << sigma << " at " << i;
            }
        }
    }
}

} // namespace
