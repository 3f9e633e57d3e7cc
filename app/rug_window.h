#pragma once

#include "view/rug_view.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>
#include <vector>

class QScreen;

// Where a rug window lies on a screen whose visible area is visibleFrame: never narrower than 620,
// 62 % as high as it is wide, centred on the visible area (overhanging it when larger).
QRectF rugWindowFrame(const QRectF &visibleFrame);

// The frame on whole logical pixels, each edge rounded to the nearest.
QRect wholePixels(const QRectF &frame);

struct ScreenArea
{
    QRect geometry;
    QRect available;
};

// The area a rug is centred on: the screen's available area, never larger than the screen itself
// (Qt 6.4 can still report the available area of a screen's old size after a change), the whole
// screen when they do not meet.
QRect visibleFrame(const ScreenArea &screen);

// Where each screen's rug window lies, in screen order: the rugWindowFrame of its visible frame,
// cut to the screen so that it never reaches onto another one. None for a screen whose window
// would overlap an earlier one (mirrored or overlapping monitors show one rug).
std::vector<std::optional<QRect>> rugWindowPlaces(const std::vector<ScreenArea> &screens);

// A borderless, transparent window just above the desktop that holds one rug view. It never takes
// the keyboard focus and shows without activating.
class RugWindow : public QWidget
{
    Q_OBJECT

public:
    // picture: the rug picture, shared with the other windows of a rebuild.
    RugWindow(QScreen *screen, const QRectF &frame, const QImage &picture,
              RugStore *store = nullptr);

    RugView *view() const { return rugView; }

private:
    QPointer<RugView> rugView;
};
