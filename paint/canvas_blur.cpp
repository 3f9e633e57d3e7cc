#include "canvas_blur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace paint {

namespace {

std::vector<float> gaussianKernel(double sigma)
{
    const int radius = std::max(1, int(std::ceil(3 * sigma)));
    std::vector<float> kernel(2 * radius + 1);
    double sum = 0;
    for (int i = -radius; i <= radius; ++i) {
        const double w = std::exp(-(i * i) / (2 * sigma * sigma));
        kernel[i + radius] = float(w);
        sum += w;
    }
    for (float &w : kernel)
        w = float(w / sum);
    return kernel;
}

// The runs of marked pixels in a row, each as [from, to).
void markedRuns(const uchar *marks, int w, std::vector<std::pair<int, int>> &runs)
{
    runs.clear();
    for (int x = 0; x < w; ++x) {
        if (!marks[x])
            continue;
        const int from = x;
        while (x < w && marks[x])
            ++x;
        runs.emplace_back(from, x);
    }
}

// The rows' pass over [from, to) of one row, through its zero-padded copy so the inner loop needs
// no bounds checks; tap by tap over the span, contiguous, so the compiler vectorises it.
void blurRowSpan(float *row, const std::vector<float> &padded, const std::vector<float> &kernel,
                 int from, int to)
{
    std::fill(row + from, row + to, 0.f);
    for (size_t k = 0; k < kernel.size(); ++k) {
        const float weight = kernel[k];
        const float *p = &padded[k];
        for (int x = from; x < to; ++x)
            row[x] += weight * p[x];
    }
}

// The columns' pass over [from, to) of row y: the rows' sums down the kernel's reach.
void blurColumnSpan(const std::vector<float> &alpha, int w, int h, const std::vector<float> &kernel,
                    int y, float *dst, int from, int to)
{
    const int radius = int(kernel.size() / 2);
    const int first = std::max(0, y - radius);
    const int last = std::min(h - 1, y + radius);
    for (int sy = first; sy <= last; ++sy) {
        const float weight = kernel[sy - y + radius];
        const float *src = &alpha[size_t(sy) * w];
        for (int x = from; x < to; ++x)
            dst[x] += weight * src[x];
    }
}

// The blur of blurredAlpha at the wanted pixels only: the rows' pass where a wanted pixel lies
// within the kernel's reach down its column, the columns' pass at the wanted pixels; each sum
// taken in the same order as for every pixel.
std::vector<float> blurredAt(std::vector<float> &alpha, int w, int h,
                             const std::vector<float> &kernel, const std::vector<uchar> &wanted)
{
    const int radius = int(kernel.size() / 2);
    // How many wanted pixels each column holds above each row, to find the rows' pass's pixels.
    std::vector<int> above(size_t(w) * (h + 1), 0);
    for (int y = 0; y < h; ++y) {
        const uchar *marks = &wanted[size_t(y) * w];
        const int *before = &above[size_t(y) * w];
        int *after = &above[size_t(y + 1) * w];
        for (int x = 0; x < w; ++x)
            after[x] = before[x] + (marks[x] ? 1 : 0);
    }
    std::vector<uchar> reached(static_cast<size_t>(w));
    std::vector<std::pair<int, int>> runs;
    std::vector<float> padded(size_t(w) + 2 * radius, 0.f);
    for (int y = 0; y < h; ++y) {
        const int *low = &above[size_t(std::max(0, y - radius)) * w];
        const int *high = &above[size_t(std::min(h, y + radius + 1)) * w];
        for (int x = 0; x < w; ++x)
            reached[x] = high[x] > low[x];
        markedRuns(reached.data(), w, runs);
        if (runs.empty())
            continue;
        float *row = &alpha[size_t(y) * w];
        std::copy(row, row + w, padded.begin() + radius);
        for (const auto &[from, to] : runs)
            blurRowSpan(row, padded, kernel, from, to);
    }
    std::vector<float> columns(size_t(w) * h, 0.f);
    for (int y = 0; y < h; ++y) {
        markedRuns(&wanted[size_t(y) * w], w, runs);
        if (runs.empty())
            continue;
        for (const auto &[from, to] : runs)
            blurColumnSpan(alpha, w, h, kernel, y, &columns[size_t(y) * w], from, to);
    }
    return columns;
}

} // namespace

std::vector<float> blurredAlpha(const QImage &layer, double sigma, const std::vector<uchar> *wanted)
{
    const QImage source = layer.format() == QImage::Format_ARGB32_Premultiplied
        ? layer
        : layer.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = source.width();
    const int h = source.height();
    std::vector<float> alpha(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(source.constScanLine(y));
        float *out = &alpha[size_t(y) * w];
        for (int x = 0; x < w; ++x)
            out[x] = float(row[x] >> 24);
    }
    return blurredLevels(std::move(alpha), w, h, sigma, wanted);
}

std::vector<float> blurredLevels(std::vector<float> alpha, int w, int h, double sigma,
                                 const std::vector<uchar> *wanted)
{
    if (sigma <= 0.05 || w == 0 || h == 0)
        return alpha;

    const std::vector<float> kernel = gaussianKernel(sigma);
    const int radius = int(kernel.size() / 2);
    if (wanted)
        return blurredAt(alpha, w, h, kernel, *wanted);
    // Each row's columns from its first covered pixel to past its last; empty when it has none.
    std::vector<std::pair<int, int>> covered(size_t(h), {0, 0});
    for (int y = 0; y < h; ++y) {
        const float *row = &alpha[size_t(y) * w];
        int first = 0, last = w - 1;
        while (first < w && row[first] == 0)
            ++first;
        while (last >= first && row[last] == 0)
            --last;
        if (last >= first)
            covered[y] = {first, last + 1};
    }
    // A layer is mostly clear around what casts the shadow. Where every tap reads nothing the sum
    // is 0, as the pixels already are, and a tap of nothing adds nothing: skipping those leaves
    // every sum as it was, to the bit.
    std::vector<float> padded(size_t(w) + 2 * radius, 0.f);
    for (int y = 0; y < h; ++y) {
        auto &[from, to] = covered[y];
        if (from == to)
            continue;
        float *row = &alpha[size_t(y) * w];
        std::copy(row, row + w, padded.begin() + radius);
        from = std::max(0, from - radius);
        to = std::min(w, to + radius);
        blurRowSpan(row, padded, kernel, from, to);
    }
    // Columns, a whole row of sums at a time, over the rows in reach that hold anything.
    std::vector<float> columns(size_t(w) * h, 0.f);
    for (int y = 0; y < h; ++y) {
        float *dst = &columns[size_t(y) * w];
        const int first = std::max(0, y - radius), last = std::min(h - 1, y + radius);
        for (int sy = first; sy <= last; ++sy) {
            const auto [from, to] = covered[sy];
            if (from == to)
                continue;
            const float weight = kernel[sy - y + radius];
            const float *src = &alpha[size_t(sy) * w];
            for (int x = from; x < to; ++x)
                dst[x] += weight * src[x];
        }
    }
    return columns;
}

QImage blurredShadow(const QImage &layer, double sigma, QColor color)
{
    const int w = layer.width();
    const int h = layer.height();
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    if (w == 0 || h == 0)
        return out;
    const std::vector<float> alpha = blurredAlpha(layer, sigma);

    const float a = float(color.alphaF());
    const float r = float(color.redF()) * a;
    const float g = float(color.greenF()) * a;
    const float b = float(color.blueF()) * a;
    for (int y = 0; y < h; ++y) {
        auto *row = reinterpret_cast<QRgb *>(out.scanLine(y));
        const float *src = &alpha[size_t(y) * w];
        for (int x = 0; x < w; ++x) {
            const float v = std::clamp(src[x], 0.f, 255.f);
            row[x]
                = qRgba(int(r * v + 0.5f), int(g * v + 0.5f), int(b * v + 0.5f), int(a * v + 0.5f));
        }
    }
    return out;
}

} // namespace paint
