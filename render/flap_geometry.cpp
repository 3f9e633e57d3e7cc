/*
 * Works out a folded corner from its point, its directions and the fold distance. flapGeometry()
 * comes first: the outline, as a path or in straight steps, and the thread positions are all
 * derived from its result. flapBackTransform() needs the corner and s alone.
 */
#include "flap_geometry.h"

#include <algorithm>
#include <cmath>

FlapGeometry flapGeometry(const Corner &corner, double s, double lift)
{
    const double px = corner.point.x(), py = corner.point.y();
    const double dx = corner.dx, dy = corner.dy;
    const double ax = px + dx * s;
    const double by = py + dy * s;

    FlapGeometry f;
    // For a corner at (0, 0) with dx = dy = 1, s = 40 and lift 0, a is (40, 0), b (0, 40), c (40,
    // 40), m (20, 20) and controlAC (43.2, 16.8).
    f.a = QPointF(ax, py);
    f.b = QPointF(px, by);
    f.c = QPointF(ax, by);
    f.m = QPointF((px + ax) / 2, (py + by) / 2);
    f.bulge = 1.08 + 0.1 * lift;
    f.controlAC = QPointF(px + dx * s * f.bulge, py + dy * s * 0.42);
    f.controlCB = QPointF(px + dx * s * 0.42, py + dy * s * f.bulge);
    f.shadowOffset = QPointF(dx * (9 * lift + 3), dy * (9 * lift + 3));
    f.shadowBlur = 22 * lift + 8;
    f.creaseAlpha = 0.35 + 0.25 * lift;
    // A negative dx or dy reverses the ends, so they are sorted to keep the rectangle's size
    // positive.
    const double xmin = std::min(px, ax) - 2, xmax = std::max(px, ax) + 2;
    const double ymin = std::min(py, by), ymax = std::max(py, by);
    f.threadBounds = QRectF(QPointF(xmin, ymin), QPointF(xmax, ymax));
    f.darkStart = QPointF(ax - 1.5 * dx, py - 1.5 * dy);
    f.darkEnd = QPointF(px - 1.5 * dx, by - 1.5 * dy);
    return f;
}

QPainterPath flapOutline(const FlapGeometry &flap)
{
    QPainterPath path;
    path.moveTo(flap.a);
    path.quadTo(flap.controlAC, flap.c);
    path.quadTo(flap.controlCB, flap.b);
    path.closeSubpath();
    return path;
}

QPolygonF flapPolygon(const FlapGeometry &flap, const QTransform &to)
{
    QPolygonF polygon;
    const QPointF a = to.map(flap.a);
    polygon << a;
    // A quadratic's steps stray from it by an eighth of its bend over the square of their count.
    auto curve = [&](QPointF from, QPointF control, QPointF end) {
        const QPointF bend = from - 2 * control + end;
        // A bend of 32 gives sqrt(64) = 8 steps. Even a straight curve takes one, which adds its
        // end point.
        const int steps
            = std::clamp(int(std::ceil(std::sqrt(2 * std::hypot(bend.x(), bend.y())))), 1, 64);
        for (int i = 1; i <= steps; ++i) {
            const double t = double(i) / steps;
            polygon << (1 - t) * (1 - t) * from + 2 * t * (1 - t) * control + t * t * end;
        }
    };
    const QPointF c = to.map(flap.c);
    curve(a, to.map(flap.controlAC), c);
    curve(c, to.map(flap.controlCB), to.map(flap.b));
    return polygon;
}

namespace {

std::vector<double> every3(double from, double to)
{
    std::vector<double> out;
    // From 0 to 10 this gives 0, 3, 6 and 9; a low bound above the high one gives nothing.
    for (double x = from; x <= to; x += 3)
        out.push_back(x);
    return out;
}

} // namespace

std::vector<double> verticalThreads(const FlapGeometry &flap)
{
    return every3(flap.threadBounds.left(), flap.threadBounds.right());
}

std::vector<double> horizontalThreads(const FlapGeometry &flap)
{
    return every3(flap.threadBounds.top(), flap.threadBounds.bottom());
}

QTransform flapBackTransform(const Corner &corner, double s)
{
    const double px = corner.point.x(), py = corner.point.y();
    // The calls a context gets, in order; each applies before the ones already made.
    QTransform t = QTransform::fromTranslate(px, py);
    t = QTransform::fromScale(corner.dx, corner.dy) * t;
    t = QTransform::fromTranslate(s, s) * t;
    // Turns (u, v) into (-v, -u), which the shift by s makes (s - v, s - u). The corner, (0, 0),
    // lands on the tip (s, s), while (s, 0) on the fold line stays put.
    t = QTransform(0, -1, -1, 0, 0, 0) * t;
    t = QTransform::fromScale(corner.dx, corner.dy) * t;
    return QTransform::fromTranslate(-px, -py) * t;
}
