#pragma once

#include <QRegion>

// A region in logical pixels and the same in device pixels, each rounded outwards so that no
// pixel it touches is left out.
QRegion logicalToDevice(const QRegion &logical, qreal ratio);
QRegion deviceToLogical(const QRegion &device, qreal ratio);
