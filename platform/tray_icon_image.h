#pragma once

#include <QIcon>
#include <QString>

namespace platform {

// An icon that shows the text (one emoji) in colour, drawn at the sizes trays ask for. Uses the
// colour emoji font when it is installed and otherwise whatever font has the glyph.
QIcon textIcon(const QString &text);

} // namespace platform
