/*
 * Offers two ways to a frame. render() hands the scene to a FastRugPass that lives as long as the
 * renderer, and the region queries report on that pass's last frame; renderReference() starts from
 * an empty image and goes through draw() with no renderer at all.
 */
#include "rug_renderer.h"

#include "fast_rug_pass.h"
#include "pixel_region.h"
#include "rug_drawing.h"

#include "paint/canvas.h"

#include <cmath>

namespace {

QImage blankFrame(QSizeF bounds, qreal devicePixelRatio)
{
    // The small subtraction keeps rounding noise from adding a pixel: 100 * 1.1 comes out just
    // above 110 and would otherwise become 111. A real fraction still rounds up, 151.5 to 152.
    QImage frame(std::max(0, int(std::ceil(bounds.width() * devicePixelRatio - 1e-6))),
                 std::max(0, int(std::ceil(bounds.height() * devicePixelRatio - 1e-6))),
                 QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(devicePixelRatio);
    frame.fill(Qt::transparent);
    return frame;
}

} // namespace

RugRenderer::RugRenderer(QImage picture)
    : picture(std::move(picture).convertToFormat(QImage::Format_ARGB32_Premultiplied))
    , pass(std::make_unique<FastRugPass>())
{
}

// Defined here because the header only declares FastRugPass, and unique_ptr needs the complete
// type to delete it.
RugRenderer::~RugRenderer() = default;

const QImage &RugRenderer::render(const RugScene &scene, qreal devicePixelRatio)
{
    ratio = devicePixelRatio;
    return pass->render(picture, scene, devicePixelRatio);
}

const QRegion &RugRenderer::changedPixels() const
{
    return pass->changedRegion();
}

void RugRenderer::releaseKept()
{
    pass->releaseKept();
}

QRegion RugRenderer::changedRegion() const
{
    // Uses the ratio stored by the last render(), the one the pass's pixels were counted in.
    return deviceToLogical(pass->changedRegion(), ratio);
}

QImage RugRenderer::renderReference(const QImage &picture, const RugScene &scene,
                                    qreal devicePixelRatio)
{
    QImage out = blankFrame(scene.bounds, devicePixelRatio);
    // Bounds without area give a null image, which is returned before a canvas is made on it.
    if (out.isNull())
        return out;
    paint::Canvas canvas(out, scene.bounds.height());
    draw(canvas, scene, RugPicture {picture, scene.rugBounds});
    return out;
}
