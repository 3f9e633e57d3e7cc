#pragma once

#include "flap_geometry.h"
#include "rug_drawing.h"

#include "platform/canvas.h"

#include <QImage>
#include <QPainterPath>

// A flap's face, its mirrored back and its surface (cloth, weave, sheen), painted pixel by pixel
// into the canvas' target over the flap's body: the stages of drawFlap() fused into one pass,
// each still clipped to the outline. Only for a transform without turn and with a picture;
// otherwise it paints nothing and returns false.
bool paintFlapFace(QImage &target, platform::Canvas &ctx, const Corner &corner, double s,
                   QRectF rug, const FlapGeometry &f, const QPainterPath &outline,
                   const RugPicture &picture);
