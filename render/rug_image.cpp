#include "rug_image.h"

#include "plain_png.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace Rug {

namespace {

const QString fileName = QStringLiteral("teppe.png");

// The measurement raster is 256 samples wide; its height follows the picture's proportions.
constexpr int sampleColumns = 256;

// A picture more than 16 times taller than wide would get a raster of more than 4 MB (a 1 x 100000
// one about 26 GB). Such pictures are squeezed into 4096 rows instead; the bounds stay fractions
// of the height, only measured in steps of 1/4096.
constexpr int maxSampleRows = 4096;

constexpr int opaqueAlpha = 25;

int sampleRows(const QSize &size)
{
    const double rows
        = std::trunc(size.height() * double(sampleColumns) / std::max(size.width(), 1));
    return int(std::clamp(rows, 1.0, double(maxSampleRows)));
}

} // namespace

std::vector<QString> imageCandidates(const QString &appDir, const QString &argv0,
                                     const QString &currentDir)
{
    std::vector<QString> candidates;
    if (!appDir.isEmpty())
        candidates.push_back(QDir::cleanPath(appDir + "/../share/kvastro/" + fileName));
    if (!argv0.isEmpty()) {
        const QFileInfo program(QDir(currentDir).absoluteFilePath(argv0));
        candidates.push_back(QDir::cleanPath(program.absolutePath() + '/' + fileName));
    }
    candidates.push_back(QDir::cleanPath(currentDir + '/' + fileName));
    return candidates;
}

QImage loadFirstImage(const std::vector<QString> &candidates)
{
    for (const QString &path : candidates) {
        // A missing file would have Qt try every image plugin on it and its name with every
        // suffix they know.
        if (!QFileInfo(path).isFile())
            continue;
        QImage image = readPlainPng(path);
        if (image.isNull())
            image = QImage(path);
        if (!image.isNull())
            return std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return {};
}

ImageLoad::ImageLoad(std::vector<QString> candidates)
    : candidates(std::move(candidates))
    , plain(std::async(std::launch::async, [this]() -> std::pair<QImage, std::size_t> {
        for (std::size_t i = 0; i < this->candidates.size(); ++i) {
            if (!QFileInfo(this->candidates[i]).isFile())
                continue;
            QImage image = readPlainPng(this->candidates[i]);
            const std::size_t qtFrom = image.isNull() ? i : this->candidates.size();
            return {std::move(image), qtFrom};
        }
        return {QImage(), this->candidates.size()};
    }))
{
}

QImage ImageLoad::take()
{
    auto [image, qtFrom] = plain.get();
    // Converted here rather than on the thread: Qt may share a conversion out among the threads
    // of a pool, which belongs to the application.
    if (!image.isNull())
        return std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return loadFirstImage({candidates.begin() + qsizetype(qtFrom), candidates.end()});
}

QImage loadImage()
{
    QString appDir;
    QString argv0;
    if (QCoreApplication::instance()) {
        appDir = QCoreApplication::applicationDirPath();
        const QStringList arguments = QCoreApplication::arguments();
        if (!arguments.isEmpty())
            argv0 = arguments.first();
    }
    return loadFirstImage(imageCandidates(appDir, argv0, QDir::currentPath()));
}

QRectF opaqueBounds(const QImage &image)
{
    const QRectF whole(0, 0, 1, 1);
    if (image.isNull())
        return whole;

    const int rows = sampleRows(image.size());
    QImage raster(sampleColumns, rows, QImage::Format_RGBA8888_Premultiplied);
    if (raster.isNull())
        return whole;
    raster.fill(0);
    {
        QPainter painter(&raster);
        if (!painter.isActive())
            return whole;
        painter.drawImage(QRectF(0, 0, sampleColumns, rows), image);
    }

    int minColumn = sampleColumns;
    int maxColumn = -1;
    int minTopRow = rows;
    int maxTopRow = -1;
    for (int row = 0; row < rows; ++row) {
        const uchar *samples = raster.constScanLine(row);
        for (int column = 0; column < sampleColumns; ++column) {
            if (samples[4 * column + 3] < opaqueAlpha)
                continue;
            minColumn = std::min(minColumn, column);
            maxColumn = std::max(maxColumn, column);
            minTopRow = std::min(minTopRow, row);
            maxTopRow = std::max(maxTopRow, row);
        }
    }
    if (maxColumn < 0)
        return whole;

    // The raster's rows run top down; the bounds count from the bottom.
    const int minRow = rows - 1 - maxTopRow;
    const int maxRow = rows - 1 - minTopRow;
    return QRectF(double(minColumn) / sampleColumns, double(minRow) / rows,
                  double(maxColumn - minColumn + 1) / sampleColumns,
                  double(maxRow - minRow + 1) / rows);
}

} // namespace Rug
