#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

#include <future>
#include <utility>
#include <vector>

namespace Rug {

// teppe.png from the installed data folder (share/kvastro beside the executable's bin), else the
// folder of the program as started, else the current folder. A null image when none loads.
QImage loadImage();

// The places loadImage() tries, in order, for the given executable folder, first command-line
// argument and current folder. An empty executable folder or argument leaves its place out.
std::vector<QString> imageCandidates(const QString &appDir, const QString &argv0,
                                     const QString &currentDir);

// The first of the files that loads as a picture, premultiplied for fast drawing; null if none.
QImage loadFirstImage(const std::vector<QString> &candidates);

// loadFirstImage() begun on a thread of its own, so that decoding overlaps the rest of the start.
// The thread reads plain PNGs only (see readPlainPng()), which needs no application object; from
// the first candidate that is another kind of file on, Qt's readers take over in take(), which
// then needs the application.
class ImageLoad
{
public:
    explicit ImageLoad(std::vector<QString> candidates);
    ImageLoad(const ImageLoad &) = delete;
    ImageLoad &operator=(const ImageLoad &) = delete;

    // What loadFirstImage(candidates) gives; call it once.
    QImage take();

private:
    std::vector<QString> candidates;
    // The plain picture read, or a null one and the candidate Qt's readers start at. Made last
    // and so destroyed first: its destructor waits for the thread, which reads the candidates.
    std::future<std::pair<QImage, std::size_t>> plain;
};

// The part of the picture that is rug (alpha 25 or more), in the picture's unit square with the
// origin at its lower left. (0, 0, 1, 1) when nothing can be measured.
QRectF opaqueBounds(const QImage &image);

} // namespace Rug
