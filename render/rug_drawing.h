#pragma once

#include "fold_geometry.h"
#include "rug_geometry.h"
#include "rug_scene.h"

#include "paint/canvas.h"

#include <QFont>
#include <QImage>

#include <array>

// The rug's picture as the drawing places it: its opaque part (unit square, y-up) lands on the
// rectangle it is drawn into. A null image draws the red placeholder.
struct RugPicture
{
    const QImage &image;
    QRectF rugBounds {0, 0, 1, 1};
};

// One whole frame of the rug: shadow, picture cut along the fold lines, fold bands and flaps, all
// in the flop's scale and turn. Leaves the canvas state as it found it.
void draw(paint::Canvas &ctx, const RugScene &scene, const RugPicture &picture);

// The flop's scale and turn about the centre of the bounds, applied to the canvas.
void applySettle(paint::Canvas &ctx, QSizeF bounds, double flop);

// The colours of a fold band, from the fold line to the folded tip.
std::array<paint::GradientStop, 2> foldBandStops();
// The shadow bands beside the fold lines, in the canvas' current clip.
void drawFoldBands(paint::Canvas &ctx, const FoldGeometry &g);

// Where the whole picture lands when its opaque part, rugBounds (unit square fractions), covers
// rect.
QRectF pictureRect(QRectF rect, QRectF rugBounds);
// The picture stretched so that its opaque part covers rect, in the canvas' current state.
void drawRugImage(paint::Canvas &ctx, QRectF rect, const RugPicture &picture);

// What a flap is painted in, besides its crease (whose alpha grows with the lift): the shadow,
// the body, the back's opacity, the cloth, the threads across and along, the sheen from the fold
// to the tip, and the thin dark line beside the fold.
struct FlapColours
{
    QColor shadow;
    QColor body;
    double backAlpha = 0;
    QColor cloth;
    QColor acrossThreads;
    QColor alongThreads;
    std::array<paint::GradientStop, 3> sheen;
    QColor darkLine;
};
const FlapColours &flapColours();

// The flap of a corner lifted so far that its fold line cuts the edges s from it.
void drawFlap(paint::Canvas &ctx, const Corner &corner, double s, QRectF rug, double lift,
              const RugPicture &picture);

// What the placeholder writes, and in which font.
QString placeholderText();
QFont placeholderFont();
