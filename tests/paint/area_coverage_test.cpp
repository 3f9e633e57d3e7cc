#include "paint/area_coverage.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

// Straight edges the painter's antialiased fill covers by area too: the two agree to a level or
// two, where it rounds corners to its own sub-pixel grid. A shape cut wrongly at the grid's sides,
// an edge going the other way round, or a share carried wrongly along a row is off by far more.
TEST(AreaCoverage, CoversAsThePaintersFill)
{
    const struct
    {
        const char *name;
        std::vector<QPointF> corners;
    } shapes[] = {
        {"a rectangle off the pixel grid", {{1.25, 1.5}, {16.75, 1.5}, {16.75, 12.25}, {1.25, 12.25}}},
        {"a triangle", {{1.3, 1.2}, {17.6, 2.9}, {4.2, 13.7}}},
        {"the same the other way round", {{4.2, 13.7}, {17.6, 2.9}, {1.3, 1.2}}},
        {"a sliver narrower than a pixel", {{2.1, 0.4}, {2.6, 0.4}, {15.3, 13.8}, {14.9, 13.8}}},
        {"reaching past every side", {{-6.5, 3.3}, {9.2, -5.1}, {27.4, 6.6}, {11.8, 21.7}}},
        {"wholly left of the grid", {{-9, 2}, {-3, 2}, {-3, 9}, {-9, 9}}},
        {"bowed in", {{1, 1}, {18, 1}, {9.5, 5.5}, {18, 14}, {1, 14}}},
    };
    const int width = 19, height = 15;
    paint::AreaCoverage coverage;
    for (const auto &shape : shapes) {
        QImage painted(width, height, QImage::Format_Alpha8);
        painted.fill(0);
        {
            QPainter p(&painted);
            p.setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            path.addPolygon(QPolygonF(QList<QPointF>(shape.corners.begin(), shape.corners.end())));
            path.closeSubpath();
            p.fillPath(path, Qt::black);
        }
        // Filled over what was there before: every level is written.
        QImage levels(width, height, QImage::Format_Alpha8);
        levels.fill(0x5a);
        coverage.fill(shape.corners, width, height, levels.bits(), levels.bytesPerLine());
        int largest = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                largest = std::max(largest, std::abs(int(painted.constScanLine(y)[x])
                                                     - int(levels.constScanLine(y)[x])));
        }
        EXPECT_LE(largest, 2) << shape.name;
    }
}

} // namespace
