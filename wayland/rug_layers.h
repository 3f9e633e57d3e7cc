#pragma once

#include "view/rug_view.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

namespace wayland {

class Connection;
class RugLayer;

// The rugs of a Wayland session: one layer surface per output, in the order the compositor
// announced them, rebuilt when outputs come, go or change.
class RugLayers : public QObject
{
    Q_OBJECT

public:
    RugLayers(Connection &connection, RugStore *store = nullptr);
    ~RugLayers() override;

    // Replaces every rug by a fresh one per output, showing picture.
    void build(const QImage &picture);
    std::vector<RugView *> views() const;
    const std::vector<std::unique_ptr<RugLayer>> &layers() const { return rugs; }

signals:
    // Every rug of the last build has shown its first frame.
    void allShown();
    // The area panels leave free changed on an output: the rugs are to be made anew.
    void areasChanged();

private:
    Connection &connection;
    QPointer<RugStore> store;
    std::vector<std::unique_ptr<RugLayer>> rugs;
};

} // namespace wayland
