#pragma once

#include "convex_coverage.h"

#include <QImage>
#include <QPointF>
#include <QTransform>

namespace paint {

// Paints rows [from, to) of target with source mapped onto it by toTarget (source pixels to target
// pixels), sampled bilinearly as the painter's smooth transform samples it, and cut to a convex
// shape with antialiased edges. Every pixel of those rows is written: what lay there is replaced,
// and outside the shape the rows become transparent. The shape lies within the picture as placed;
// beyond it, the picture's edge pixels would repeat. The target is premultiplied ARGB32.
//
// The painter samples each row in runs, each from where it begins: where a drawing clipped to
// another convex shape is to be matched, clip tells where its runs begin and end.
void paintTransformedRows(QImage &target, int from, int to, const QImage &source,
                          const QTransform &toTarget, const ConvexCoverage &shape,
                          const ConvexCoverage *clip = nullptr);

} // namespace paint
