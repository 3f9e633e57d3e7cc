#include "rug_renderer.h"

#include "rug_geometry.h"

#include <QPainter>

RugRenderer::RugRenderer(QImage picture)
    : picture(std::move(picture))
{
}

RugRenderer::~RugRenderer() = default;

const QImage &RugRenderer::render(const RugScene &scene, qreal devicePixelRatio)
{
    // FIXME: placeholder until the real drawing pass lands.
    const QSize pixels = (scene.bounds * devicePixelRatio).toSize();
    if (frame.size() != pixels)
        frame = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(devicePixelRatio);
    frame.fill(Qt::transparent);
    QPainter p(&frame);
    QRectF r = rugRect(scene.bounds, scene.imageAspect);
    r.moveTop(scene.bounds.height() - r.bottom());
    p.drawImage(r, picture);
    return frame;
}
