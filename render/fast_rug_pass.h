#pragma once

#include "fold_geometry.h"
#include "rug_scene.h"

#include "platform/canvas.h"

#include <QImage>

#include <array>
#include <vector>

// The drawing pass assembled from parts kept between frames: the picture as placed on the rug,
// its shadow blurred at a quarter of the resolution, and each flap as a finished layer while its
// lift holds. Gives the same frame as the step-by-step pass up to a few levels of the shadows
// and the antialiased edges of flaps and cuts.
class FastRugPass
{
public:
    const QImage &render(const QImage &picture, const RugScene &scene, qreal devicePixelRatio);

private:
    struct Placement
    {
        QSizeF bounds;
        qreal ratio = 0;
        double imageAspect = 0;
        QRectF rugBounds;
        double flop = 0;
        qint64 picture = 0;
        bool operator==(const Placement &) const = default;
    };
    // The picture drawn once on the rug, clipped to the rug rectangle, in frame pixels.
    struct PictureLayer
    {
        Placement key;
        bool valid = false;
        QImage image;
        QPoint origin;
        // Where the picture is not opaque inside the rug rectangle, the rug's shadow shows:
        // runs of such pixels and how much of each the rectangle covers.
        struct Run
        {
            int y, x0, x1;
            size_t coverage; // index of x0's entry in coverages
        };
        std::vector<Run> runs;
        std::vector<quint8> coverages;
        // The picture unclipped at a quarter of the resolution: what casts the shadow.
        QImage caster;
        QPoint casterOrigin; // frame pixels
        // The picture with the shadow of this total lift showing through.
        QImage shaded;
        double shadedLift = -1;
    };
    struct FlapLayer
    {
        Placement key;
        double fold = -1;
        double lift = 0;
        QImage image;
        QPoint origin;
    };

    void preparePicture(const QImage &picture, const RugScene &scene, const FoldGeometry &g,
                        qreal ratio);
    void composeBase();
    void shadeThroughPicture(const FoldGeometry &g, qreal ratio);
    void cutAndBand(const RugScene &scene, const FoldGeometry &g);
    void prepareFlap(int corner, const QImage &picture, const RugScene &scene,
                     const FoldGeometry &g, qreal ratio);

    Placement placement;
    platform::PrescaleCache prescaled;
    PictureLayer base;
    std::array<FlapLayer, 4> flaps;
    QImage frame;
    QRect dirty; // what the previous frame painted
};
