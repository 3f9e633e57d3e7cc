#pragma once

#include "view/rug_view.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

class QScreen;

// Where a rug window lies on a screen whose visible area is visibleFrame: never narrower than 620,
// 62 % as high as it is wide, centred on the visible area (overhanging it when larger).
QRectF rugWindowFrame(const QRectF &visibleFrame);

// The frame on whole logical pixels, each edge rounded to the nearest.
QRect wholePixels(const QRectF &frame);

// A borderless, transparent window just above the desktop that holds one rug view. It never takes
// the keyboard focus and shows without activating.
class RugWindow : public QWidget
{
    Q_OBJECT

public:
    RugWindow(QScreen *screen, const QRectF &frame);

    RugView *view() const { return rugView; }

private:
    QPointer<RugView> rugView;
};
