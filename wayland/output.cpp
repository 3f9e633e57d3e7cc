/*
 * Gathers what the compositor tells of an output piece by piece, and signals outputsChanged at
 * "done" only if the logical size or scale differs.
 */
#include "output.h"

#include "connection.h"
#include "listeners.h"

namespace wayland {

Output::Output(Connection &connection, wl_output *output, uint32_t globalName)
    : connection(connection)
    , output(output)
    , global(globalName)
{
    wl_output_add_listener(output, &Listeners::output, this);
}

Output::~Output()
{
    if (wl_output_get_version(output) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
        wl_output_release(output);
    else
        wl_output_destroy(output);
}

QSize Output::logicalSize() const
{
    // A 3840x2160 mode, turned, at scale 2 gives 1080x1920.
    const QSize pixels = turned ? modeSize.transposed() : modeSize;
    return {pixels.width() / scale_, pixels.height() / scale_};
}

void Output::geometry(int32_t transform)
{
    // The odd transforms are the quarter turns, flipped or not, which swap width and height.
    turned = transform % 2 == 1;
}

void Output::mode(uint32_t flags, int32_t width, int32_t height)
{
    if (flags & WL_OUTPUT_MODE_CURRENT)
        modeSize = QSize(width, height);
}

void Output::describedAll()
{
    done = true;
    const QSize size = logicalSize();
    // describedScale starts at 0, so the first "done" differs from it at scale 1.
    if (size == describedSize && scale_ == describedScale)
        return;
    describedSize = size;
    describedScale = scale_;
    emit connection.outputsChanged();
}

} // namespace wayland
