/*
 * Draws a text centred on transparent square pixmaps, one per size, and collects them in a single
 * icon.
 */
#include "tray_icon_image.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPixmap>

namespace platform {

QIcon textIcon(const QString &text)
{
    QFont font;
    const QString emojiFamily = QStringLiteral("Noto Color Emoji");
    if (QFontDatabase::families().contains(emojiFamily))
        font.setFamily(emojiFamily);
    // Without the family Qt's font merging picks a font that has the glyph.

    QIcon icon;
    for (const int side : {16, 22, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Leaves a margin around the glyph; integer division rounds down, so side 16 gives 13
        // pixels and side 22 gives 17.
        font.setPixelSize(side * 13 / 16);
        painter.setFont(font);
        painter.drawText(pixmap.rect(), Qt::AlignCenter, text);
        // Painting has to end before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace platform
