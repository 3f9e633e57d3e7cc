#include "rug_image.h"

#include <QCoreApplication>
#include <QDir>

namespace Rug {

QImage loadImage()
{
    // FIXME: placeholder lookup until the picture lands.
    return QImage(QDir(QCoreApplication::applicationDirPath()).filePath("teppe.png"));
}

QRectF opaqueBounds(const QImage &)
{
    return QRectF(0, 0, 1, 1);
}

} // namespace Rug
