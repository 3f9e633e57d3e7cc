#include "rug_view.h"

#include "input_outline.h"

void RugView::updateInputOutline()
{
    // Cheap to work out each frame; the host hears of it only when a pixel edge moves.
    QRegion region = ::inputOutline(scene());
    if (region == outline)
        return;
    outline = std::move(region);
    emit inputOutlineChanged(outline);
}
