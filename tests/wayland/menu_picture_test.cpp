/*
 * Checks the menu and tool tip that are laid out and painted without a widget. Rows built from the
 * rug's own context menu go through layOutMenu, and the resulting layout serves both hit testing
 * by menuRowAt and painting by drawMenu, so rows and layout must share the same order and indices.
 * Keyboard movement by nextMenuRow needs the rows alone. Drawing is judged by sampling pixels at
 * several scales.
 */
#include "view/rug_menu.h"
#include "wayland/menu_picture.h"

#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPalette>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Turns the menu entries into rows one for one, so an index means the same in both. A separator
// gets an empty title, and shortcuts become text in the platform's notation.
std::vector<wayland::MenuRow> rugRows(std::int64_t count)
{
    std::vector<wayland::MenuRow> rows;
    for (const RugMenuEntry &entry : rugContextMenu(count))
        rows.push_back({entry.separator ? QString() : entry.title,
                        entry.shortcut.toString(QKeySequence::NativeText), entry.enabled});
    return rows;
}

TEST(MenuPicture, RowsLieInOrderAndOnlyCommandsCanBeChosen)
{
    const auto rows = rugRows(3);
    const QFont font = QGuiApplication::font();
    const wayland::MenuLayout layout = wayland::layOutMenu(rows, font);
    ASSERT_EQ(layout.rows.size(), rows.size());
    // QRect's bottom() is the last pixel inside, so the next row starts one further: a row from 0
    // to 19 is followed by one at 20, with neither gap nor overlap.
    for (size_t i = 1; i < layout.rows.size(); ++i)
        EXPECT_EQ(layout.rows[i].top(), layout.rows[i - 1].bottom() + 1);
    EXPECT_TRUE(QRect(QPoint(0, 0), layout.size).contains(layout.rows.back()));
    // Wide enough for every title beside the shortcut.
    const QFontMetrics metrics(font);
    for (const auto &row : rows)
        EXPECT_LT(metrics.horizontalAdvance(row.title), layout.size.width() - 20)
            << row.title.toStdString();

    for (size_t i = 0; i < rows.size(); ++i) {
        // The centre of every row is tried; separators and disabled rows must give no choice,
        // though the point lies inside them.
        const auto chosen = wayland::menuRowAt(layout, rows, layout.rows[i].center());
        const bool choosable = !rows[i].separator() && rows[i].enabled;
        SCOPED_TRACE(i);
        EXPECT_EQ(chosen, choosable ? std::optional<int>(int(i)) : std::nullopt);
    }
    // Just left of a row, then just below the whole menu: both miss.
    EXPECT_FALSE(wayland::menuRowAt(layout, rows, QPoint(-1, layout.rows[2].center().y())));
    EXPECT_FALSE(wayland::menuRowAt(layout, rows, QPoint(5, layout.size.height() + 3)));
}

TEST(MenuPicture, ArrowKeysSkipTheCountAndSeparatorsRoundTheEnds)
{
    // The count, a separator, three commands, a separator, quitting.
    const auto rows = rugRows(0);
    ASSERT_EQ(rows.size(), 7u);
    // Indices 0, 1 and 5 cannot be chosen. From 4 a step of +1 passes 5 and lands on 6; from 6 it
    // wraps past 0 and 1 to 2. With no current row, +1 gives the first command and -1 the last.
    const struct
    {
        std::optional<int> from;
        int step;
        std::optional<int> to;
    } cases[] = {
        {std::nullopt, +1, 2},
        {std::nullopt, -1, 6},
        {2, +1, 3},
        {4, +1, 6},
        {6, +1, 2},
        {2, -1, 6},
        {6, -1, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.from ? *c.from : -1) << " by " << c.step);
        EXPECT_EQ(wayland::nextMenuRow(rows, c.from, c.step), c.to);
    }
    // One disabled row and one empty row: the search must end with no result instead of circling.
    const std::vector<wayland::MenuRow> nothing = {{QStringLiteral("Ingenting"), {}, false}, {}};
    EXPECT_EQ(wayland::nextMenuRow(nothing, std::nullopt, +1), std::nullopt);
}

TEST(MenuPicture, DrawnInThePaletteAtTheScaleAsked)
{
    const auto rows = rugRows(12);
    const QFont font = QGuiApplication::font();
    // Fixed colours, so the pixel checks do not depend on the desktop's theme.
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(250, 250, 250));
    palette.setColor(QPalette::Highlight, QColor(20, 90, 200));
    const wayland::MenuLayout layout = wayland::layOutMenu(rows, font);
    for (const double scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        const QImage image = wayland::drawMenu(layout, rows, 3, font, palette, scale);
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        // Part pixels round up: a width of 101 at 1.5 gives 152. The small subtraction keeps
        // floating-point noise just above a whole number from adding a pixel.
        EXPECT_EQ(image.width(), int(std::ceil(layout.size.width() * scale - 1e-6)));
        EXPECT_EQ(image.height(), int(std::ceil(layout.size.height() * scale - 1e-6)));
        // Takes a point in layout coordinates and reads the image pixel it falls on at this scale.
        const auto at = [&](QPoint logical) {
            return image.pixelColor(int(logical.x() * scale), int(logical.y() * scale));
        };
        // Beside the text: the highlighted row in the highlight, the others in the window colour.
        const QPoint margin(layout.rows[3].left() + 3, layout.rows[3].center().y());
        EXPECT_EQ(at(margin), QColor(20, 90, 200));
        EXPECT_EQ(at(QPoint(margin.x(), layout.rows[2].center().y())), QColor(250, 250, 250));
        // Text is drawn in each command's row.
        for (int row : {0, 2, 3, 4, 6}) {
            const QRect r = layout.rows[size_t(row)];
            const QColor ground = row == 3 ? QColor(20, 90, 200) : QColor(250, 250, 250);
            // Counts samples along the row's middle line that differ from its background. Rows 1
            // and 5 are separators and have no text to find.
            int ink = 0;
            for (int x = r.left() + 14; x < r.left() + 60; ++x)
                ink += at(QPoint(x, r.center().y())) != ground;
            EXPECT_GT(ink, 0) << "row " << row;
        }
        // Only the largest scale is kept as a picture to look at; the checks do not use it.
        if (scale == 2.0) {
            QDir().mkpath(QStringLiteral(KVASTRO_GALLERY_DIR));
            image.save(QStringLiteral(KVASTRO_GALLERY_DIR "/wayland-menu-2x.png"));
        }
    }
}

TEST(MenuPicture, ToolTipWrapsLongTextAndKeepsShortTextOnOneLine)
{
    const QFont font = QGuiApplication::font();
    const QFontMetrics metrics(font);
    const QSize one = wayland::toolTipSize(QStringLiteral("Kort"), font);
    // Less than two line heights leaves room for padding but not for a second line.
    EXPECT_LT(one.height(), 2 * metrics.height());
    const QSize long_ = wayland::toolTipSize(
        QStringLiteral("Dra rot hit for å feie det under teppet. Høyreklikk for å løfte teppet. "
                       "Dra rot hit for å feie det under teppet."),
        font);
    EXPECT_GE(long_.height(), 2 * metrics.height());
    EXPECT_LE(long_.width(), 400);
    const QImage image = wayland::drawToolTip(QStringLiteral("Kort"), font, QPalette(), 2);
    // The size is in logical pixels, so at scale 2 the image doubles both sides.
    EXPECT_EQ(image.size(), one * 2);
}

} // namespace
