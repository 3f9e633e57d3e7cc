/*
 * Draws paths, pictures, gradients and text into an image through a QPainter, from user
 * coordinates whose y runs up. Path points become device pixels as they are added, and clipping,
 * filling or stroking uses the path up. Drawing goes through perform, which may run an operation
 * twice, first into a shadow layer and then onto the target, so an operation must be repeatable
 * and apply the transform it is handed. Strokes that fit the pixel grid can skip the painter and
 * write the image's pixels themselves. Transform, colors, shadow and clip live in one state that
 * is saved and restored in step with the painter's.
 */
#include "canvas.h"

#include "canvas_blur.h"
#include "canvas_worker.h"

#include <QFontMetricsF>
#include <QLineF>
#include <QLinearGradient>

#include <algorithm>
#include <array>
#include <cmath>

namespace paint {

namespace {

QPainter::CompositionMode compositionFor(BlendMode mode)
{
    return mode == BlendMode::multiply ? QPainter::CompositionMode_Multiply
                                       : QPainter::CompositionMode_SourceOver;
}

// Unpremultiplied, component by component, between the two stops around t.
QColor colorAt(std::span<const GradientStop> stops, double t)
{
    // There must be at least one stop, in ascending order; t beyond either end takes that end's
    // color.
    if (t <= stops.front().location)
        return stops.front().color;
    for (size_t i = 1; i < stops.size(); ++i) {
        if (t <= stops[i].location) {
            // Where two stops share a location, t exactly there takes the earlier color, and
            // anything past it starts from the later one.
            const GradientStop &a = stops[i - 1];
            const GradientStop &b = stops[i];
            const double span = b.location - a.location;
            const double u = span > 0 ? (t - a.location) / span : 1.0;
            auto mix = [u](double x, double y) {
                return x + (y - x) * u;
            };
            return QColor::fromRgbF(float(mix(a.color.redF(), b.color.redF())),
                                    float(mix(a.color.greenF(), b.color.greenF())),
                                    float(mix(a.color.blueF(), b.color.blueF())),
                                    float(mix(a.color.alphaF(), b.color.alphaF())));
        }
    }
    return stops.back().color;
}

// Down-sampled sizes come in steps, so that a rectangle that grows or turns a little keeps using
// the same copy.
int prescaledExtent(double needed, int full)
{
    constexpr int step = 32;
    // 100.2 pixels round up to 101 and then to 128, or to 120 if the picture has no more than
    // that. Nothing needed still gives 1, so a scaled copy is never empty.
    const int rounded = (int(std::ceil(needed)) + step - 1) / step * step;
    return std::clamp(rounded, 1, full);
}

QImage resampled(const QImage &image, QSize size)
{
    // Premultiplied before scaling, so that the colors of transparent pixels do not bleed into
    // their neighbors.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied)
        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QRectF alignedOut(QRectF r)
{
    // The far sides are rounded from where they really lie, not from the width: 1.5 to 3.2 becomes
    // 1 to 4.
    const double left = std::floor(r.left());
    const double top = std::floor(r.top());
    return QRectF(left, top, std::ceil(r.right()) - left, std::ceil(r.bottom()) - top);
}

} // namespace

QImage PrescaleCache::scaled(const QImage &source, QSize size)
{
    // Made while holding the lock: pieces of one frame asking for the same new size at once
    // wait for one copy rather than each making their own.
    std::lock_guard lock(mutex);
    // A QImage's cache key changes when its pixels do, so an altered picture misses. A hit does
    // not move its entry, so the one dropped below is the one made first, not the one used least.
    for (const Entry &e : entries) {
        if (e.key == source.cacheKey() && e.size == size)
            return e.scaled;
    }
    // The picture and its shadow's caster, each at the size it lands at and at the next step up
    // or down, where the flop's scale crosses a step.
    if (entries.size() >= 4)
        entries.erase(entries.begin());
    entries.push_back({source.cacheKey(), size, resampled(source, size)});
    // QImage shares its data by reference count, so what a caller holds outlives the entry's
    // removal.
    return entries.back().scaled;
}

QImage PrescaleCache::transposed(const QImage &scaled)
{
    std::lock_guard lock(mutex);
    // The key alone is enough here, as the turned size follows from the picture's own.
    for (const Entry &e : turned) {
        if (e.key == scaled.cacheKey())
            return e.scaled;
    }
    // The size the picture lands at and the next step, as the flop crosses it.
    if (turned.size() >= 2)
        turned.erase(turned.begin());
    turned.push_back({scaled.cacheKey(), scaled.size(), paint::transposed(scaled)});
    return turned.back().scaled;
}

QImage transposed(const QImage &image)
{
    const QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out(source.height(), source.width(), QImage::Format_ARGB32_Premultiplied);
    // In tiles, so that both sides stay in the cache; bands of tiles side by side, where the
    // painting threads are free to take them.
    constexpr int tile = 32;
    // Counted in pixels, since dst is indexed by pixel and a row may be longer than its visible
    // width.
    const qsizetype stride = out.bytesPerLine() / 4;
    // Taken once, before the bands run: bits() may detach the image, which must not happen while
    // several threads write to it.
    auto *dst = reinterpret_cast<QRgb *>(out.bits());
    std::vector<std::function<void()>> bands;
    constexpr int tilesEach = 8;
    // A band is 256 source rows, which become 256 columns of the result, so no two bands write the
    // same pixel. A height of 600 gives bands at 0, 256 and 512, the last of 88 rows.
    for (int band = 0; band < source.height(); band += tile * tilesEach) {
        // The band's start is copied because the loop moves on; the rest is captured by reference,
        // so the bands must be done before this function returns.
        bands.emplace_back([&, band] {
            for (int y0 = band; y0 < std::min(band + tile * tilesEach, source.height());
                 y0 += tile) {
                for (int x0 = 0; x0 < source.width(); x0 += tile) {
                    for (int y = y0; y < std::min(y0 + tile, source.height()); ++y) {
                        const auto *row = reinterpret_cast<const QRgb *>(source.constScanLine(y));
                        for (int x = x0; x < std::min(x0 + tile, source.width()); ++x)
                            dst[x * stride + y] = row[x];
                    }
                }
            }
        });
    }
    paintOnPaintingThreads(bands, int(bands.size()));
    return out;
}

QImage prescaledPicture(const QImage &image, const QTransform &ctm, QRectF rect,
                        PrescaleCache *cache)
{
    // The lengths of the transformed axes, so that a turned picture is not taken for a smaller
    // one. A 400 pixel wide picture in a rectangle 100 wide at a scale of 2 needs 200 pixels and
    // gets a copy of 224.
    const double across = std::hypot(ctm.m11(), ctm.m12()) * rect.width();
    const double down = std::hypot(ctm.m21(), ctm.m22()) * rect.height();
    // The extents never exceed the picture's own, so an enlarged picture comes back as it is.
    const QSize size(prescaledExtent(across, image.width()), prescaledExtent(down, image.height()));
    if (size == image.size())
        return image;
    return cache ? cache->scaled(image, size) : resampled(image, size);
}

QTransform pictureOnto(QSize picture, QRectF rect)
{
    // Picture rows run down and user y runs up, so row 0 lands on the rectangle's upper edge, at y
    // plus height. The size must be that of the copy being drawn, not of the picture it was made
    // from, for it to fill the same rectangle.
    return QTransform(rect.width() / picture.width(), 0, 0, -rect.height() / picture.height(),
                      rect.x(), rect.y() + rect.height());
}

Canvas::Canvas(QImage &target, double height, QPoint origin, CanvasOptions options)
    : target(target)
    , options(options)
{
    const double dpr = target.devicePixelRatio();
    // The painter works in pixels; every transform below says so itself.
    target.setDevicePixelRatio(1);
    // User y 0 is the bottom of an area of the given height, and origin is the device pixel that
    // lands at the target's corner. With a height of 100, a ratio of 2 and origin (0, 0), the
    // point (10, 20) maps to pixel (20, 160).
    state.ctm = QTransform(dpr, 0, 0, -dpr, -origin.x(), height * dpr - origin.y());
    painter.begin(&target);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform
                           | QPainter::TextAntialiasing);
    targetRatio = dpr;
}

Canvas::~Canvas()
{
    // The painter lets go of the image before its ratio is put back for the caller.
    painter.end();
    target.setDevicePixelRatio(targetRatio);
}

void Canvas::saveGState()
{
    // Both saves belong together: the painter's holds the clip it applies, ours the same clip as a
    // path. The path being built is in neither and carries over.
    stack.push_back(state);
    painter.save();
}

void Canvas::restoreGState()
{
    // A restore without a matching save is ignored, which keeps the two stacks level.
    if (stack.empty())
        return;
    state = stack.back();
    stack.pop_back();
    painter.restore();
}

void Canvas::translateCTM(double tx, double ty)
{
    // Put in front, so the newest change applies to coordinates first: after a translation by 10
    // and then a scaling by 2, x = 3 lands at 16, not 26.
    state.ctm = QTransform::fromTranslate(tx, ty) * state.ctm;
}

void Canvas::scaleCTM(double sx, double sy)
{
    state.ctm = QTransform::fromScale(sx, sy) * state.ctm;
}

void Canvas::rotateCTM(double radians)
{
    QTransform r;
    r.rotateRadians(radians);
    state.ctm = r * state.ctm;
}

void Canvas::concatCTM(const QTransform &m)
{
    state.ctm = m * state.ctm;
}

QTransform Canvas::ctm() const
{
    return state.ctm;
}

void Canvas::beginPath()
{
    path = QPainterPath();
}

void Canvas::moveTo(QPointF p)
{
    // Mapped now, so later changes of the transform leave the points already added where they are.
    path.moveTo(state.ctm.map(p));
}

void Canvas::lineTo(QPointF p)
{
    path.lineTo(state.ctm.map(p));
}

void Canvas::quadCurveTo(QPointF control, QPointF p)
{
    path.quadTo(state.ctm.map(control), state.ctm.map(p));
}

void Canvas::closePath()
{
    path.closeSubpath();
}

void Canvas::addPath(const QPainterPath &userPath)
{
    path.addPath(state.ctm.map(userPath));
}

void Canvas::clip()
{
    // Taking the path leaves an empty one for the next shape, here as in fillPath and strokePath.
    QPainterPath clipPath = std::exchange(path, QPainterPath());
    clipPath.setFillRule(Qt::WindingFill);
    // The path is in device pixels already, and the painter would map a clip by its current
    // transform.
    painter.setTransform(QTransform());
    painter.setClipPath(clipPath, painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    // Our own copy serves what the painter's clip cannot: the area drawLinearGradient cuts and the
    // mask strokeDirectly reads.
    state.clip = state.clip ? state.clip->intersected(clipPath) : clipPath;
    // The mask no longer fits the narrower clip. Only this state lets go of it; saved states keep
    // theirs.
    state.clipCoverage.reset();
}

void Canvas::fillPath()
{
    QPainterPath fill = std::exchange(path, QPainterPath());
    fill.setFillRule(Qt::WindingFill);
    const QColor color = state.fill;
    // Only the adjustment is set, without the user transform, as the points were mapped when they
    // were added.
    perform(fill.boundingRect(), [&](QPainter &p, const QTransform &adjust) {
        p.setTransform(adjust);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(fill);
    });
}

void Canvas::strokePath()
{
    const QPainterPath stroke = std::exchange(path, QPainterPath());
    if (options.directStrokes && strokeDirectly(stroke))
        return;
    // The width applies in user space, as the path is stroked under the current transform.
    const QPainterPath userPath = state.ctm.inverted().map(stroke);
    const QPen strokePen = pen();
    // The square root of the area factor stands for the line's scale where the axes differ. It
    // only widens the bounds; the stroke itself goes through the full transform.
    const double scale = std::sqrt(std::abs(state.ctm.determinant()));
    // Allows a whole line width on each side plus 2 pixels: a width of 3 at a scale of 2 grows the
    // bounds by 8.
    const double grow = state.lineWidth * scale + 2;
    perform(stroke.boundingRect().adjusted(-grow, -grow, grow, grow),
            [&](QPainter &p, const QTransform &adjust) {
                p.setTransform(state.ctm * adjust);
                p.strokePath(userPath, strokePen);
            });
}

void Canvas::fillRect(QRectF rect)
{
    const QColor color = state.fill;
    perform(state.ctm.mapRect(rect), [&](QPainter &p, const QTransform &adjust) {
        p.setTransform(state.ctm * adjust);
        p.fillRect(rect, color);
    });
}

void Canvas::setFillColor(QColor color)
{
    state.fill = color;
}

void Canvas::setStrokeColor(QColor color)
{
    state.stroke = color;
}

void Canvas::setLineWidth(double width)
{
    state.lineWidth = width;
}

void Canvas::setLineCap(Qt::PenCapStyle cap)
{
    state.cap = cap;
}

void Canvas::setAlpha(double alpha)
{
    state.alpha = std::clamp(alpha, 0.0, 1.0);
}

void Canvas::setBlendMode(BlendMode mode)
{
    state.blend = mode;
}

void Canvas::setShadow(QPointF offset, double blur, QColor color)
{
    // castShadow multiplies offset and blur by the device pixel ratio alone, so the user transform
    // neither scales nor turns them.
    state.shadowOffset = offset;
    state.shadowBlur = std::max(0.0, blur);
    state.shadowColor = color;
}

QLinearGradient linearGradient(std::span<const GradientStop> stops, QPointF start, QPointF end)
{
    QLinearGradient gradient(start, end);
    // Dense stops keep the unpremultiplied interpolation, whatever the painter does between them.
    constexpr int samples = 64;
    // 65 evenly spaced stops, both ends included. A hard step between two given stops is thereby
    // spread over up to 1/64 of the length.
    for (int i = 0; i <= samples; ++i) {
        const double t = double(i) / samples;
        gradient.setColorAt(t, colorAt(stops, t));
    }
    return gradient;
}

GradientTable gradientTable(std::span<const GradientStop> stops)
{
    GradientTable table {};
    // Starts from the same dense stops the painter gets, so that a table and a painted gradient
    // agree closely.
    const QGradientStops dense = linearGradient(stops, {0, 0}, {1, 0}).stops();
    size_t k = 1;
    for (int i = 0; i < int(table.size()); ++i) {
        const double at = double(i) / (table.size() - 1);
        // k is the dense stop at or after the entry's position and only moves forward, as
        // positions ascend. At 0.02 it stops at 2, between 1/64 and 2/64, with a share of 0.28.
        while (k + 1 < size_t(dense.size()) && dense[k].first < at)
            ++k;
        const double span = dense[k].first - dense[k - 1].first;
        const double u = span > 0 ? std::clamp((at - dense[k - 1].first) / span, 0.0, 1.0) : 1.0;
        auto premultiplied = [](const QColor &c, int channel) {
            const double value = channel == 0 ? c.redF()
                : channel == 1                ? c.greenF()
                : channel == 2                ? c.blueF()
                                              : 1.0;
            return value * c.alphaF();
        };
        int mixed[4];
        // Between dense stops the mix is of premultiplied values, unlike in colorAt; channel 3
        // starts from 1 and so becomes the alpha itself.
        for (int c = 0; c < 4; ++c) {
            const double a = premultiplied(dense[k - 1].second, c);
            const double b = premultiplied(dense[k].second, c);
            mixed[c] = int(std::lround((a + (b - a) * u) * 255));
        }
        table[i] = qRgba(mixed[0], mixed[1], mixed[2], mixed[3]);
    }
    return table;
}

QPolygonF cutToBand(QPolygonF area, const QTransform &toUser, QPointF start, QPointF end)
{
    const QPointF along = end - start;
    const double squared = along.x() * along.x() + along.y() * along.y();
    if (squared <= 0)
        return {};
    // How far along the gradient a device point lies: 0 on the line across its start, 1 on the
    // line across its end. From (0, 0) to (10, 0), the user point (4, 7) is at 0.4, whatever its
    // distance sideways.
    auto position = [&](QPointF device) {
        return QPointF::dotProduct(toUser.map(device) - start, along) / squared;
    };
    // Cuts the polygon by one line and then what is left by the other. Corners inside are kept,
    // and an edge that changes sides adds the point where it crosses.
    for (const int side : {0, 1}) {
        QPolygonF kept;
        auto inside = [&](QPointF p) {
            return side == 0 ? position(p) >= 0 : position(p) <= 1;
        };
        for (int i = 0; i < area.size(); ++i) {
            const QPointF from = area[i];
            const QPointF to = area[(i + 1) % area.size()];
            if (inside(from))
                kept << from;
            if (inside(from) != inside(to)) {
                // One end is strictly outside whenever the sides differ, so the divisor is not
                // zero. From -0.5 to 1.5 against side 0 the crossing is a quarter of the way
                // along.
                const double tf = position(from) - side, tt = position(to) - side;
                kept << from + (to - from) * (tf / (tf - tt));
            }
        }
        area = kept;
    }
    return area;
}

void Canvas::drawLinearGradient(std::span<const GradientStop> stops, QPointF start, QPointF end)
{
    const QPointF along = end - start;
    if (stops.empty() || std::hypot(along.x(), along.y()) <= 0)
        return;
    // The gradient stays in user space, which keeps its color lines perpendicular to it there even
    // under a skewed transform.
    const QLinearGradient gradient = linearGradient(stops, start, end);

    // The band between the two perpendiculars: the clip's area (or the whole target), cut by the
    // two lines. Painting no more than that keeps a long band cheap.
    const QTransform toUser = state.ctm.inverted();
    const QRectF targetRect(0, 0, target.width(), target.height());
    const QPolygonF area = cutToBand(
        state.clip ? state.clip->toFillPolygon() : QPolygonF(targetRect), toUser, start, end);
    if (area.size() < 3)
        return;
    // Back to user space, because the polygon is drawn under the same transform as its brush.
    const QPolygonF band = toUser.map(area);

    // A clip may reach past the target, so the bounds are held to it before a shadow is sized by
    // them.
    perform(area.boundingRect().intersected(targetRect),
            [&](QPainter &p, const QTransform &adjust) {
                p.setTransform(state.ctm * adjust);
                p.setPen(Qt::NoPen);
                p.setBrush(gradient);
                p.drawPolygon(band);
            });
}

void Canvas::drawImage(QRectF rect, const QImage &image)
{
    if (image.isNull() || rect.isEmpty())
        return;
    // High quality: a picture drawn smaller is first area-sampled to about the size it lands at,
    // then resampled bilinearly from there.
    const QImage source = prescaledPicture(image, state.ctm, rect, options.prescaled);
    const QTransform place = pictureOnto(source.size(), rect);
    perform(state.ctm.mapRect(rect), [&](QPainter &p, const QTransform &adjust) {
        // Read from left to right: picture pixels to user space, to device pixels, then to the
        // shadow layer if that is what is being painted.
        p.setTransform(place * state.ctm * adjust);
        p.drawImage(QPointF(0, 0), source);
    });
}

void Canvas::drawText(QPointF origin, const QString &text, const QFont &font, QColor color)
{
    const QFontMetricsF metrics(font);
    // Local y runs down from the box's lower left corner.
    const QTransform local(1, 0, 0, -1, origin.x(), origin.y());
    const QRectF box(origin, textSize(text, font));
    // The 4 pixels leave room in the shadow for glyphs that reach past their advance width or line
    // height.
    perform(state.ctm.mapRect(box).adjusted(-4, -4, 4, 4),
            [&](QPainter &p, const QTransform &adjust) {
                p.setTransform(local * state.ctm * adjust);
                p.setFont(font);
                p.setPen(color);
                // Local y 0 is the bottom of the box, so the baseline sits one descent above it,
                // which is negative here.
                p.drawText(QPointF(0, -metrics.descent()), text);
            });
}

QSizeF Canvas::textSize(const QString &text, const QFont &font)
{
    const QFontMetricsF metrics(font);
    return QSizeF(metrics.horizontalAdvance(text), metrics.height());
}

const QImage *Canvas::clipCoverage()
{
    // No clip gives null, which strokeDirectly takes as full coverage everywhere.
    if (!state.clip)
        return nullptr;
    if (!state.clipCoverage) {
        // Drawn on first use and as large as the target, so the same x and y index both. States
        // saved from here on share it through the pointer.
        auto mask = std::make_shared<QImage>(target.size(), QImage::Format_Alpha8);
        mask->fill(0);
        QPainter p(mask.get());
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(*state.clip, Qt::black);
        state.clipCoverage = std::move(mask);
    }
    return state.clipCoverage.get();
}

namespace {

double overlap(double a0, double a1, double b0, double b1)
{
    // Never negative, so spans that are apart give 0: 2.3 to 3.3 covers 0.7 of pixel 2 and 0.3 of
    // pixel 3.
    return std::max(0.0, std::min(a1, b1) - std::max(a0, b0));
}

} // namespace

bool Canvas::strokeDirectly(const QPainterPath &devicePath)
{
    // Only what the grid makes exact: no shadow, butt ends, no turn in the transform, and
    // segments all along one axis, far enough apart that their pixels never meet.
    const QTransform &m = state.ctm;
    // Returning false means nothing was painted and strokePath must go on with the painter, so all
    // the tests come before the first pixel is written. Equal scales on both axes give the line
    // one width in either direction, and each segment must be its own pair of a move and a line.
    if (state.shadowColor.alpha() > 0 || state.cap != Qt::FlatCap || m.m12() != 0 || m.m21() != 0
        || std::abs(m.m11()) != std::abs(m.m22()) || devicePath.elementCount() % 2 != 0
        || devicePath.elementCount() == 0)
        return false;
    const double width = state.lineWidth * std::abs(m.m11());
    struct Segment
    {
        double across, from, to;
    };
    std::vector<Segment> segments;
    bool vertical = false;
    for (int i = 0; i < devicePath.elementCount(); i += 2) {
        const QPainterPath::Element a = devicePath.elementAt(i);
        const QPainterPath::Element b = devicePath.elementAt(i + 1);
        if (!a.isMoveTo() || !b.isLineTo())
            return false;
        // A segment of no length counts as vertical; it covers nothing if it gets as far as being
        // painted.
        const bool isVertical = a.x == b.x;
        if (!isVertical && a.y != b.y)
            return false;
        if (i == 0)
            vertical = isVertical;
        else if (vertical != isVertical)
            return false;
        // Kept as its place across and its extent along, so one loop can paint both directions;
        // from is never greater than to.
        segments.push_back(isVertical ? Segment {a.x, std::min(a.y, b.y), std::max(a.y, b.y)}
                                      : Segment {a.y, std::min(a.x, b.x), std::max(a.x, b.x)});
    }
    std::sort(segments.begin(), segments.end(),
              [](const Segment &l, const Segment &r) { return l.across < r.across; });
    // Sorted, only neighbors need comparing. At a width of 1, lines at 10.5 and 12.5 pass and
    // lines at 10.5 and 12 do not. Pieces on the same line fail as well, since a pixel they shared
    // would be blended twice.
    for (size_t i = 1; i < segments.size(); ++i) {
        if (segments[i].across - segments[i - 1].across < width + 1)
            return false;
    }

    // Writing to the pixels goes past the painter's clip, so its coverage has to be multiplied in
    // by hand.
    const QImage *clipMask = clipCoverage();
    const float alpha = float(state.stroke.alphaF() * state.alpha);
    const int red = state.stroke.red(), green = state.stroke.green(), blue = state.stroke.blue();
    const bool multiply = state.blend == BlendMode::multiply;
    const int w = target.width(), h = target.height();
    uchar *bits = target.bits();
    const qsizetype stride = target.bytesPerLine();
    const uchar *maskBits = clipMask ? clipMask->constBits() : nullptr;
    const qsizetype maskStride = clipMask ? clipMask->bytesPerLine() : 0;
    auto div255 = [](int v) {
        // Division by 255, rounded, without a divide: 255 * 128 = 32640 gives 128. It holds for
        // sums up to 255 * 255, which the blend below stays within.
        return (v + 128 + ((v + 128) >> 8)) >> 8;
    };
    auto blend = [&](QRgb &px, int a) {
        const int da = qAlpha(px);
        auto channel = [&](int source, int dest) {
            const int s = div255(source * a); // premultiplied
            // Multiply keeps the source where the target is transparent and the target where the
            // source is. An opaque 200 over an opaque 100 gives 78; source-over would give 200.
            // The alpha comes out the same either way.
            return multiply ? div255(s * dest + s * (255 - da) + dest * (255 - a))
                            : s + div255(dest * (255 - a));
        };
        px = qRgba(channel(red, qRed(px)), channel(green, qGreen(px)), channel(blue, qBlue(px)),
                   a + div255(da * (255 - a)));
    };
    // Along a segment every pixel but the two ends is wholly covered lengthwise: its alpha then
    // depends on the clip alone, looked up in a table per line of pixels.
    std::array<int, 256> alphaFor {};
    const int acrossLimit = vertical ? w : h;
    const int alongLimit = vertical ? h : w;
    for (const Segment &s : segments) {
        const double lo = s.across - width / 2, hi = s.across + width / 2;
        // Held to the target here and in the next three lines, as nothing else keeps the writes
        // inside the image.
        const int acrossFrom = std::max(0, int(std::floor(lo)));
        const int acrossTo = std::min(acrossLimit, int(std::ceil(hi)));
        const int alongFrom = std::max(0, int(std::floor(s.from)));
        const int alongTo = std::min(alongLimit, int(std::ceil(s.to)));
        for (int across = acrossFrom; across < acrossTo; ++across) {
            // A line at 10.5 with a width of 1.5 runs from 9.75 to 11.25: it covers a quarter of
            // pixels 9 and 11 and the whole of pixel 10.
            const double side = overlap(lo, hi, across, across + 1);
            // This m is a mask level, not the transform above. For an opaque stroke over a quarter
            // of a pixel, level 255 gives 64.
            for (int m = 0; m < 256; ++m)
                alphaFor[m] = int(alpha * float(side) * float(m) + 0.5f);
            for (int along = alongFrom; along < alongTo; ++along) {
                const int x = vertical ? across : along;
                const int y = vertical ? along : across;
                const int mask = maskBits ? maskBits[y * maskStride + x] : 255;
                // Exactly 1 for any pixel within the segment, as the ends are whole numbers there;
                // the comparison needs no tolerance.
                const double lengthwise = overlap(s.from, s.to, along, along + 1);
                const int a = lengthwise == 1.0
                    ? alphaFor[mask]
                    : int(alpha * float(side * lengthwise) * float(mask) + 0.5f);
                if (a > 0)
                    blend(reinterpret_cast<QRgb *>(bits + y * stride)[x], a);
            }
        }
    }
    return true;
}

QPen Canvas::pen() const
{
    QPen p(state.stroke, state.lineWidth, Qt::SolidLine, state.cap, Qt::MiterJoin);
    // Qt's pens start with a lower limit, which would cut pointed corners shorter.
    p.setMiterLimit(10);
    return p;
}

void Canvas::perform(QRectF deviceBounds, const Operation &op)
{
    // First, so that the shadow lies under the drawing. The bounds serve only to size its layer,
    // so bounds that are too tight would cut the shadow, never the drawing itself.
    if (state.shadowColor.alpha() > 0)
        castShadow(deviceBounds, op);
    // Set after castShadow, which leaves the painter with an opacity of 1.
    painter.setOpacity(state.alpha);
    painter.setCompositionMode(compositionFor(state.blend));
    op(painter, QTransform());
}

void Canvas::castShadow(QRectF deviceBounds, const Operation &op)
{
    const double dpr = targetRatio;
    const double sigma = 0.5 * state.shadowBlur * dpr;
    // User y runs up and pixels run down, hence the sign.
    const QPointF offset(state.shadowOffset.x() * dpr, -state.shadowOffset.y() * dpr);
    // Beyond three deviations a blur adds next to nothing. A blur of 10 at a ratio of 2 has a
    // deviation of 10 pixels and a margin of 32.
    const double margin = std::ceil(3 * sigma) + 2;
    const QRectF reach = deviceBounds.adjusted(-margin, -margin, margin, margin);

    // clipBoundingRect answers in the painter's current coordinates, so the transform must be
    // cleared before it is asked.
    painter.setTransform(QTransform());
    QRectF visible
        = reach.translated(offset).intersected(QRectF(0, 0, target.width(), target.height()));
    if (painter.hasClipping())
        visible = visible.intersected(painter.clipBoundingRect());
    if (visible.isEmpty())
        return;
    // The part of the operation whose blur can reach what is visible.
    const QRectF region = alignedOut(
        visible.translated(-offset).adjusted(-margin, -margin, margin, margin).intersected(reach));
    if (region.isEmpty())
        return;

    // A wide blur loses nothing at a lower resolution; keep at least 2.5 pixels of deviation.
    double scale = sigma > 0 ? std::clamp(2.5 / sigma, options.shadowScale, 1.0) : 1.0;
    // Whatever the blur, the layer stays about as large as a big frame.
    constexpr double largestLayer = 4096.0 * 4096.0;
    // This may go below the option's limit: a region of 8192 by 8192 is held to half size. The
    // region is not empty here, so the division is sound.
    scale = std::min(scale, std::sqrt(largestLayer / (region.width() * region.height())));
    QImage layer(int(std::ceil(region.width() * scale)), int(std::ceil(region.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHints(painter.renderHints());
        // The state's alpha goes into the layer and fades the shadow with its caster; the layer is
        // then laid down at full opacity so that it does not count twice.
        lp.setOpacity(state.alpha);
        op(lp,
           QTransform::fromTranslate(-region.x(), -region.y())
               * QTransform::fromScale(scale, scale));
    }
    // The deviation shrinks with the layer, so that the blur has its intended width once enlarged
    // again.
    const QImage shadow = blurredShadow(layer, sigma * scale, state.shadowColor);

    painter.setTransform(QTransform());
    painter.setOpacity(1);
    painter.setCompositionMode(compositionFor(state.blend));
    // Sized from the layer, not the region, since its extent was rounded up: 101 pixels at a
    // quarter make 26, which are drawn 104 wide. Using 101 would squeeze the shadow slightly.
    painter.drawImage(
        QRectF(region.topLeft() + offset, QSizeF(layer.width() / scale, layer.height() / scale)),
        shadow);
}

} // namespace paint
