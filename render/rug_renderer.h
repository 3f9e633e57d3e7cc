#pragma once

#include "rug_scene.h"

#include <QImage>
#include <QRegion>

class FastRugPass;

#include <memory>

// Paints whole frames of one rug. Owns whatever it keeps between frames; one per view.
class RugRenderer
{
public:
    // A null picture draws the red placeholder.
    explicit RugRenderer(QImage picture);
    ~RugRenderer();
    RugRenderer(const RugRenderer &) = delete;
    RugRenderer &operator=(const RugRenderer &) = delete;

    // The frame at the given pixel ratio (its devicePixelRatio set), fully transparent outside the
    // rug. Valid until the next call.
    const QImage &render(const RugScene &scene, qreal devicePixelRatio);
    // The logical pixels that hold a frame pixel in which the last render() differs from the
    // frame before it: all that a view need show anew.
    QRegion changedRegion() const;
    // The same in the frame's own pixels.
    const QRegion &changedPixels() const;
    // Lets go of what only the frames of the same animation would use again.
    void releaseKept();

    // The same frame drawn step by step with nothing kept and every shadow blurred at full
    // resolution: what render() is measured against.
    static QImage renderReference(const QImage &picture, const RugScene &scene,
                                  qreal devicePixelRatio);

private:
    QImage picture;
    std::unique_ptr<FastRugPass> pass;
    qreal ratio = 1; // of the last render
};
