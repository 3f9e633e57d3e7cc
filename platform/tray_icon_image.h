#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

#include <vector>

namespace platform {

// The text (one emoji) drawn in colour at each of the sizes trays ask for, with the colour emoji
// font when it is installed and otherwise whatever font has the glyph. It paints on images only,
// so any thread may draw it once the application exists.
std::vector<QImage> textIconImages(const QString &text);

// The icon of those images; on the GUI thread, which alone makes pixmaps.
QIcon iconOf(const std::vector<QImage> &images);

} // namespace platform
