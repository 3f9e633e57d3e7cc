#include "usable_area.h"

namespace wayland {

UsableArea::UsableArea(Connection &connection, Output &output)
{
    SurfaceEvents &events = *this;
    surface = std::make_unique<LayerSurface>(connection, events, output);
    surface->span();
}

UsableArea::~UsableArea() = default;

void UsableArea::usableArea(QSize size)
{
    // A surface without a buffer is not the compositor's to arrange again: it gets a pixel.
    if (!mapped) {
        mapped = true;
        surface->showBlank();
    }
    if (size == area)
        return;
    area = size;
    emit changed(size);
}

} // namespace wayland
