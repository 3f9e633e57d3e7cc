/*
 * Measures menus and tool tips and paints them into images. layOutMenu() fixes the row rectangles
 * in logical pixels, and both menuRowAt() and drawMenu() work from them, so what is hit matches
 * what is seen. The layout therefore has to be made from the same rows and font as the drawing.
 */
#include "menu_picture.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace wayland {
namespace {

constexpr int frameWidth = 1;
constexpr int padding = 4;
constexpr int separatorHeight = 9;
constexpr int textMargin = 14;
constexpr int shortcutGap = 32;
constexpr int toolTipWidth = 360;
constexpr int toolTipMargin = 5;

QImage canvas(QSize logical, double scale)
{
    // Rounded up so that no part of a pixel is cut off. The small subtraction absorbs
    // floating-point error: 100 at scale 1.1 comes out slightly above 110 and would otherwise give
    // 111.
    QImage image(int(std::ceil(logical.width() * scale - 1e-6)),
                 int(std::ceil(logical.height() * scale - 1e-6)),
                 QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, painters on this image work in logical pixels.
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    return image;
}

} // namespace

MenuLayout layOutMenu(const std::vector<MenuRow> &rows, const QFont &font)
{
    const QFontMetrics metrics(font);
    const int rowHeight = metrics.height() + 2 * padding;
    int titles = 0;
    int shortcuts = 0;
    for (const MenuRow &row : rows) {
        titles = std::max(titles, metrics.horizontalAdvance(row.title));
        shortcuts = std::max(shortcuts, metrics.horizontalAdvance(row.shortcut));
    }
    // The widest title and the widest shortcut are added even if they are in different rows, so
    // the columns never overlap. Titles of 100 and shortcuts of 40 give 202; without shortcuts the
    // gap goes too, leaving 130.
    const int width
        = 2 * frameWidth + 2 * textMargin + titles + (shortcuts ? shortcutGap + shortcuts : 0);
    MenuLayout layout;
    // With rows 24 high, a row, a separator and a row start at 5, 29 and 38 and end at 62, so the
    // menu is 67 high.
    int y = frameWidth + padding;
    for (const MenuRow &row : rows) {
        const int height = row.separator() ? separatorHeight : rowHeight;
        layout.rows.emplace_back(frameWidth, y, width - 2 * frameWidth, height);
        y += height;
    }
    layout.size = QSize(width, y + padding + frameWidth);
    return layout;
}

std::optional<int> menuRowAt(const MenuLayout &layout, const std::vector<MenuRow> &rows, QPoint at)
{
    for (size_t i = 0; i < layout.rows.size() && i < rows.size(); ++i)
        if (layout.rows[i].contains(at) && !rows[i].separator() && rows[i].enabled)
            return int(i);
    return std::nullopt;
}

std::optional<int> nextMenuRow(const std::vector<MenuRow> &rows, std::optional<int> current,
                               int step)
{
    const int count = int(rows.size());
    // Without a current row the search starts just outside the list, so a step of 1 tries the
    // first row first and -1 the last.
    int i = current ? *current : (step > 0 ? -1 : count);
    for (int tried = 0; tried < count; ++tried) {
        // The remainder of a negative number is negative in C++, hence the added count: from row 0
        // of 5, a step of -1 gives -1, then 4.
        i = ((i + step) % count + count) % count;
        if (!rows[i].separator() && rows[i].enabled)
            return i;
    }
    // Reached when the list is empty or no row tried can be chosen.
    return std::nullopt;
}

QImage drawMenu(const MenuLayout &layout, const std::vector<MenuRow> &rows,
                std::optional<int> highlighted, const QFont &font, const QPalette &palette,
                double scale)
{
    QImage image = canvas(layout.size, scale);
    QPainter painter(&image);
    painter.setFont(font);
    const QRect whole(QPoint(0, 0), layout.size);
    painter.fillRect(whole, palette.color(QPalette::Window));
    painter.setPen(palette.color(QPalette::Mid));
    // A one-pixel outline extends one pixel beyond the rectangle's size, so it is shrunk to stay
    // inside the image.
    painter.drawRect(whole.adjusted(0, 0, -1, -1));
    for (size_t i = 0; i < rows.size() && i < layout.rows.size(); ++i) {
        const QRect r = layout.rows[i];
        const MenuRow &row = rows[i];
        if (row.separator()) {
            painter.setPen(palette.color(QPalette::Mid));
            const int y = r.center().y();
            painter.drawLine(r.left() + padding, y, r.right() - padding, y);
            continue;
        }
        // An empty highlighted equals no index, so no row is lit.
        const bool lit = highlighted == int(i);
        if (lit)
            painter.fillRect(r, palette.color(QPalette::Highlight));
        const QPalette::ColorGroup group = row.enabled ? QPalette::Active : QPalette::Disabled;
        painter.setPen(
            palette.color(group, lit ? QPalette::HighlightedText : QPalette::WindowText));
        const QRect text = r.adjusted(textMargin, 0, -textMargin, 0);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, row.title);
        if (!row.shortcut.isEmpty())
            painter.drawText(text, Qt::AlignRight | Qt::AlignVCenter, row.shortcut);
    }
    return image;
}

QSize toolTipSize(const QString &text, const QFont &font)
{
    const QFontMetrics metrics(font);
    // Text wraps at the width limit, while the great height leaves room for many lines. Bounds of
    // 100 by 16 become a tool tip of 110 by 26.
    const QRect bounds = metrics.boundingRect(QRect(0, 0, toolTipWidth, 10000),
                                              Qt::TextWordWrap | Qt::AlignLeft, text);
    return bounds.size() + QSize(2 * toolTipMargin, 2 * toolTipMargin);
}

QImage drawToolTip(const QString &text, const QFont &font, const QPalette &palette, double scale)
{
    const QSize size = toolTipSize(text, font);
    QImage image = canvas(size, scale);
    QPainter painter(&image);
    painter.setFont(font);
    const QRect whole(QPoint(0, 0), size);
    painter.fillRect(whole, palette.color(QPalette::ToolTipBase));
    painter.setPen(palette.color(QPalette::Mid));
    painter.drawRect(whole.adjusted(0, 0, -1, -1));
    painter.setPen(palette.color(QPalette::ToolTipText));
    // The same margins and wrapping flags as in toolTipSize(), so that the text fits the measured
    // box.
    painter.drawText(whole.adjusted(toolTipMargin, toolTipMargin, -toolTipMargin, -toolTipMargin),
                     Qt::TextWordWrap | Qt::AlignLeft, text);
    return image;
}

} // namespace wayland
