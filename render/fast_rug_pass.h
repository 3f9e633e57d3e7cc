#pragma once

#include "flap_layer.h"
#include "fold_geometry.h"
#include "rug_scene.h"

#include "paint/canvas.h"
#include "paint/transformed_image.h"

#include <QImage>
#include <QRegion>

#include <array>
#include <memory>
#include <span>
#include <vector>

// The drawing pass assembled from parts kept between frames: the picture as placed on the rug,
// its shadow blurred at a fraction of the resolution, and each flap as a finished layer while
// its lift holds. The frame itself is kept too: only what changed since the previous frame is
// painted again. Gives the same frame as the step-by-step pass up to a few levels of the
// shadows and the antialiased edges of flaps and cuts.
//
// The pieces are painted side by side on Qt's painting threads; render() returns when the
// frame is complete.
class FastRugPass
{
public:
    const QImage &render(const QImage &picture, const RugScene &scene, qreal devicePixelRatio);
    // The frame pixels in which the frame render() returned last differs from the one it
    // returned before (all of them for a first frame or a new size); empty when it is the same.
    const QRegion &changedRegion() const { return changed; }
    // Lets go of what only the frames of the same animation would use again.
    void releaseKept();

private:
    struct Placement
    {
        QSizeF bounds;
        qreal ratio = 0;
        double imageAspect = 0;
        QRectF rugBounds;
        double flop = 0;
        qint64 picture = 0;
        // Turned, the picture is sampled in runs cut at the corners' folds.
        std::array<double, 4> turnedFolds {};
        bool operator==(const Placement &) const = default;
    };
    static Placement placementOf(const QImage &picture, const RugScene &scene,
                                 const FoldGeometry &g, qreal ratio);
    // The picture drawn once on the rug, clipped to the rug rectangle, in frame pixels.
    struct PictureLayer
    {
        Placement key;
        bool valid = false;
        quint64 version = 0;
        // The picture, and where the shadow shows through it, the shadow of shade.lift: a view
        // of the box in a frame of its own, clear beyond it, shown as it is when nothing else
        // shows.
        QImage image;
        QImage whole;
        std::vector<QRect> beyond; // painted beyond the box: cleared before the picture is placed
        QPoint origin;
        // Where the picture is not opaque inside the rug rectangle, the rug's shadow shows:
        // runs of such pixels, and for each pixel what it shows without the shadow and how much
        // of the shadow's alpha it adds, as the rectangle covers it. Found in bands of rows side
        // by side, and kept so, in order.
        struct Run
        {
            int y, x0, x1;
            size_t entry; // index of x0's entry in the pixels' lists
        };
        struct Runs
        {
            std::vector<Run> runs;
            std::vector<QRgb> colour; // the picture drawn twice, its alpha left out
            std::vector<float> alone; // that alpha
            std::vector<float> weight; // the alpha one level of blurred shadow adds
        };
        std::vector<Runs> runs;
        // The picture unclipped at a quarter and an eighth of the resolution: what casts the
        // shadow, for narrow and for wide blurs.
        QImage caster;
        QImage coarseCaster;
        Placement casterKey; // the placement it is drawn for, without the flop
        QPoint casterOrigin; // frame pixels, without the flop
        quint64 shadedVersion = 0;
    };
    struct FlapLayer
    {
        Placement key;
        double fold = -1;
        double lift = 0;
        QImage image;
        QPoint origin;
        std::vector<QRgb> pixels; // the image's memory, kept for the next size
        // Set while the layer waits to be painted, band by band.
        std::unique_ptr<FlapLayerPainter> painter;
    };

    // Points the picture's view at its box in the whole.
    void viewPicture(QRect box);
    // Makes room for the picture when its placement changed: true then.
    bool placePicture(const QImage &picture, const RugScene &scene, const FoldGeometry &g,
                      const Placement &key, qreal ratio);
    // Makes room for the shadow's caster when it is drawn anew: true then.
    bool placeCaster(const QImage &picture, const RugScene &scene, const FoldGeometry &g,
                     qreal ratio);
    // The picture resampled to the sizes this placement draws it at (and the caster, if cast),
    // for the pieces to find.
    void prepareResampled(const QImage &picture, const RugScene &scene, const FoldGeometry &g,
                          qreal ratio, bool cast);
    // Frame pixels to the shadow's grid, its pixel centres at whole numbers.
    QTransform shadeGrid(const RugScene &scene, qreal ratio) const;
    void paintPictureRows(const QImage &picture, const RugScene &scene, const FoldGeometry &g,
                          qreal ratio, uchar *bits, int from, int to);
    void paintCaster(const QImage &picture, const RugScene &scene, const FoldGeometry &g);
    // The runs of the picture's rows from `from` to `to` (excluded).
    void findRuns(const RugScene &scene, const FoldGeometry &g, qreal ratio, int from, int to,
                  PictureLayer::Runs &out) const;
    // Blurs the rug's shadow for a new total lift: true then, and shadeRows puts it into the
    // picture's runs between the frame's rows top and bottom (excluded), noting, row by row, the
    // spans of pixels that it changed. runsKept: the picture's runs are those found for an
    // earlier frame and read upright, and the shadow is needed only where they read it.
    bool prepareShade(const FoldGeometry &g, qreal ratio, bool runsKept);
    void shadeRows(int top, int bottom, std::vector<QRect> &changedSpans);
    void shadeRuns(const PictureLayer::Runs &part, int top, int bottom, QRgb *shadedBits,
                   std::vector<QRect> &changedSpans);
    // Lays the flap's layer over the frame's rows from top to bottom (excluded).
    void layFlapRows(int corner, int top, int bottom);
    // Prepares the flap's layer for painting anew at rect (frame pixels).
    void prepareFlap(int corner, const QImage &picture, const RugScene &scene,
                     const FoldGeometry &g, const QTransform &ctm, QRect rect, qreal ratio);
    // What brings the frame back to the shaded picture alone: rectangles to copy from it (or
    // clear outside it), and whether the picture's runs are to be copied too.
    struct Restore
    {
        std::vector<QRect> rects;
        bool runs = false;
    };
    Restore planRestore();
    // Restores the frame's rows from top to bottom (excluded).
    void restore(const Restore &plan, int top, int bottom);
    void restoreSpan(int y, int left, int right);
    // Spans of a row, left to right, ends included; few enough to be kept in place.
    struct Spans
    {
        std::array<std::pair<int, int>, 16> at;
        int count = 0;
        void cutOut(int left, int right);
    };
    // Where in row y the corner's flap is the first thing laid over the picture, with no cut or
    // band there and no flap laid before it: laid straight over the picture's pixels, which are
    // not restored first.
    Spans flapAlone(int corner, int y) const;
    // A shape painted into the frame: its coverage, the frame pixels it reaches, and the columns
    // it touches in each row of them (first > last where a row has none).
    struct Shape
    {
        paint::ConvexCoverage coverage;
        QRect reach;
        std::vector<std::pair<int, int>> columns;
        int corner = 0; // whose cut or band it is
        Shape(paint::ConvexCoverage coverage, QRect reach, int width);
        std::pair<int, int> touched(int y) const { return columns[size_t(y - reach.top())]; }
    };
    // The flaps this frame lays, where, and what else lies in their rectangles.
    struct Laid
    {
        QRect rect; // empty when the corner lays none
        std::vector<const Shape *> beside;
        std::vector<QRect> before; // the flaps laid before it
    };
    std::array<Laid, 4> laid;
    static void addOutside(std::vector<QRect> &rects, QRect rect, QRect box);
    // A corner cut away beyond its fold line, in frame pixels.
    using Cut = Shape;
    std::vector<Cut> cutsFor(const FoldGeometry &g, const QTransform &ctm) const;
    void cutRows(const Cut &cut, int top, int bottom);
    // A piece of a fold band's gradient, in frame pixels: its shape, and the gradient's position
    // at a pixel centre (x, y), perX x + perY y + constant.
    struct BandPiece
    {
        Shape shape;
        double perX, perY, constant;
    };
    std::vector<BandPiece> bandPiecesFor(const FoldGeometry &g, const QTransform &ctm) const;
    void paintBandRows(const BandPiece &piece, int top, int bottom);

    // The rug's shadow blurred for the shaded lift, padded with clear pixels all round.
    struct Shade
    {
        static constexpr int pad = 8;
        std::vector<float> padded;
        int width = 0, height = 0, paddedWidth = 0;
        float q = 1; // its pixels per frame pixel
        float offsetX = 0, offsetY = 0; // frame pixels
        QTransform toGrid; // see shadeGrid
        // The lift it was blurred for, and where: everywhere, or where the picture's runs of
        // that version read it.
        double lift = -1;
        bool whole = false;
        quint64 runs = 0;
    };
    // The last few shadows blurred for other lifts, of the same caster: a corner rising and
    // falling under the pointer comes back to them.
    static constexpr size_t keptShadows = 3;
    std::vector<Shade> earlierShades;

    // Notes what this frame changed: everything it paints when the picture was placed anew,
    // else what the corners whose lifts changed reach now and reached before, and the spans of
    // the picture's runs that a new shadow changed (in order of rows).
    void noteChanged(bool first, bool placed, const std::array<double, 4> &before,
                     const std::array<double, 4> &lifts,
                     const std::vector<std::vector<QRect>> &shadedSpans);
    // Spans of rows in a frame of the given size covered by a few rectangles.
    static std::vector<QRect> coverOf(const std::vector<std::vector<QRect>> &spans, QSize size);

    paint::PrescaleCache prescaled;
    PictureLayer base;
    Shade shade;
    std::array<FlapLayer, 4> flaps;
    // The frame that shows more than the picture alone, made when one first does: a rug that
    // lies flat and still needs only the picture's.
    QImage frame;
    QSize frameSize;
    qsizetype frameStride = 0; // of the frame and of the picture's whole layer
    uchar *frameBits = nullptr;
    QImage *shown = nullptr; // the frame, or the picture alone
    // What the frame shows besides the shaded picture, and which versions of it.
    std::vector<QRect> damage;
    std::vector<Cut> cuts;
    std::vector<BandPiece> bandPieces;
    QRect shownBox;
    quint64 shownPicture = 0;
    quint64 shownShade = 0;
    std::array<double, 4> shownLifts {};
    QRegion changed;
    // What each corner's cut, band and flap reached in the frame shown, and what it painted.
    std::array<QRect, 4> shownCorners {};
    QRect shownExtent;
};
