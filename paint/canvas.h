#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace paint {

enum class BlendMode { normal = 0, multiply = 1 };

struct GradientStop
{
    double location = 0;
    QColor color;
};

// The gradient a canvas paints, in user space, for the painter.
QLinearGradient linearGradient(std::span<const GradientStop> stops, QPointF start, QPointF end);
// The gradient's colours as the painter looks them up from 0 to 1, premultiplied.
using GradientTable = std::array<QRgb, 1024>;
GradientTable gradientTable(std::span<const GradientStop> stops);
// The part of a polygon (in pixels) between the perpendiculars through start and end (in user
// space, toUser mapping pixels to it): where a gradient paints.
QPolygonF cutToBand(QPolygonF area, const QTransform &toUser, QPointF start, QPointF end);

// Keeps downscaled copies of pictures between frames, so that a picture drawn at the same size
// again is not resampled from its full size again. Safe to share between painting threads.
class PrescaleCache
{
public:
    // The source area-sampled to size, made when first asked for.
    QImage scaled(const QImage &source, QSize size);
    // A kept copy turned about its diagonal, made once.
    QImage transposed(const QImage &scaled);

private:
    struct Entry
    {
        qint64 key = 0;
        QSize size;
        QImage scaled;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
    std::vector<Entry> turned; // keyed by the copy they turn
};

// The image turned about its diagonal: pixel (x, y) of the result is pixel (y, x) of it, as
// premultiplied ARGB32.
QImage transposed(const QImage &image);

// The picture as a canvas resamples it before drawing it into rect (user space, which ctm maps
// to pixels): area-sampled to about the size it lands at (in steps, so that a slightly different
// size reuses the copy), kept in cache when there is one.
QImage prescaledPicture(const QImage &image, const QTransform &ctm, QRectF rect,
                        PrescaleCache *cache);
// Maps a picture of that size onto rect in y-up user space, its first row at the top.
QTransform pictureOnto(QSize picture, QRectF rect);

// How a canvas may trade exactness for speed. The defaults are the reference rendering.
struct CanvasOptions
{
    // Lowest resolution, relative to the pixels, at which shadows are blurred; 1 blurs every
    // shadow at full resolution.
    double shadowScale = 1;
    // Where downscaled pictures are kept; none resamples every draw afresh.
    PrescaleCache *prescaled = nullptr;
    // Strokes of thin parallel lines along the pixel grid (a weave) are rasterised by the canvas
    // itself, by their exact area, instead of by the painter's general stroker.
    bool directStrokes = false;
};

// A drawing context over an image, y up with the origin at the lower left, in logical pixels
// (the image's devicePixelRatio maps them to pixels). Paths, clips, fills, strokes, gradients and
// pictures antialiased; every operation made while a shadow is set casts it.
class Canvas
{
public:
    // `target` is premultiplied ARGB32, part of a frame `height` logical pixels high: its pixel
    // (0, 0) is the frame's pixel `origin`.
    Canvas(QImage &target, double height, QPoint origin = {}, CanvasOptions options = {});
    ~Canvas();
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    void saveGState();
    void restoreGState();

    // Each applies before the current transform.
    void translateCTM(double tx, double ty);
    void scaleCTM(double sx, double sy);
    void rotateCTM(double radians);
    void concatCTM(const QTransform &m);
    // User space to the target's pixels.
    QTransform ctm() const;

    // The current path; not part of the saved state, consumed by clip, fill and stroke.
    void beginPath();
    void moveTo(QPointF p);
    void lineTo(QPointF p);
    void quadCurveTo(QPointF control, QPointF p);
    void closePath();
    void addPath(const QPainterPath &path);
    // Nonzero winding rule for both.
    void clip();
    void fillPath();
    void strokePath();
    void fillRect(QRectF rect);

    void setFillColor(QColor color);
    void setStrokeColor(QColor color);
    void setLineWidth(double width);
    void setLineCap(Qt::PenCapStyle cap);
    void setAlpha(double alpha);
    void setBlendMode(BlendMode mode);
    // Blur is the shadow's softness: a Gaussian of standard deviation blur / 2. Offset and blur
    // are in logical pixels and ignore the transform; a clear colour turns the shadow off.
    void setShadow(QPointF offset, double blur, QColor color);

    // Paints only between the lines through start and end perpendicular to them; colours are
    // interpolated component by component, unpremultiplied.
    void drawLinearGradient(std::span<const GradientStop> stops, QPointF start, QPointF end);
    // The whole picture upright into rect, source over, with high-quality resampling.
    void drawImage(QRectF rect, const QImage &image);
    // `origin` is the lower left corner of the text's box.
    void drawText(QPointF origin, const QString &text, const QFont &font, QColor color);
    static QSizeF textSize(const QString &text, const QFont &font);

private:
    struct State
    {
        QTransform ctm;
        QPointF shadowOffset;
        double shadowBlur = 0;
        QColor shadowColor = Qt::transparent;
        double alpha = 1;
        BlendMode blend = BlendMode::normal;
        QColor fill = Qt::black;
        QColor stroke = Qt::black;
        double lineWidth = 1;
        Qt::PenCapStyle cap = Qt::FlatCap;
        std::optional<QPainterPath> clip; // frame pixels
        std::shared_ptr<QImage> clipCoverage; // made when first needed
    };
    using Operation = std::function<void(QPainter &, const QTransform &deviceFromUser)>;

    // Runs op on the target, with its shadow first when one is set. deviceBounds bounds what op
    // paints, in frame pixels.
    void perform(QRectF deviceBounds, const Operation &op);
    void castShadow(QRectF deviceBounds, const Operation &op);
    QPen pen() const;
    bool strokeDirectly(const QPainterPath &devicePath);
    const QImage *clipCoverage();

    QImage &target;
    CanvasOptions options;
    double targetRatio = 1;
    QPainter painter;
    State state;
    std::vector<State> stack;
    QPainterPath path; // in frame pixels
};

// Saves the canvas state now and restores it when leaving the scope.
class CanvasStateGuard
{
public:
    explicit CanvasStateGuard(Canvas &canvas)
        : canvas(canvas)
    {
        canvas.saveGState();
    }
    ~CanvasStateGuard() { canvas.restoreGState(); }
    CanvasStateGuard(const CanvasStateGuard &) = delete;
    CanvasStateGuard &operator=(const CanvasStateGuard &) = delete;

private:
    Canvas &canvas;
};

} // namespace paint
