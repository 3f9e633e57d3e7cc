#pragma once

#include "layer_surface.h"
#include "surface_events.h"

#include <QObject>
#include <QSize>

#include <memory>

namespace wayland {

// The part of an output that panels and docks leave free, as the compositor tells it: an empty
// layer surface spanning it, which the compositor configures anew whenever it changes.
class UsableArea : public QObject, private SurfaceEvents
{
    Q_OBJECT

public:
    UsableArea(Connection &connection, Output &output);
    ~UsableArea() override;

    // Empty until the compositor has said.
    QSize size() const { return area; }

signals:
    // The first size the compositor gives, and every one that differs from it later.
    void changed(QSize size);

private:
    void usableArea(QSize size) override;

    std::unique_ptr<LayerSurface> surface;
    QSize area;
    bool mapped = false;
};

} // namespace wayland
