#include "tray_icon_image.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPixmap>

namespace platform {

std::vector<QImage> textIconImages(const QString &text)
{
    QFont font;
    const QString emojiFamily = QStringLiteral("Noto Color Emoji");
    if (QFontDatabase::families().contains(emojiFamily))
        font.setFamily(emojiFamily);
    // Without the family Qt's font merging picks a font that has the glyph.

    std::vector<QImage> images;
    for (const int side : {16, 22, 24, 32, 48, 64, 128}) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        font.setPixelSize(side * 13 / 16);
        painter.setFont(font);
        painter.drawText(image.rect(), Qt::AlignCenter, text);
        painter.end();
        images.push_back(std::move(image));
    }
    return images;
}

QIcon iconOf(const std::vector<QImage> &images)
{
    QIcon icon;
    for (const QImage &image : images)
        icon.addPixmap(QPixmap::fromImage(image));
    return icon;
}

} // namespace platform
