#pragma once

#include <QFont>
#include <QImage>
#include <QPalette>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

namespace wayland {

// One row of a menu the program draws itself.
struct MenuRow
{
    QString title; // empty for a separator
    QString shortcut;
    bool enabled = true;
    bool separator() const { return title.isEmpty(); }
};

// Where the rows of a menu lie, in logical pixels, for a font.
struct MenuLayout
{
    QSize size;
    std::vector<QRect> rows;
};

MenuLayout layOutMenu(const std::vector<MenuRow> &rows, const QFont &font);

// The row under a point, if it can be chosen.
std::optional<int> menuRowAt(const MenuLayout &layout, const std::vector<MenuRow> &rows, QPoint at);

// The next row to highlight from current going by step (+1 down, -1 up), past separators and
// rows that cannot be chosen, round the ends; none when no row can be chosen.
std::optional<int> nextMenuRow(const std::vector<MenuRow> &rows, std::optional<int> current,
                               int step);

// The menu drawn in the palette's colours at scale device pixels per logical one, premultiplied
// ARGB32, one row highlighted.
QImage drawMenu(const MenuLayout &layout, const std::vector<MenuRow> &rows,
                std::optional<int> highlighted, const QFont &font, const QPalette &palette,
                double scale);

// A tool tip: the text in a box, wrapped at a readable width.
QSize toolTipSize(const QString &text, const QFont &font);
QImage drawToolTip(const QString &text, const QFont &font, const QPalette &palette, double scale);

} // namespace wayland
