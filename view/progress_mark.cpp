/*
 * Places and paints a row of stitches that shows how far a batch has come. progressMarkBand()
 * picks the place from the rug and its lifts with y up, while paintProgressMark() draws with y
 * down, so the caller has to flip the band in between. Each stitch asks stitchFill() for its own
 * share of the fraction. Nothing is kept between calls.
 */
#include "progress_mark.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Saves the painter's state and restores it at the end of the scope.
class PainterStateGuard
{
public:
    explicit PainterStateGuard(QPainter &painter)
        : painter(painter)
    {
        painter.save();
    }
    ~PainterStateGuard() { painter.restore(); }
    // A copy would restore the painter a second time, out of step with the one save.
    PainterStateGuard(const PainterStateGuard &) = delete;
    PainterStateGuard &operator=(const PainterStateGuard &) = delete;

private:
    QPainter &painter;
};

} // namespace

QRectF progressMarkBand(const QRectF &rug, const std::array<double, 4> &lifts)
{
    // The height stops shrinking at 9 once the rug is less than 150 high.
    const double width = 0.5 * rug.width();
    const double height = std::max(9.0, 0.06 * rug.height());
    // With y up, rug.top() is the lower edge on screen and rug.bottom() the upper one. Corners 0
    // and 1 belong to the lower edge, so lifting them sends the band to the upper edge; equal
    // lifts, as at rest, leave it at the lower one.
    const double lower = std::max(lifts[0], lifts[1]);
    const double upper = std::max(lifts[2], lifts[3]);
    const double inset = 0.24 * rug.height();
    // With both edges' corners up (a command lifts all four) only the middle stays clear.
    const double y = lower > 0.2 && upper > 0.2 ? rug.center().y() - 0.5 * height
        : lower > upper                         ? rug.bottom() - inset - height
                                                : rug.top() + inset;
    return {rug.center().x() - 0.5 * width, y, width, height};
}

double stitchFill(double fraction, int stitch)
{
    // At a fraction of 0.52 the row is worth 12.48 stitches: 0 to 11 are full, stitch 12 is at
    // 0.48 and the rest are empty. The clamp also takes fractions outside 0 to 1.
    return std::clamp(fraction * progressStitches - stitch, 0.0, 1.0);
}

void paintProgressMark(QPainter &painter, const QRectF &band, double fraction)
{
    const PainterStateGuard guard(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(Qt::NoPen);

    // A dark woven strip, and on it the stitches, each leaning like a weft thread over the warp.
    const double radius = 0.5 * band.height();
    painter.setBrush(QColor(24, 20, 38, 220));
    painter.drawRoundedRect(band, radius, radius);
    // The row ends one radius short of the band at both sides, which keeps the stitches off the
    // rounded ends and leaves room for the last one's lean.
    const QRectF row = band.adjusted(radius, 0.25 * band.height(), -radius, -0.25 * band.height());
    const double pitch = row.width() / progressStitches;
    const double stitchWidth = 0.6 * pitch;
    const double lean = 0.5 * row.height();
    const auto stitchAt = [&](int i, double grow) {
        const double left = row.left() + i * pitch;
        const double top = row.top() - grow;
        const double bottom = row.bottom() + grow;
        QPainterPath path;
        path.moveTo(left + lean, top);
        path.lineTo(left + lean + stitchWidth, top);
        path.lineTo(left + stitchWidth, bottom);
        path.lineTo(left, bottom);
        path.closeSubpath();
        return path;
    };

    const QColor groove(255, 255, 255, 38);
    const QColor thread(250, 232, 178);
    const QColor threadShade(0, 0, 0, 120);
    for (int i = 0; i < progressStitches; ++i) {
        painter.setBrush(groove);
        painter.drawPath(stitchAt(i, 0));
        const double fill = stitchFill(fraction, i);
        if (fill <= 0)
            continue;
        // A partly filled stitch is a fainter one at full width, with its groove showing through.
        // The opacity has to go back to 1 afterwards, or the next groove would be drawn faint too.
        painter.setOpacity(fill);
        painter.setBrush(threadShade);
        painter.drawPath(stitchAt(i, 0.6).translated(0.5, 0.8));
        painter.setBrush(thread);
        painter.drawPath(stitchAt(i, 0.6));
        painter.setOpacity(1);
    }
}
