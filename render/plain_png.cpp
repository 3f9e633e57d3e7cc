#include "plain_png.h"

#include <QFile>
#include <QImageReader>

#include <png.h>

#include <bit>
#include <cstdio>
#include <memory>
#include <vector>

namespace Rug {

namespace {

struct FileCloser
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};

// Frees the reader and its info; a libpng error jumps back to the caller's setjmp, which this
// outlives.
class PngReader
{
public:
    PngReader()
        : png(png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail, quiet))
        , info(png ? png_create_info_struct(png) : nullptr)
    {
    }
    ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
    PngReader(const PngReader &) = delete;
    PngReader &operator=(const PngReader &) = delete;

    png_structp png;
    png_infop info;

private:
    // A file this reader gives up on is Qt's readers' to judge: it says nothing.
    [[noreturn]] static void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }
    static void quiet(png_structp, png_const_charp) {}
};

bool isPlain(png_structp png, png_infop info)
{
    const int type = png_get_color_type(png, info);
    return png_get_bit_depth(png, info) == 8
        && (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_RGB_ALPHA)
        && !png_get_valid(png, info, PNG_INFO_tRNS);
}

// An error jumps back into these two, past anything they hold: they hold nothing with a
// destructor.

// Reads the header and sets libpng to write rows of Qt's ARGB32, one native-endian 32-bit word
// 0xAARRGGBB a pixel; false unless the file is a plain PNG.
bool readHeader(png_structp png, png_infop info, std::FILE *file)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, file);
    png_read_info(png, info);
    if (!isPlain(png, info))
        return false;
    const bool little = std::endian::native == std::endian::little;
    if (little)
        png_set_bgr(png);
    else
        png_set_swap_alpha(png);
    if (png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB)
        png_set_filler(png, 0xff, little ? PNG_FILLER_AFTER : PNG_FILLER_BEFORE);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

bool readRows(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

} // namespace

QImage readPlainPng(const QString &path)
{
    const std::unique_ptr<std::FILE, FileCloser> file(
        std::fopen(QFile::encodeName(path).constData(), "rb"));
    if (!file)
        return {};
    PngReader reader;
    if (!reader.info || !readHeader(reader.png, reader.info, file.get()))
        return {};
    const int width = int(png_get_image_width(reader.png, reader.info));
    const int height = int(png_get_image_height(reader.png, reader.info));
    // Qt's readers refuse a picture beyond their limit; so does this one.
    const qint64 limit = qint64(QImageReader::allocationLimit()) << 20;
    if (limit > 0 && qint64(width) * height * 4 > limit)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    std::vector<png_bytep> rows(std::size_t(image.height()));
    for (int y = 0; y < image.height(); ++y)
        rows[std::size_t(y)] = image.scanLine(y);
    if (!readRows(reader.png, rows.data()))
        return {};
    return image;
}

} // namespace Rug
