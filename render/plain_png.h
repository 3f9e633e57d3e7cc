#pragma once

#include <QImage>
#include <QString>

namespace Rug {

// The picture in an 8-bit RGB or RGBA PNG without a transparent colour, as Qt's PNG reader gives
// it (Format_ARGB32, alpha 255 where the file has none), read with libpng alone. Qt's image
// plugins are not touched, so it may run on another thread while the application object is made.
// A null image for any other file, which is left to Qt's readers.
QImage readPlainPng(const QString &path);

} // namespace Rug
