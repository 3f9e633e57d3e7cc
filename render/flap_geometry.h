#pragma once

#include "rug_geometry.h"

#include <QPainterPath>
#include <QRectF>
#include <QTransform>

#include <vector>

// A lifted corner folded back over the rug, y-up. s is the fold distance, lift the corner's raw
// lift.
struct FlapGeometry
{
    QPointF a; // fold line on the edge along x
    QPointF b; // fold line on the edge along y
    QPointF c; // the tip: the corner mirrored across the fold line
    QPointF m; // middle of the fold line
    double bulge = 0; // how far the curved edges bow out, relative to s
    QPointF controlAC;
    QPointF controlCB;
    QPointF shadowOffset;
    double shadowBlur = 0;
    double creaseAlpha = 0;
    QRectF threadBounds; // y-up: top() is ymin
    QPointF darkStart; // the thin dark line beside the fold
    QPointF darkEnd;
};

FlapGeometry flapGeometry(const Corner &corner, double s, double lift);

// A to C to B along the bowed edges, closed by the fold line.
QPainterPath flapOutline(const FlapGeometry &flap);
// The same outline placed by `to`, its curves in straight steps that stray from them by a
// sixteenth of a unit of the far side at most.
QPolygonF flapPolygon(const FlapGeometry &flap, const QTransform &to);

// Positions of the weave's threads, every 3 from the low bound as far as the high one.
std::vector<double> verticalThreads(const FlapGeometry &flap);
std::vector<double> horizontalThreads(const FlapGeometry &flap);

// Mirrors the rug across the fold line: in the corner's own measure (u, v) a point lands at
// (s - v, s - u).
QTransform flapBackTransform(const Corner &corner, double s);
