/*
 * Paints one frame of the rug in y-up coordinates. draw() takes its measurements from
 * foldGeometry(), paints the picture and the fold bands inside the cut outline, and then lays the
 * flaps over them with that clip gone. drawRugImage() serves the shadow pass, the flat picture and
 * the back of a flap alike, so the red placeholder folds just as a picture does. Clips, shadows,
 * blend modes and transforms are set inside CanvasStateGuard scopes, which keep them from reaching
 * the next layer.
 */
#include "rug_drawing.h"

#include "flap_geometry.h"
#include "fold_geometry.h"

#include <QFontDatabase>

#include <algorithm>

using paint::BlendMode;
using paint::Canvas;
using paint::CanvasStateGuard;
using paint::GradientStop;

namespace {

QColor rgba(double r, double g, double b, double a)
{
    // Only alpha is clamped, as it may be computed; callers keep the colour channels within 0 to 1
    // themselves.
    return QColor::fromRgbF(float(r), float(g), float(b), float(std::clamp(a, 0.0, 1.0)));
}

QColor black(double alpha)
{
    return rgba(0, 0, 0, alpha);
}

} // namespace

QString placeholderText()
{
    return QStringLiteral("Fant ikke teppe.png");
}

QFont placeholderFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(18);
    return font;
}

void draw(Canvas &ctx, const RugScene &scene, const RugPicture &picture)
{
    const FoldGeometry g = foldGeometry(scene);
    const QRectF &rug = g.rug;

    CanvasStateGuard settled(ctx);
    // Set before anything is painted, so that outline, picture, bands and flaps scale and turn as
    // one.
    applySettle(ctx, scene.bounds, g.flop);

    {
        // The clip also cuts the shadow pass and the bands, and leaves the folded-away corners
        // empty. The flaps are drawn after this block because they must not be cut by the outline.
        CanvasStateGuard clipped(ctx);
        ctx.addPath(rugOutlinePath(rug, g.folds));
        ctx.clip();
        {
            CanvasStateGuard shadowed(ctx);
            const ShadowShape shadow = rugShadow(g.totalLift);
            ctx.setShadow(shadow.offset, shadow.blur, black(0.5));
            drawRugImage(ctx, rug, picture);
        }
        // The shadow shows only where the picture lets it through.
        drawRugImage(ctx, rug, picture);
        drawFoldBands(ctx, g);
    }

    for (int i = 0; i < 4; ++i) {
        // The same threshold as in drawFoldBands(), so a corner gets both its band and its flap or
        // neither.
        if (g.folds[i] > minimumFold)
            drawFlap(ctx, g.corners[i], g.folds[i], rug, scene.lifts[i], picture);
    }
}

void applySettle(Canvas &ctx, QSizeF bounds, double flop)
{
    const double cx = bounds.width() / 2;
    const double cy = bounds.height() / 2;
    // The last call acts on a point first: the centre moves to the origin, the turn and scale
    // happen there, and the centre moves back. With flop 1, a point 400 from the centre ends up
    // 404.8 from it; with flop 0 nothing changes.
    ctx.translateCTM(cx, cy);
    ctx.scaleCTM(1 + 0.012 * flop, 1 + 0.012 * flop);
    ctx.rotateCTM(0.004 * flop);
    ctx.translateCTM(-cx, -cy);
}

std::array<GradientStop, 2> foldBandStops()
{
    return {{{0, black(0.38)}, {1, black(0)}}};
}

void drawFoldBands(Canvas &ctx, const FoldGeometry &g)
{
    const auto bandStops = foldBandStops();
    for (int i = 0; i < 4; ++i) {
        if (g.folds[i] <= minimumFold)
            continue;
        CanvasStateGuard band(ctx);
        const FoldBand b = foldBand(g.corners[i], g.folds[i]);
        ctx.drawLinearGradient(bandStops, b.start, b.end);
    }
}

QRectF pictureRect(QRectF rect, QRectF rugBounds)
{
    // Scales the whole unit square, then shifts it so that rugBounds lands on rect. For rect (100,
    // 50, 400 x 200) and rugBounds (0.1, 0.2, 0.8 x 0.5), sx is 500 and sy 400, giving (50, -30,
    // 500 x 400); its opaque part starts at 50 + 0.1 * 500 = 100 again. Neither side of rugBounds
    // may be zero, since both are divisors.
    const double sx = rect.width() / std::abs(rugBounds.width());
    const double sy = rect.height() / std::abs(rugBounds.height());
    // y-up: top() is the lower edge.
    return QRectF(rect.left() - sx * rugBounds.left(), rect.top() - sy * rugBounds.top(), sx, sy);
}

void drawRugImage(Canvas &ctx, QRectF rect, const RugPicture &picture)
{
    if (!picture.image.isNull()) {
        ctx.drawImage(pictureRect(rect, picture.rugBounds), picture.image);
        return;
    }
    ctx.setFillColor(rgba(0.55, 0.12, 0.16, 1));
    ctx.fillRect(rect);
    const QFont font = placeholderFont();
    // Measured in the font it is drawn with, so that starting half the width left of the centre
    // centres the text.
    const double w = Canvas::textSize(placeholderText(), font).width();
    ctx.drawText(QPointF(rect.center().x() - 0.5 * w, rect.center().y()), placeholderText(), font,
                 Qt::white);
}

const FlapColours &flapColours()
{
    // Built on the first call and shared by later ones. The values are positional and must follow
    // the member order of FlapColours.
    static const FlapColours colours {
        black(0.55),
        rgba(0.8, 0.72, 0.58, 1),
        0.16,
        rgba(0.84, 0.77, 0.63, 0.82),
        black(0.1),
        black(0.09),
        {{{0, black(0.45)}, {0.5, black(0.05)}, {1, rgba(1, 1, 1, 0.22)}}},
        black(0.25)};
    return colours;
}

void drawFlap(Canvas &ctx, const Corner &corner, double s, QRectF rug, double lift,
              const RugPicture &picture)
{
    const FlapGeometry f = flapGeometry(corner, s, lift);
    const FlapColours &colours = flapColours();
    const QPainterPath outline = flapOutline(f);
    const double px = corner.point.x(), py = corner.point.y();

    {
        // The opaque body casts the flap's shadow. The guard ends it here, so the layers above
        // cast none of their own.
        CanvasStateGuard body(ctx);
        ctx.setShadow(f.shadowOffset, f.shadowBlur, colours.shadow);
        ctx.addPath(outline);
        ctx.setFillColor(colours.body);
        ctx.fillPath();
    }
    {
        // The back of the cloth: the folded-over piece of the rug, mirrored and faint.
        CanvasStateGuard back(ctx);
        ctx.addPath(outline);
        ctx.clip();
        // Read from the last call up, this mirrors a point across the fold line. Relative to the
        // corner and pointing into the rug, (u, v) becomes (-v, -u) and then (s - v, s - u): the
        // corner (0, 0) lands on (s, s), while (s, 0) on the fold line stays put. dx and dy are +1
        // or -1, so the same scaling both enters and leaves the corner's directions.
        ctx.translateCTM(px, py);
        ctx.scaleCTM(corner.dx, corner.dy);
        ctx.translateCTM(s, s);
        ctx.concatCTM(QTransform(0, -1, -1, 0, 0, 0));
        ctx.scaleCTM(corner.dx, corner.dy);
        ctx.translateCTM(-px, -py);
        ctx.setAlpha(colours.backAlpha);
        ctx.setBlendMode(BlendMode::multiply);
        drawRugImage(ctx, rug, picture);
    }
    {
        CanvasStateGuard surface(ctx);
        ctx.addPath(outline);
        // This clip gives the cloth, the threads and the sheen the flap's shape; the fill and the
        // lines themselves may run past it.
        ctx.clip();
        ctx.setFillColor(colours.cloth);
        ctx.fillRect(rug);

        const QRectF &t = f.threadBounds; // y-up: top() is ymin
        ctx.setBlendMode(BlendMode::multiply);
        ctx.setStrokeColor(colours.acrossThreads);
        ctx.setLineWidth(1);
        for (double x : verticalThreads(f)) {
            ctx.moveTo(QPointF(x, t.top() - 2));
            ctx.lineTo(QPointF(x, t.bottom() + 2));
        }
        ctx.strokePath();

        // The sheen ends in translucent white, which would leave no trace under multiply, so it
        // needs the normal mode between the two sets of threads.
        ctx.setBlendMode(BlendMode::normal);
        ctx.drawLinearGradient(colours.sheen, f.m, f.c);

        ctx.setBlendMode(BlendMode::multiply);
        ctx.setStrokeColor(colours.alongThreads);
        ctx.setLineWidth(1);
        for (double y : horizontalThreads(f)) {
            ctx.moveTo(QPointF(t.left(), y));
            ctx.lineTo(QPointF(t.right(), y));
        }
        ctx.strokePath();
    }
    {
        CanvasStateGuard crease(ctx);
        ctx.setLineCap(Qt::RoundCap);
        // The wide light line goes first and the thin dark one over it. The light one's alpha
        // comes from the geometry and is clamped in rgba().
        ctx.setStrokeColor(rgba(1, 1, 1, f.creaseAlpha));
        ctx.setLineWidth(2.5);
        ctx.moveTo(f.a);
        ctx.lineTo(f.b);
        ctx.strokePath();
        ctx.setStrokeColor(colours.darkLine);
        ctx.setLineWidth(1);
        ctx.moveTo(f.darkStart);
        ctx.lineTo(f.darkEnd);
        ctx.strokePath();
    }
}
