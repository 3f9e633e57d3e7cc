#include "fast_rug_pass.h"

#include "fast_pass_frame.h"
#include "rug_drawing.h"

#include "paint/canvas_blur.h"
#include "paint/pixel_arithmetic.h"

#include <algorithm>
#include <climits>
#include <cmath>

using namespace fast_pass;

namespace {

// A wide blur is taken at half the caster's resolution while it keeps this deviation there.
constexpr double smallestDeviation = 2;

// The shadow follows the total lift in sixteenths. Rounded so, it lies under a tenth of a point
// off and its blur a third of a point, which changes a pixel seen through the picture by a level
// at most; following the lift exactly would blur and shade it anew for every frame of a corner
// rising and falling under the pointer, and send the pixels along its fringes with each.
constexpr double shadowLiftStep = 1.0 / 16;

} // namespace

QTransform FastRugPass::shadeGrid(const RugScene &scene, qreal ratio) const
{
    // A frame pixel's shadow is the upright shadow's where the flop takes that point from, less
    // the offset, in the grid's pixels with their centres at +0.5.
    const QTransform flop
        = uprightTransform(scene, ratio).inverted() * frameTransform(scene, ratio);
    return QTransform::fromTranslate(-shade.offsetX, -shade.offsetY) * flop.inverted()
        * QTransform::fromTranslate(-base.casterOrigin.x(), -base.casterOrigin.y())
        * QTransform::fromScale(shade.q, shade.q) * QTransform::fromTranslate(-0.5, -0.5);
}

void FastRugPass::findRuns(const RugScene &scene, const FoldGeometry &g, qreal ratio, int from,
                           int to, PictureLayer::Runs &out) const
{
    const QTransform ctm = frameTransform(scene, ratio);
    const QRect box(base.origin, base.image.size());
    // Where the picture lets the shadow through, and how much of each such pixel the rug
    // rectangle covers, as the outline's clip would.
    const paint::ConvexCoverage rug(ctm.map(QPolygonF(g.rug)));
    out.runs.clear();
    out.colour.clear();
    out.alone.clear();
    out.weight.clear();
    const int width = box.width();
    for (int row = from; row < to; ++row) {
        const auto *pic = reinterpret_cast<const QRgb *>(base.image.constScanLine(row));
        const double cy = box.top() + row + 0.5;
        // Pixels wholly inside need no coverage.
        // Named rather than bound: Clang 14 captures no structured binding in a lambda.
        const std::pair<int, int> inside = rug.inside(cy, box.left() + width);
        const int firstInside = inside.first - box.left();
        const int lastInside = inside.second - box.left();
        auto coverage = [&](int col) {
            return col >= firstInside && col <= lastInside ? 255 : rug.level(box.left() + col, cy);
        };
        // The picture twice over the shadow: the shadow adds alpha only, where the picture
        // lets it through twice. Plain loops over the run, which the compiler vectorises.
        auto add = [&](int x0, int x1) {
            const size_t entry = out.colour.size();
            const size_t count = size_t(x1 - x0 + 1);
            out.runs.push_back({box.top() + row, box.left() + x0, box.left() + x1, entry});
            out.colour.resize(entry + count);
            out.alone.resize(entry + count);
            out.weight.resize(entry + count);
            const QRgb *p = pic + x0;
            QRgb *colour = &out.colour[entry];
            float *alone = &out.alone[entry];
            float *weight = &out.weight[entry];
            for (size_t i = 0; i < count; ++i) {
                const float keep = 1 - float(int(p[i] >> 24)) * (1 / 255.f);
                const float twice = 1 + keep;
                const int red = int(float(int(p[i] >> 16) & 0xff) * twice + 0.5f);
                const int green = int(float(int(p[i] >> 8) & 0xff) * twice + 0.5f);
                const int blue = int(float(int(p[i]) & 0xff) * twice + 0.5f);
                colour[i] = QRgb(red << 16 | green << 8 | blue);
                alone[i] = float(int(p[i] >> 24)) * twice;
                weight[i] = (0.5f / 255.f) * 255.f * keep * keep;
            }
            // Beyond the wholly covered pixels, each as far as the rectangle covers it.
            for (int col = x0; col <= x1; ++col) {
                if (col >= firstInside && col <= lastInside) {
                    col = std::max(col, lastInside);
                    continue;
                }
                const float keep = 1 - float(pic[col] >> 24) * (1 / 255.f);
                weight[col - x0] = (0.5f / 255.f) * float(coverage(col)) * keep * keep;
            }
        };
        for (int col = 0; col < width;) {
            // A run of pixels that let the shadow through, found sixteen at a time.
            col = paint::nextShowing(pic, col, width);
            if (col >= width)
                break;
            const int end = paint::nextOpaque(pic, col, width) - 1;
            // Split where the rectangle covers nothing, which only its edge pixels can do.
            for (int x = col; x <= end;) {
                while (x <= end && (x < firstInside || x > lastInside) && coverage(x) == 0)
                    ++x;
                if (x > end)
                    break;
                int last = x;
                while (last < end) {
                    if (last + 1 >= firstInside && last + 1 <= lastInside)
                        last = std::min(end, lastInside);
                    else if (coverage(last + 1) > 0)
                        ++last;
                    else
                        break;
                }
                add(x, last);
                x = last + 1;
            }
            col = end + 1;
        }
    }
}

bool FastRugPass::prepareShade(const FoldGeometry &g, qreal ratio, bool runsKept)
{
    const double lift = std::round(g.totalLift / shadowLiftStep) * shadowLiftStep;
    if (shade.lift == lift)
        return false;
    // The shadow this lift had before, if it is still blurred wherever the runs read it.
    const auto earlier
        = std::find_if(earlierShades.begin(), earlierShades.end(), [&](const Shade &kept) {
              return kept.lift == lift && (kept.whole || (runsKept && kept.runs == base.version));
          });
    Shade now;
    if (earlier != earlierShades.end()) {
        now = std::move(*earlier);
        earlierShades.erase(earlier);
    }
    if (shade.lift >= 0) {
        earlierShades.push_back(std::move(shade));
        if (earlierShades.size() > keptShadows)
            earlierShades.erase(earlierShades.begin());
    }
    shade = std::move(now);
    if (shade.lift == lift)
        return true;
    shade.lift = lift;
    shade.whole = !runsKept;
    shade.runs = base.version;

    // The shadow is black: only its alpha matters.
    const ShadowShape shape = rugShadow(lift);
    const double deviation = 0.5 * shape.blur * ratio;
    const bool coarse = deviation * casterScale / 2 >= smallestDeviation;
    const QImage &caster = coarse ? base.coarseCaster : base.caster;
    Shade &sh = shade;
    sh.q = float(coarse ? casterScale / 2 : casterScale);
    sh.offsetX = float(shape.offset.x() * ratio);
    sh.offsetY = float(-shape.offset.y() * ratio);
    sh.width = caster.width();
    sh.height = caster.height();
    // Where the picture's runs, kept from an earlier frame and read upright, take the shadow
    // from: only there is it blurred, at a cell's margin.
    std::vector<uchar> wanted;
    if (runsKept) {
        const int w = sh.width, h = sh.height;
        wanted.assign(size_t(w) * h, 0);
        const float q = sh.q;
        for (const PictureLayer::Runs &part : base.runs) {
            for (const PictureLayer::Run &run : part.runs) {
                const float v = (run.y + 0.5f - base.casterOrigin.y() - sh.offsetY) * q - 0.5f;
                const float u = (run.x0 + 0.5f - base.casterOrigin.x() - sh.offsetX) * q - 0.5f;
                const int left = std::max(0, int(std::floor(u)) - 1);
                const int right = std::min(w - 1, int(std::floor(u + (run.x1 - run.x0) * q)) + 2);
                const int top = std::max(0, int(std::floor(v)) - 1);
                const int bottom = std::min(h - 1, int(std::floor(v)) + 2);
                for (int y = top; y <= bottom && left <= right; ++y)
                    std::fill(&wanted[size_t(y) * w + left], &wanted[size_t(y) * w + right] + 1,
                              uchar(1));
            }
        }
    }
    const std::vector<float> blurred
        = paint::blurredAlpha(caster, deviation * sh.q, runsKept ? &wanted : nullptr);
    // Padded with clear pixels, so that sampling near the edges needs no checks.
    sh.paddedWidth = sh.width + 2 * Shade::pad;
    sh.padded.assign(size_t(sh.paddedWidth) * (sh.height + 2 * Shade::pad), 0.f);
    for (int y = 0; y < sh.height; ++y)
        std::copy_n(&blurred[size_t(y) * sh.width], sh.width,
                    &sh.padded[size_t(y + Shade::pad) * sh.paddedWidth + Shade::pad]);
    return true;
}

void FastRugPass::releaseKept()
{
    earlierShades = {};
}

void FastRugPass::shadeRows(int top, int bottom, std::vector<QRect> &changedSpans)
{
    auto *shadedBits = reinterpret_cast<QRgb *>(base.image.bits());
    for (const PictureLayer::Runs &part : base.runs)
        shadeRuns(part, top, bottom, shadedBits, changedSpans);
}

void FastRugPass::shadeRuns(const PictureLayer::Runs &part, int top, int bottom, QRgb *shadedBits,
                            std::vector<QRect> &changedSpans)
{
    const Shade &sh = shade;
    constexpr int pad = Shade::pad;
    const int w = sh.width, h = sh.height;
    const float q = sh.q;
    const int stride = int(base.image.bytesPerLine() / 4);
    // The runs come row by row.
    auto first = std::lower_bound(part.runs.begin(), part.runs.end(), top,
                                  [](const PictureLayer::Run &run, int y) { return run.y < y; });
    // Turned by the flop, the grid is read along a slant: bilinear at each pixel's own place.
    const QTransform &toGrid = sh.toGrid;
    const bool turned = toGrid.m12() != 0 || toGrid.m21() != 0;
    const float du = float(toGrid.m11()), dv = float(toGrid.m12());
    for (auto it = first; it != part.runs.end() && it->y < bottom; ++it) {
        const PictureLayer::Run &run = *it;
        const int row = run.y - base.origin.y();
        QRgb *out = shadedBits + size_t(row) * stride - base.origin.x();
        const QRgb *colour = &part.colour[run.entry] - run.x0;
        const float *alone = &part.alone[run.entry] - run.x0;
        const float *weight = &part.weight[run.entry] - run.x0;
        // The first and last pixel of the run that the new shadow changes.
        int changedFrom = INT_MAX, changedTo = INT_MIN;
        // A pixel of the run: the grid bilinear between two of its rows, from a cell on.
        auto put = [&](int x, const float *upper, const float *lower, float fx, float fy) {
            const float above = upper[0] + fx * (upper[1] - upper[0]);
            const float beneath = lower[0] + fx * (lower[1] - lower[0]);
            const float a = alone[x] + weight[x] * (above + fy * (beneath - above));
            const QRgb shaded = colour[x] | QRgb(int(std::min(a, 255.f) + 0.5f)) << 24;
            if (out[x] != shaded) {
                changedFrom = std::min(changedFrom, x);
                changedTo = x;
                out[x] = shaded;
            }
        };
        const auto noteChanged = [&] {
            if (changedTo >= changedFrom)
                changedSpans.push_back(
                    QRect(QPoint(changedFrom, run.y), QPoint(changedTo, run.y)));
        };
        // Cell by cell along two rows of the grid, from the cell and fractions at the run's
        // start: no conversion between whole numbers and fractions per pixel, which would wait
        // for the previous pixel's.
        auto alongRows = [&](int cy, int cell, float fx, float fy, float stepX, float stepY) {
            const float *upper = &sh.padded[size_t(cy + pad) * sh.paddedWidth + pad];
            const float *lower = upper + sh.paddedWidth;
            for (int x = run.x0; x <= run.x1; ++x, fy += stepY) {
                put(x, upper + cell, lower + cell, fx, fy);
                fx += stepX;
                if (fx >= 1 && cell < w + pad - 2) {
                    fx -= 1;
                    ++cell;
                }
            }
        };
        if (turned) {
            const QPointF start = toGrid.map(QPointF(run.x0 + 0.5, run.y + 0.5));
            float u = float(start.x()), v = float(start.y());
            // The flop turns by less than a thousandth: a run mostly stays between the same two
            // rows of the grid, and is read cell by cell along them as upright.
            const float vLast = v + dv * float(run.x1 - run.x0);
            const int cy = std::clamp(int(v + pad) - pad, -pad, h + pad - 2);
            if (int(vLast + pad) - pad == cy && cy > -pad && cy < h + pad - 2) {
                const int cell = std::min(int(u + pad) - pad, w + pad - 2);
                alongRows(cy, cell, u - float(cell), v - float(cy), du, dv);
                noteChanged();
                continue;
            }
            for (int x = run.x0; x <= run.x1; ++x, u += du, v += dv) {
                // The grid is padded well beyond where the picture lies: no place is below -pad.
                const int cx = std::min(int(u + pad) - pad, w + pad - 2);
                const int cy = std::clamp(int(v + pad) - pad, -pad, h + pad - 2);
                const float *upper = &sh.padded[size_t(cy + pad) * sh.paddedWidth + pad + cx];
                put(x, upper, upper + sh.paddedWidth, u - float(cx), v - float(cy));
            }
            noteChanged();
            continue;
        }
        // Bilinear with pixel centres at +0.5, as the painter scales.
        const float v = (run.y + 0.5f - base.casterOrigin.y() - sh.offsetY) * q - 0.5f;
        const int y0 = std::clamp(int(std::floor(v)), -pad, h + pad - 2);
        const float u = (run.x0 + 0.5f - base.casterOrigin.x() - sh.offsetX) * q - 0.5f;
        const int cell = std::clamp(int(std::floor(u)), -pad, w + pad - 2);
        alongRows(y0, cell, u - float(cell), v - std::floor(v), q, 0);
        noteChanged();
    }
}
