/*
 * Holds the rug's states as plain data and turns each into a RugScene for a given picture, so that
 * tests drawing one state by different routes start from equal input.
 */
#pragma once

#include "render/rug_image.h"
#include "render/rug_scene.h"

#include <QImage>
#include <QString>

#include <vector>

// The rug's named states, shared by the gallery and the comparison with the reference drawing.
struct GalleryState
{
    QString name;
    std::array<double, 4> lifts {};
    double settle = 0;
    bool withPicture = true;
    qreal ratio = 1;
    QSizeF bounds {1177, 730};

    RugScene scene(const QImage &picture) const
    {
        RugScene s;
        s.bounds = bounds;
        s.lifts = lifts;
        s.settle = settle;
        if (withPicture && !picture.isNull()) {
            s.rugBounds = Rug::opaqueBounds(picture);
            // The opaque bounds are fractions of the picture, so this is the aspect of the opaque
            // part in pixels: 320 by 180 within 370 by 230 gives 16:9.
            s.imageAspect
                = picture.width() * s.rugBounds.width() / (picture.height() * s.rugBounds.height());
        }
        return s;
    }
};

inline std::vector<GalleryState> galleryStates()
{
    // Values fill the members in declaration order and those left out keep their defaults, so
    // reordering GalleryState's members would break this list.
    return {
        {"flat", {0, 0, 0, 0}},
        {"hover_corner_0", {0.14, 0, 0, 0}},
        {"drag_corner_2", {0, 0.04, 1.0, 0.04}},
        {"all_corners_lifted", {0.85, 0.85, 0.85, 0.85}},
        {"mid_flop", {-0.04, -0.05, -0.03, -0.05}, 0.12},
        {"flop_with_corners_lifted", {0.8, 0.7, 0.9, 0.6}, 0.09},
        {"no_picture", {0.35, 0, 0, 0}, 0, false},
        {"drag_corner_2_hidpi", {0, 0.04, 1.0, 0.04}, 0, true, 2, {620, 384}},
        {"all_corners_lifted_hidpi", {0.85, 0.85, 0.85, 0.85}, 0, true, 2, {620, 384}},
    };
}

// The rug picture the program ships.
inline QImage galleryPicture()
{
    return QImage(QStringLiteral(KVASTRO_SOURCE_DIR "/render/teppe.png"));
}
