// Draws the program's icon, a ball of red yarn with its loose end, as the PNG set of the hicolor
// icon theme: <folder>/<n>x<n>/apps/<id>.png for each size. Each size is drawn on its own, with
// fewer and thicker strands where pixels are few.
//
// Usage: make_icon [folder]

#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>

namespace {

const QString iconName = QStringLiteral(KVASTRO_ID);

const QColor madder(166, 46, 40);
const QColor deepRed(112, 28, 34);
const QColor light(226, 110, 90);

// One family of strands: ellipses around the ball's centre, all turned by the same angle, from
// flat to round, like the windings of yarn seen from one side. Leaves its pen and brush set, and
// the painter untransformed, as it is everywhere in drawIcon.
void drawWinding(QPainter &painter, QPointF centre, double radius, double angle, int strands,
                 double width, const QColor &colour)
{
    painter.setTransform(QTransform::fromTranslate(centre.x(), centre.y()).rotate(angle));
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    for (int i = 1; i <= strands; ++i) {
        const double squash = double(i) / strands;
        painter.drawEllipse(QPointF(0, 0), radius * 1.02, radius * squash);
    }
    painter.resetTransform();
}

QImage drawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    const double s = size;
    const QPointF centre(0.46 * s, 0.44 * s);
    const double radius = 0.37 * s;
    const bool small = size < 32;
    const double strand = std::max(1.0, s / (small ? 16.0 : 40.0));

    // The loose end, under the ball: out from its lower right and along the ground in a curl.
    QPainterPath tail;
    tail.moveTo(centre + QPointF(0.25 * s, 0.27 * s));
    tail.cubicTo(QPointF(0.80 * s, 0.92 * s), QPointF(0.98 * s, 0.80 * s),
                 QPointF(0.90 * s, 0.70 * s));
    tail.cubicTo(QPointF(0.82 * s, 0.60 * s), QPointF(0.70 * s, 0.82 * s),
                 QPointF(0.94 * s, 0.90 * s));
    painter.setPen(QPen(deepRed, strand * 1.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawPath(tail);

    // The ball, lit from the upper left.
    QRadialGradient shade(centre - QPointF(0.35 * radius, 0.4 * radius), 1.5 * radius);
    shade.setColorAt(0, light);
    shade.setColorAt(0.45, madder);
    shade.setColorAt(1, deepRed);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shade);
    painter.drawEllipse(centre, radius, radius);

    QPainterPath ball;
    ball.addEllipse(centre, radius, radius);
    painter.setClipPath(ball);
    QColor dark = deepRed.darker(130);
    dark.setAlphaF(0.8);
    QColor bright = light;
    bright.setAlphaF(0.6);
    const int strands = small ? 2 : size < 64 ? 3 : 5;
    drawWinding(painter, centre, radius, 35, strands, strand, dark);
    drawWinding(painter, centre, radius, -50, strands, strand, dark);
    if (!small) {
        drawWinding(painter, centre + QPointF(strand * 0.6, -strand * 0.6), radius, 35, strands,
                    strand * 0.5, bright);
        drawWinding(painter, centre, radius, 95, strands - 1, strand, dark);
    }
    painter.setClipping(false);

    // The outline keeps the ball apart from a red or dark panel.
    painter.setPen(QPen(deepRed.darker(150), std::max(1.0, s / 64.0)));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, radius, radius);
    painter.end();
    return image;
}

} // namespace

int main(int argc, char *argv[])
{
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(ICON_OUTPUT);
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString apps = QStringLiteral("%1/%2x%2/apps").arg(folder).arg(size);
        const QString path = apps + QLatin1Char('/') + iconName + QStringLiteral(".png");
        if (!QDir().mkpath(apps) || !drawIcon(size).save(path)) {
            std::fprintf(stderr, "make_icon: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
