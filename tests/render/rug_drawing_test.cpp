#include "gallery_scenes.h"

#include "render/fold_geometry.h"
#include "render/rug_drawing.h"
#include "render/rug_renderer.h"

#include <QColor>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// 370 x 230 with a 25 pixel clear margin: the opaque part is 320 x 180, 16:9. Its lowest 20 rows
// are translucent, so the rug's shadow can show through them.
const QColor fieldColor(40, 90, 160);
constexpr int translucentAlpha = 100;

QImage testPicture()
{
    QImage picture(370, 230, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.fillRect(25, 25, 320, 160, fieldColor);
    QColor strip = fieldColor;
    strip.setAlpha(translucentAlpha);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(25, 185, 320, 20, strip);
    return picture;
}

RugScene testScene(std::array<double, 4> lifts = {}, double settle = 0)
{
    RugScene s;
    s.bounds = QSizeF(620, 384.4);
    s.imageAspect = 16.0 / 9.0;
    s.rugBounds = QRectF(25.0 / 370, 25.0 / 230, 320.0 / 370, 180.0 / 230);
    s.lifts = lifts;
    s.settle = settle;
    return s;
}

// The pixel under a point in rug view coordinates (y up).
constexpr double viewHeight = 384.4;

QColor at(const QImage &frame, QPointF p)
{
    const qreal r = frame.devicePixelRatio();
    const int x = int(std::floor(p.x() * r));
    const int y = int(std::floor((viewHeight - p.y()) * r));
    return QColor::fromRgba(frame.pixel(x, y));
}

int lightness(QColor c)
{
    return c.red() + c.green() + c.blue();
}

const QRectF rug(36, 38.075, 548, 308.25); // y-up: top() is the lower edge

TEST(RugDrawing, FlatRugIsOpaqueInsideAndClearOutside)
{
    RugRenderer renderer(testPicture());
    const QImage frame = renderer.render(testScene(), 1);
    ASSERT_EQ(frame.size(), QSize(620, 385)); // the last row partly covered

    const QColor inside = at(frame, rug.center());
    EXPECT_EQ(inside.alpha(), 255);
    EXPECT_NEAR(inside.blue(), fieldColor.blue(), 2);
    for (QPointF outside : {QPointF(10, 10), QPointF(rug.center().x(), rug.top() - 3),
                            QPointF(rug.right() + 2, rug.center().y()), QPointF(600, 370)})
        EXPECT_EQ(at(frame, outside).alpha(), 0) << outside.x() << "," << outside.y();

    // The translucent lowest rows: the shadow falling from the rug above darkens them beyond
    // what the picture drawn twice would give.
    const double a = translucentAlpha / 255.0;
    const double twice = 1 - (1 - a) * (1 - a);
    const QColor strip = at(frame, QPointF(rug.center().x(), rug.top() + 28));
    EXPECT_GT(strip.alphaF(), twice + 0.05);
    EXPECT_LT(strip.blue(), fieldColor.blue() * twice + 5);
}

TEST(RugDrawing, LiftedCornerIsCutAndFoldedBack)
{
    RugRenderer renderer(testPicture());
    const QImage frame = renderer.render(testScene({0.35, 0, 0, 0}), 1);
    const QPointF p = rug.topLeft(); // corner 0, lower left
    const double s = 49.62825;

    // Cut away near the corner.
    EXPECT_EQ(at(frame, p + QPointF(4, 4)).alpha(), 0);
    EXPECT_EQ(at(frame, p + QPointF(s / 3, 3)).alpha(), 0);

    // The flap: cloth colour, warm and light, unlike the blue rug.
    const QColor flap = at(frame, p + QPointF(0.8 * s, 0.8 * s));
    EXPECT_EQ(flap.alpha(), 255);
    EXPECT_GT(flap.red(), 130);
    EXPECT_GT(flap.red(), flap.green());
    EXPECT_GT(flap.green(), flap.blue());

    // The fold band darkens the rug beside the flap, compared with the same rug far away.
    const QColor band = at(frame, p + QPointF(1.12 * s, 0.8 * s));
    const QColor plain = at(frame, p + QPointF(4 * s, 0.8 * s));
    EXPECT_EQ(band.alpha(), 255);
    EXPECT_LT(lightness(band), lightness(plain) - 30);
}

// Where the rug begins, looking along a line from outside towards the centre.
double edgeAlong(const QImage &frame, QPointF from, QPointF towards)
{
    const QPointF step = (towards - from) / 1000;
    for (int i = 0; i <= 1000; ++i) {
        if (at(frame, from + step * i).alpha() > 127)
            return i;
    }
    return 1000;
}

TEST(RugDrawing, FlopScalesAndTurnsTheRug)
{
    RugRenderer renderer(testPicture());
    const double flop = 10; // beyond a real flop, so the motion shows in whole pixels
    const QImage frame = renderer.render(testScene({}, flop), 1);
    const QPointF centre(310, 192.2);

    // Scaled by 1.12 about the centre: 306.9 either side at the middle row.
    const double left = 310 * edgeAlong(frame, QPointF(0, centre.y()), centre) / 1000;
    const double right = 620 - 310 * edgeAlong(frame, QPointF(620, centre.y()), centre) / 1000;
    EXPECT_NEAR(310 - left, 0.5 * 548 * 1.12, 1.5);
    EXPECT_NEAR(right - 310, 0.5 * 548 * 1.12, 1.5);

    // Turned anticlockwise by 0.04: the upper edge stands higher on the right, by 0.04 per pixel.
    auto topAt = [&](double x) {
        return 384 - 192.2 * edgeAlong(frame, QPointF(x, 384), QPointF(x, 192.2)) / 1000;
    };
    EXPECT_NEAR(topAt(510) - topAt(110), 400 * std::tan(0.04), 1.5);
    EXPECT_NEAR((topAt(510) + topAt(110)) / 2 - centre.y(), 0.5 * 308.25 * 1.12, 1.5);
}

TEST(RugDrawing, PlaceholderIsRedWithWhiteTextAboveTheMiddle)
{
    RugRenderer renderer {QImage()};
    RugScene scene = testScene();
    scene.rugBounds = QRectF(0, 0, 1, 1);
    const QImage frame = renderer.render(scene, 1);

    const QColor red = at(frame, rug.topLeft() + QPointF(30, 30));
    EXPECT_NEAR(red.red(), 140, 1);
    EXPECT_NEAR(red.green(), 31, 1);
    EXPECT_NEAR(red.blue(), 41, 1);
    EXPECT_EQ(red.alpha(), 255);

    const double w = paint::Canvas::textSize(placeholderText(), placeholderFont()).width();
    const QPointF mid = rug.center();
    int whiteAbove = 0, whiteBelow = 0, whiteBeside = 0;
    for (double y = mid.y() - 20; y < mid.y() + 24; y += 1) {
        for (double x = mid.x() - w; x < mid.x() + w; x += 1) {
            if (lightness(at(frame, QPointF(x, y))) < 600)
                continue;
            if (std::abs(x - mid.x()) > 0.5 * w + 1)
                ++whiteBeside;
            else if (y >= mid.y())
                ++whiteAbove;
            else
                ++whiteBelow;
        }
    }
    EXPECT_GT(whiteAbove, 100);
    EXPECT_EQ(whiteBeside, 0);
    EXPECT_LT(whiteBelow, whiteAbove / 10); // only descenders reach below the line
}

TEST(RugDrawing, DrawsAtThePixelRatio)
{
    RugRenderer renderer(testPicture());
    const QImage frame = renderer.render(testScene({0, 0, 1, 0}), 2);
    EXPECT_EQ(frame.size(), QSize(1240, 769));
    EXPECT_EQ(frame.devicePixelRatio(), 2);
    // The rug's upper edge lies where it should, to the pixel.
    EXPECT_EQ(at(frame, QPointF(300, rug.bottom() + 0.5)).alpha(), 0);
    EXPECT_EQ(at(frame, QPointF(300, rug.bottom() - 1.5)).alpha(), 255);
}

// Every save of the painter's state has its restore in every state the rug can be drawn in.
TEST(RugDrawing, LeavesNoUnbalancedPainterState)
{
    static QStringList complaints;
    complaints.clear();
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) {
              if (message.contains("QPainter"))
                  complaints << message;
          });
    const QImage picture = testPicture();
    for (const GalleryState &state : galleryStates()) {
        RugRenderer renderer(state.withPicture ? picture : QImage());
        RugScene scene = testScene(state.lifts, state.settle);
        renderer.render(scene, state.ratio);
        RugRenderer::renderReference(picture, scene, state.ratio);
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(complaints.isEmpty()) << complaints.join('\n').toStdString();
}

} // namespace
