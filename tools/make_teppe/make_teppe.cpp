// Draws the rug picture: a tapestry-woven rug seen from above, with a geometric field, a border,
// tassels on the short sides and a transparent margin with a faint halo. The pattern is a chart of
// square cells, as a weaver would plan it, woven with a fine twill texture.
//
// Usage: make_teppe [output.png]

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>

#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int imageWidth = 1720;
constexpr int imageHeight = 940;

// Chart: the bordered rug is borderedColumns x chartRows cells, with plain woven ends of
// endColumns on its left and right where the warp comes out as tassels.
constexpr int cell = 8;
constexpr int endColumns = 4;
constexpr int borderedColumns = 183;
constexpr int chartRows = 111;
constexpr int chartColumns = borderedColumns + 2 * endColumns;
constexpr int bodyWidth = chartColumns * cell;
constexpr int bodyHeight = chartRows * cell;
constexpr int bodyLeft = (imageWidth - bodyWidth) / 2;
constexpr int bodyTop = (imageHeight - bodyHeight) / 2;

enum Yarn { Red, DeepRed, Indigo, Dark, Cream, Ochre, YarnCount };

const QColor yarnColours[YarnCount] = {
    QColor(166, 46, 40), // madder red
    QColor(112, 28, 34), // deep red
    QColor(30, 47, 84), // indigo
    QColor(42, 29, 27), // brown black
    QColor(236, 225, 198), // undyed wool
    QColor(204, 150, 56), // ochre
};

// A small deterministic generator, so the picture comes out the same on every machine.
class Random
{
public:
    explicit Random(std::uint64_t seed)
        : state(seed)
    {
    }
    double uniform(double low, double high)
    {
        state += 0x9e3779b97f4a7c15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        z ^= z >> 31;
        return low + (high - low) * double(z >> 11) / double(1ULL << 53);
    }

private:
    std::uint64_t state;
};

int positiveModulo(int value, int period)
{
    return ((value % period) + period) % period;
}

// An eight-pointed star of an upright and a turned square, with a diamond at its heart and a vein
// along each point. -1 outside the star.
int star(int x, int y, int size, Yarn body, Yarn heart, Yarn core)
{
    const int ax = std::abs(x);
    const int ay = std::abs(y);
    const int tip = size + (size * 5 + 6) / 12;
    if (std::max(ax, ay) > size && ax + ay > tip)
        return -1;
    const int manhattan = ax + ay;
    if (manhattan <= size / 4)
        return core;
    if (manhattan <= size / 2)
        return heart;
    if (size >= 8 && (ax == 0 || ay == 0 || ax == ay) && manhattan > size / 2 + 2
        && manhattan < 2 * size - 3)
        return heart;
    return body;
}

// A small star, nine cells across: spokes, a ring round an open heart and four corner blocks.
int smallStar(int x, int y, Yarn body, Yarn core)
{
    int ax = std::abs(x);
    int ay = std::abs(y);
    if (ay > ax)
        std::swap(ax, ay);
    if (ax > 4)
        return -1;
    if (ax == 0)
        return core;
    static const bool filled[5][5] = {
        // ay: 0      1      2      3      4
        {false, false, false, false, false}, // ax 0 (the heart)
        {false, true, false, false, false}, // ax 1
        {true, true, true, false, false}, // ax 2
        {true, false, true, true, false}, // ax 3
        {true, false, false, false, false}, // ax 4
    };
    return filled[ax][ay] ? body : -1;
}

// An eight-petalled rose: an upright square and a turned one, parted along its axes and diagonals
// by lines of the ground, around a small heart. -1 where the ground shows.
int rose(int x, int y, int square, int tip, Yarn body, Yarn heart)
{
    const int ax = std::abs(x);
    const int ay = std::abs(y);
    const int manhattan = ax + ay;
    if (std::max(ax, ay) > square && manhattan > tip)
        return -1;
    if (manhattan <= 1)
        return heart;
    if (manhattan >= 3 && (ax == 0 || ay == 0 || ax == ay))
        return -1;
    return body;
}

int diamond(int x, int y, int radius, Yarn outer, Yarn inner)
{
    const int manhattan = std::abs(x) + std::abs(y);
    if (manhattan > radius)
        return -1;
    return manhattan < radius ? inner : outer;
}

// The field inside the borders, x and y from its centre: a medallion in the middle and halves of
// two more cut by the frame, as if the pattern went on.
int fieldYarn(int x, int y)
{
    constexpr int halfWidth = (borderedColumns - 46) / 2;
    constexpr int radius = 31;
    const int nearest = std::abs(x) < halfWidth / 2 ? 0 : (x > 0 ? halfWidth : -halfWidth);
    const int lx = x - nearest;
    const int manhattan = std::abs(lx) + std::abs(y);
    const bool middle = nearest == 0;
    if (manhattan <= radius) {
        switch (radius - manhattan) {
        case 0:
        case 4:
            return Dark;
        case 1:
            return Cream;
        case 2:
        case 3:
            return Ochre;
        default:
            break;
        }
        if (middle) {
            if (int s = star(lx, y, 12, Cream, Red, Ochre); s >= 0)
                return s;
            for (auto [px, py] : {std::pair {0, 22}, {0, -22}, {22, 0}, {-22, 0}}) {
                if (int d = diamond(lx - px, y - py, 2, Ochre, Red); d >= 0)
                    return d;
            }
            return Indigo;
        }
        // The halves at the ends: stepped diamonds one inside the other.
        switch (manhattan) {
        case 20:
        case 21:
            return Cream;
        case 13:
        case 14:
            return Ochre;
        case 7:
            return Cream;
        default:
            break;
        }
        if (manhattan < 3)
            return Dark;
        if (manhattan < 7)
            return Cream;
        if (manhattan < 20)
            return Red;
        return Indigo;
    }
    // The red ground between the medallions.
    const int hx = std::abs(x) - halfWidth / 2;
    if (int d = diamond(hx, y, 2, Cream, Dark); d >= 0)
        return d;
    if (int s = rose(hx, std::abs(y) - 21, 4, 6, Cream, Ochre); s >= 0)
        return s;
    if (int d = diamond(hx, std::abs(y) - 9, 1, Ochre, Ochre); d >= 0)
        return d;
    return Red;
}

// The bordered rug, column and row counted from its top left.
int borderedYarn(int column, int row)
{
    constexpr int width = borderedColumns;
    constexpr int height = chartRows;
    const int fromLeft = column;
    const int fromRight = width - 1 - column;
    const int fromTop = row;
    const int fromBottom = height - 1 - row;
    const int depth = std::min({fromLeft, fromRight, fromTop, fromBottom});

    // Along the nearest edge: the position on it, measured from its middle for symmetry.
    const bool horizontalSide = std::min(fromTop, fromBottom) <= std::min(fromLeft, fromRight);
    const int along = horizontalSide ? column - width / 2 : row - height / 2;
    const int alongFromCorner = horizontalSide ? column : row;

    if (depth <= 1 || depth == 7 || depth == 19 || depth == 22)
        return Dark;
    if (depth == 2)
        return Cream;
    if (depth <= 6) {
        // Wolf teeth pointing inwards.
        const int u = positiveModulo(along + 4, 8) - 4;
        return std::abs(u) < 4 - (depth - 3) ? Red : Cream;
    }
    if (depth <= 18) {
        // Small stars on indigo, one every 12 cells starting in the corners, diamonds between.
        constexpr int bandMiddle = 13;
        const int u = positiveModulo(alongFromCorner - bandMiddle + 6, 12) - 6;
        const int v = depth - bandMiddle;
        const bool inCorner = std::max(fromLeft, fromRight) >= width - 19
            && std::max(fromTop, fromBottom) >= height - 19;
        if (inCorner) {
            const int cx = std::min(fromLeft, fromRight) - bandMiddle;
            const int cy = std::min(fromTop, fromBottom) - bandMiddle;
            if (int s = smallStar(cx, cy, Cream, Ochre); s >= 0)
                return s;
            return Indigo;
        }
        if (int s = smallStar(u, v, Cream, Ochre); s >= 0)
            return s;
        if (int d = diamond(6 - std::abs(u), v, 1, Red, Ochre); d >= 0)
            return d;
        return Indigo;
    }
    if (depth <= 21) {
        // A little running step.
        const int u = positiveModulo(along, 4);
        return (depth == 20) == (u < 2) ? Ochre : DeepRed;
    }
    return fieldYarn(column - width / 2, row - height / 2);
}

int chartYarn(int column, int row)
{
    const int end = column < endColumns       ? column
        : column >= chartColumns - endColumns ? chartColumns - 1 - column
                                              : -1;
    if (end >= 0) {
        static const Yarn ends[endColumns] = {Cream, Indigo, Cream, Red};
        return ends[end];
    }
    return borderedYarn(column - endColumns, row);
}

// Brightness of the weave at a pixel of the body: fine diagonal ribs where the weft crosses the
// warp. Its period of four rows lets the PNG compressor find each row's match within its window.
double weave(int x, int y)
{
    static const double rib[4] = {0.055, 0.025, -0.045, -0.035};
    static const double pick[2] = {0.012, -0.012};
    return 1.0 + rib[positiveModulo(x + y, 4)] + pick[y % 2];
}

// Dye lots differ a little along the rug: bands of slightly lighter or darker yarn, some chart
// columns wide, as the weaver took up a new skein.
double abrash(int column)
{
    static const auto shades = [] {
        std::array<double, chartColumns> table {};
        Random random(0xab7a5);
        int column = 0;
        while (column < chartColumns) {
            const int width = int(random.uniform(5, 22));
            const double shade = 1.0 + std::round(random.uniform(-2.5, 2.5)) / 100;
            for (int i = 0; i < width && column < chartColumns; ++i)
                table[column++] = shade;
        }
        return table;
    }();
    return shades[column];
}

// How far a body pixel lies inside the slightly uneven edge (negative outside).
double insideEdge(double x, double y)
{
    const double top = bodyTop + 1.2 * std::sin(x / 53.0) + 0.7 * std::sin(x / 19.0 + 2.0);
    const double bottom
        = bodyTop + bodyHeight - 1.2 * std::sin(x / 61.0 + 1.0) - 0.7 * std::sin(x / 23.0);
    const double left = bodyLeft + 1.5 * std::sin(y / 37.0) + 0.8 * std::sin(y / 13.0 + 0.5);
    const double right
        = bodyLeft + bodyWidth - 1.5 * std::sin(y / 41.0 + 2.0) - 0.8 * std::sin(y / 17.0);
    const double dx = std::min(x - left, right - x);
    const double dy = std::min(y - top, bottom - y);
    constexpr double corner = 6;
    if (dx < corner && dy < corner)
        return corner - std::hypot(corner - dx, corner - dy);
    return std::min(dx, dy);
}

QImage weaveBody()
{
    QImage body(imageWidth, imageHeight, QImage::Format_ARGB32_Premultiplied);
    body.fill(Qt::transparent);
    for (int y = bodyTop - 3; y < bodyTop + bodyHeight + 3; ++y) {
        auto *line = reinterpret_cast<QRgb *>(body.scanLine(y));
        for (int x = bodyLeft - 3; x < bodyLeft + bodyWidth + 3; ++x) {
            const double inside = insideEdge(x + 0.5, y + 0.5);
            const double alpha = std::clamp(inside / 1.5 + 0.5, 0.0, 1.0);
            if (alpha <= 0)
                continue;
            // Hand-woven lines are not quite straight.
            const int wx = x - bodyLeft + int(std::lround(1.4 * std::sin(y / 97.0 + 0.7)));
            const int wy = y - bodyTop + int(std::lround(1.4 * std::sin(x / 131.0 + 2.1)));
            const int column = std::clamp(wx / cell, 0, chartColumns - 1);
            const int row = std::clamp(wy / cell, 0, chartRows - 1);
            const int yarn = chartYarn(column, row);
            double shade = weave(x - bodyLeft, y - bodyTop);
            if (yarn != Cream && yarn != Dark)
                shade *= abrash(column);
            // The edge rolls down a little.
            const double roll = std::max(0.0, 1.0 - inside / 5.0);
            shade *= 1.0 - 0.3 * roll * roll;
            const QColor &c = yarnColours[yarn];
            auto channel = [&](int value) {
                return std::clamp(int(std::lround(value * shade * alpha)), 0, 255);
            };
            line[x] = qRgba(channel(c.red()), channel(c.green()), channel(c.blue()),
                            int(std::lround(alpha * 255)));
        }
    }
    return body;
}

// One tassel: the warp ends gathered in a knot, then loose, fanning out to ragged ends. Drawn
// pointing to the left from the body's edge at x = 0; the right side is drawn mirrored. Shaded
// across rather than drawn thread by thread: single threads vanish at the size the rug is shown,
// and shading that is constant along the tassel costs little file size.
void drawTassel(QPainter &painter, double y, Random &random)
{
    const QColor wool(232, 219, 189);
    const QColor thread(170, 148, 112);
    const QColor outline(140, 118, 88);
    const double length = random.uniform(59, 64);
    const double bend = random.uniform(-3.5, 3.5);
    const double knotX = -15 + random.uniform(-1, 1);
    const double knotY = y + random.uniform(-0.8, 0.8);
    const double tipX = knotX - length;
    const double tipY = knotY + bend;
    const double halfTip = random.uniform(10, 12);

    auto across = [&](double middle, double half) {
        QLinearGradient shade(0, middle - half, 0, middle + half);
        shade.setColorAt(0, wool.lighter(104));
        shade.setColorAt(0.45, wool);
        shade.setColorAt(1, wool.darker(122));
        return QBrush(shade);
    };
    painter.setPen(QPen(outline, 1.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));

    // Gathered warp between the woven end and the knot.
    QPainterPath neck;
    neck.moveTo(4, y - 8.5);
    neck.cubicTo(-3, y - 8, knotX + 3, knotY - 4, knotX, knotY - 3.5);
    neck.lineTo(knotX, knotY + 3.5);
    neck.cubicTo(knotX + 3, knotY + 4, -3, y + 8, 4, y + 8.5);
    neck.closeSubpath();
    painter.setBrush(across(y, 8.5));
    painter.drawPath(neck);

    // The loose end: a fan with a ragged tip of thread ends.
    QPainterPath tail;
    tail.moveTo(knotX, knotY - 3.5);
    tail.cubicTo(knotX - length * 0.35, knotY - 4.5 + bend * 0.2, tipX + length * 0.3,
                 tipY - halfTip + 1, tipX + random.uniform(0, 4), tipY - halfTip);
    constexpr int ends = 6;
    for (int i = 1; i <= ends; ++i) {
        const double endY = tipY - halfTip + 2 * halfTip * i / ends;
        const double inset = (i % 2 ? random.uniform(2.5, 6) : random.uniform(-1, 1.5));
        tail.lineTo(tipX + inset, endY - halfTip / ends);
        if (i < ends)
            tail.lineTo(tipX + random.uniform(-1, 3), endY);
    }
    tail.lineTo(tipX + random.uniform(0, 4), tipY + halfTip);
    tail.cubicTo(tipX + length * 0.3, tipY + halfTip - 1, knotX - length * 0.35,
                 knotY + 4.5 + bend * 0.2, knotX, knotY + 3.5);
    tail.closeSubpath();
    painter.setBrush(across(tipY, halfTip));
    painter.drawPath(tail);

    // One parting in the loose threads.
    painter.setPen(QPen(thread, 1.0, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    QPainterPath parting(QPointF(knotX - 4, knotY + 0.5));
    parting.cubicTo(knotX - length * 0.35, knotY + 0.5 + bend * 0.2, tipX + length * 0.3,
                    tipY + 0.5, tipX + 9 + random.uniform(0, 8), tipY + 0.5);
    painter.drawPath(parting);

    // The knot, wrapped round.
    painter.setPen(QPen(outline, 1.0));
    painter.setBrush(across(knotY, 5.5));
    painter.drawRoundedRect(QRectF(knotX - 4.5, knotY - 5.5, 8, 11), 3.5, 3.5);
    painter.setPen(QPen(thread, 1.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(knotX - 2.5, knotY - 4), QPointF(knotX + 1.5, knotY + 4));
}

QImage tassels()
{
    QImage layer(imageWidth, imageHeight, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter painter(&layer);
    painter.setRenderHint(QPainter::Antialiasing);
    constexpr int count = 40;
    Random random(0x7e99e);
    const QTransform sides[] = {QTransform::fromTranslate(bodyLeft, 0),
                                QTransform(-1, 0, 0, 1, bodyLeft + bodyWidth, 0)};
    for (const QTransform &side : sides) {
        painter.setTransform(side);
        for (int i = 0; i < count; ++i)
            drawTassel(painter, bodyTop + (i + 0.5) * bodyHeight / count, random);
    }
    return layer;
}

// A faint glow around the rug, too faint to count as rug when the picture is measured.
QImage halo()
{
    QImage layer(imageWidth, imageHeight, QImage::Format_ARGB32_Premultiplied);
    const double left = bodyLeft - 88;
    const double right = bodyLeft + bodyWidth + 88;
    const double top = bodyTop;
    const double bottom = bodyTop + bodyHeight;
    for (int y = 0; y < imageHeight; ++y) {
        auto *line = reinterpret_cast<QRgb *>(layer.scanLine(y));
        for (int x = 0; x < imageWidth; ++x) {
            const double dx = std::max({left - x, x - right, 0.0});
            const double dy = std::max({top - y, y - bottom, 0.0});
            const double distance = std::hypot(dx, dy);
            const int alpha = distance > 0 ? int(std::lround(16 * std::exp(-distance / 12.0))) : 0;
            line[x] = qPremultiply(qRgba(50, 34, 26, alpha));
        }
    }
    return layer;
}

void writeToFile(png_structp png, png_bytep data, png_size_t length)
{
    auto *file = static_cast<QSaveFile *>(png_get_io_ptr(png));
    if (file->write(reinterpret_cast<const char *>(data), qint64(length)) != qint64(length))
        png_error(png, "write failed");
}

// A libpng error jumps back here past anything it holds: it holds nothing with a destructor.
bool writeRows(png_structp png, png_infop info, QSaveFile *file, const QImage &picture,
               png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, file, writeToFile, nullptr);
    png_set_IHDR(png, info, png_uint_32(picture.width()), png_uint_32(picture.height()), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_pHYs(png, info, png_uint_32(picture.dotsPerMeterX()),
                 png_uint_32(picture.dotsPerMeterY()), PNG_RESOLUTION_METER);
    // The rows go in unfiltered: the compressor then finds the weave's four-row period as it is,
    // which the filters libpng would choose hide. The file comes out smaller, and decodes in half
    // the time: most of the rug's start-up.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    return true;
}

// Writes the picture as an 8-bit RGBA PNG; the file is replaced only once the whole is written.
bool savePicture(const QImage &picture, const QString &path)
{
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA8888);
    std::vector<png_bytep> rows(std::size_t(rgba.height()));
    for (int y = 0; y < rgba.height(); ++y)
        rows[std::size_t(y)] = const_cast<png_bytep>(rgba.constScanLine(y));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool written = info && writeRows(png, info, &file, rgba, rows.data());
    png_destroy_write_struct(&png, &info);
    return written && file.commit();
}

} // namespace

int main(int argc, char **argv)
{
    const QString output
        = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(TEPPE_OUTPUT);

    QImage picture = tassels();
    {
        QPainter painter(&picture);
        painter.drawImage(0, 0, weaveBody());
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.drawImage(0, 0, halo());
    }
    if (!savePicture(picture, output)) {
        std::fprintf(stderr, "make_teppe: cannot write %s\n", qPrintable(output));
        return 1;
    }
    return 0;
}
