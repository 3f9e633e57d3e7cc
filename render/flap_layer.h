#pragma once

#include "flap_geometry.h"
#include "rug_drawing.h"

#include "paint/canvas.h"

#include <QImage>
#include <QRect>
#include <QTransform>

#include <array>
#include <vector>

// A flap's layer painted straight into its pixels: what drawFlap paints onto a clear layer, the
// body with its shadow, the mirrored back, the cloth, both weaves and the sheen taken in one go
// per pixel in the painter's own 8-bit steps, and the crease lines by the painter. Once made,
// bands of rows can be painted side by side.
class FlapLayerPainter
{
public:
    // ctm maps the rug's y-up space to frame pixels, of which ratio make a logical pixel; area is
    // the layer's place in the frame.
    FlapLayerPainter(const Corner &corner, double s, double lift, QRectF rug,
                     const RugPicture &picture, const QTransform &ctm, QRect area, double ratio,
                     paint::PrescaleCache *cache);

    // The frame pixels a flap's layer needs: its body, its shadow and its crease.
    static QRect reach(const FlapGeometry &flap, const QTransform &ctm, double ratio);

    // Paints the layer's rows from top to bottom (excluded), every pixel of them.
    void paintRows(QImage &layer, int top, int bottom) const;

private:
    // The weave's threads of one direction, in the rug's space: at first, first + 3, ... (the
    // last one's index lastIndex) across them, each from `from` to `to` along them.
    struct Threads
    {
        double first = 0, lastIndex = 0, from = 0, to = 0;
        float alpha = 0;
    };
    double threadSide(const Threads &t, double across) const;
    double threadLength(const Threads &t, double along) const;
    QRgb backAt(double x, double y) const;
    void paintCrease(QRgb *out, int row) const;

    FlapGeometry f;
    QTransform ctm;
    QTransform toUser; // frame pixels to the rug's space
    QRect area;
    double scale = 1; // frame pixels per unit of the rug's space
    QImage mask; // the outline's coverage, Alpha8, the layer's size

    // The body's shadow: the outline's coverage blurred on a coarser grid reaching past the layer.
    std::vector<float> shadow;
    int shadowWidth = 0, shadowHeight = 0;
    double shadowScale = 1;
    QPointF shadowOrigin; // frame pixels, the grid's corner
    QPointF shadowOffset; // frame pixels

    QImage back; // the picture as resampled for the mirrored draw, turned about its diagonal
    QTransform toBack; // frame pixels to its pixels
    const uchar *backBits = nullptr;
    qsizetype backStride = 0;
    int backWidth = 0, backHeight = 0;

    // Upright, what share of each column the threads cover: across them, and along them.
    bool upright = false;
    std::vector<float> verticalSide, horizontalLength;
    // Upright, where each column of the layer reads the mirrored back, and the run of columns
    // that read it.
    struct BackColumn
    {
        int x1 = 0, x2 = 0;
        uint dist = 0;
        bool valid = false;
    };
    bool squareBack = false;
    std::vector<BackColumn> backColumns;
    int backFrom = 0, backTo = -1;
    // The shadow's grid cell and fraction under each column.
    std::vector<int> shadowCell;
    std::vector<float> shadowFraction;

    Threads vertical, horizontal;
    QPointF sheenStart, sheenAlong; // the sheen's axis in the rug's space, over its squared length
    double sheenLength = 0; // in frame pixels

    struct CreaseLine
    {
        QPointF from, to; // layer pixels
        double top = 0, bottom = 0;
        double width = 0;
        QRgb colour = 0;
    };
    std::array<CreaseLine, 2> crease;
};
