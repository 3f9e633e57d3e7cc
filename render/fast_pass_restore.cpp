/*
 * Brings the frame back to the bare picture, clear beyond its box, before the corners are drawn
 * again. planRestore decides once per frame what must be put back, from the damage noted earlier
 * and the versions last shown. restore then carries out that plan for a range of rows, passing
 * over columns that the flaps will write in full.
 */
#include "fast_rug_pass.h"

#include <algorithm>
#include <cstring>

void FastRugPass::restoreSpan(int y, int left, int right)
{
    const QRect box(base.origin, base.image.size());
    auto *line = reinterpret_cast<QRgb *>(frameBits + y * frameStride);
    if (y < box.top() || y > box.bottom()) {
        std::fill(line + left, line + right + 1, 0u);
        return;
    }
    const int inFrom = std::max(left, box.left());
    const int inTo = std::min(right, box.right());
    std::fill(line + left, line + std::max(left, inFrom), 0u);
    if (inTo >= inFrom)
        std::memcpy(line + inFrom,
                    reinterpret_cast<const QRgb *>(base.image.constScanLine(y - box.top()))
                        + (inFrom - box.left()),
                    size_t(inTo - inFrom + 1) * 4);
    // The max with left is for a span wholly right of the box: 25 to 30 beside a box ending at 20
    // is cleared from 25, not 21.
    std::fill(line + std::max(inTo + 1, left), line + right + 1, 0u);
}

// Adds the parts of rect outside box, at most four and not overlapping: full-width strips above
// and below, then the sides between them. Columns and rows 0 to 9 against a box of 5 to 20 both
// ways give rows 0 to 4 in full, and columns 0 to 4 of rows 5 to 9.
void FastRugPass::addOutside(std::vector<QRect> &rects, QRect rect, QRect box)
{
    if (!rect.intersects(box)) {
        rects.push_back(rect);
        return;
    }
    const QRect inside = rect & box;
    auto add = [&](int left, int top, int right, int bottom) {
        if (right >= left && bottom >= top)
            rects.push_back(QRect(QPoint(left, top), QPoint(right, bottom)));
    };
    add(rect.left(), rect.top(), rect.right(), inside.top() - 1);
    add(rect.left(), inside.bottom() + 1, rect.right(), rect.bottom());
    add(rect.left(), inside.top(), inside.left() - 1, inside.bottom());
    add(inside.right() + 1, inside.top(), rect.right(), inside.bottom());
}

// Uses up the state it reads: damage is emptied and the shown versions are brought up to date, so
// a second call for the same frame would plan nothing.
FastRugPass::Restore FastRugPass::planRestore()
{
    Restore plan;
    const QRect box(base.origin, base.image.size());
    if (shownPicture != base.version || shownBox != box) {
        // The whole box is copied anew: elsewhere only what the previous frame showed is cleared.
        for (const QRect &r : damage)
            addOutside(plan.rects, r, box);
        // Must come before shownBox is overwritten below, while it still tells where the old
        // picture was.
        addOutside(plan.rects, shownBox, box);
        plan.rects.push_back(box);
        shownPicture = base.version;
        shownBox = box;
    } else {
        plan.rects = damage;
        plan.runs = shownShade != base.shadedVersion;
    }
    shownShade = base.shadedVersion;
    damage.clear();
    return plan;
}

void FastRugPass::restore(const Restore &plan, int top, int bottom)
{
    // The rectangles overlap (a flap's layer holds its cut and part of its band): row by row,
    // each pixel they cover is restored once.
    const QRect rows = QRect(QPoint(0, top), QPoint(frameSize.width() - 1, bottom - 1));
    std::vector<QRect> within;
    for (const QRect &r : plan.rects) {
        if (const QRect in = r & rows; !in.isEmpty())
            within.push_back(in);
    }
    QRect reach;
    for (const QRect &in : within)
        reach |= in;
    std::vector<std::pair<int, int>> spans, alone;
    for (int y = reach.top(); y <= reach.bottom(); ++y) {
        spans.clear();
        for (const QRect &in : within) {
            if (y >= in.top() && y <= in.bottom())
                spans.emplace_back(in.left(), in.right());
        }
        if (spans.empty())
            continue;
        std::sort(spans.begin(), spans.end());
        // What the flaps lay alone is not restored: the gaps between those spans, which do not
        // overlap one another.
        alone.clear();
        for (int corner = 0; corner < 4; ++corner) {
            const Spans flap = flapAlone(corner, y);
            alone.insert(alone.end(), flap.at.begin(), flap.at.begin() + flap.count);
        }
        std::sort(alone.begin(), alone.end());
        for (size_t i = 0; i < spans.size();) {
            auto [left, right] = spans[i];
            // The + 1 also joins spans that merely touch: {0, 9} and {10, 20} become 0 to 20.
            for (++i; i < spans.size() && spans[i].first <= right + 1; ++i)
                right = std::max(right, spans[i].second);
            // Sorted by start, so left can move along past each one: 0 to 30 with 10 to 12 laid
            // alone restores 0 to 9, then 13 to 30.
            for (const auto &[from, to] : alone) {
                if (to < left || from > right)
                    continue;
                if (from > left)
                    restoreSpan(y, left, from - 1);
                left = to + 1;
            }
            if (left <= right)
                restoreSpan(y, left, right);
        }
    }
    if (!plan.runs)
        return;
    const QRect box(base.origin, base.image.size());
    // With the picture in place but its shade changed, these runs are copied too, x1 included.
    // They are not trimmed around the flaps, so they must be done before anything is drawn on
    // these rows.
    for (const PictureLayer::Runs &part : base.runs) {
        for (const PictureLayer::Run &run : part.runs) {
            if (run.y < top || run.y >= bottom)
                continue;
            const auto *src
                = reinterpret_cast<const QRgb *>(base.image.constScanLine(run.y - box.top()));
            auto *dst = reinterpret_cast<QRgb *>(frameBits + run.y * frameStride);
            std::memcpy(dst + run.x0, src + (run.x0 - box.left()), size_t(run.x1 - run.x0 + 1) * 4);
        }
    }
}
