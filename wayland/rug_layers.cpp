#include "rug_layers.h"

#include "connection.h"
#include "output.h"
#include "rug_layer.h"
#include "wayland_log.h"

#include "platform/media_clock.h"

#include <algorithm>

namespace wayland {

RugLayers::RugLayers(Connection &connection, RugStore *store)
    : connection(connection)
    , store(store)
{
    // The rug of an output that goes is taken away at once, before the rebuild that follows.
    connect(&connection, &Connection::outputGone, this, [this](Output *output) {
        std::erase_if(rugs, [output](const auto &rug) { return &rug->output() == output; });
    });
}

RugLayers::~RugLayers() = default;

void RugLayers::build(const QImage &picture)
{
    rugs.clear();
    for (Output *output : connection.outputs()) {
        auto rug = std::make_unique<RugLayer>(connection, *output, picture, store);
        connect(rug.get(), &RugLayer::areaChanged, this, &RugLayers::areasChanged);
        connect(rug.get(), &RugLayer::firstFrameShown, this, [this] {
            if (!std::all_of(rugs.begin(), rugs.end(), [](const auto &r) { return r->shown(); }))
                return;
            // On the steady clock, for a benchmark to tell how long the start took.
            qCDebug(waylandLog, "every rug shown at %.4f", platform::mediaTime());
            emit allShown();
        });
        rugs.push_back(std::move(rug));
    }
    connection.flush();
}

std::vector<RugView *> RugLayers::views() const
{
    std::vector<RugView *> views;
    for (const auto &rug : rugs)
        views.push_back(rug->view());
    return views;
}

} // namespace wayland
