#include "render/plain_png.h"
#include "render/rug_image.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A transparent picture with opaque blocks, given in pixels from the picture's top left.
QImage picture(int width, int height, const std::vector<QRect> &blocks, int alpha = 255)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (const QRect &block : blocks) {
        for (int y = block.top(); y <= block.bottom(); ++y)
            for (int x = block.left(); x <= block.right(); ++x)
                image.setPixel(x, y, qRgba(140, 30, 40, alpha));
    }
    return image;
}

void expectRect(const QRectF &actual, const QRectF &expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-12);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-12);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-12);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-12);
}

struct BoundsCase
{
    const char *name;
    QImage image;
    QRectF expected;
};

TEST(OpaqueBounds, SmallPictures)
{
    const QRectF whole(0, 0, 1, 1);
    const BoundsCase cases[] = {
        // Rows 20..123 from the bottom are rows 20..123 from the top on 144 rows.
        {"block", picture(256, 144, {QRect(QPoint(10, 20), QPoint(245, 123))}),
         QRectF(10.0 / 256, 20.0 / 144, 236.0 / 256, 104.0 / 144)},
        {"alpha 25 is opaque", picture(256, 144, {QRect(QPoint(10, 20), QPoint(245, 123))}, 25),
         QRectF(10.0 / 256, 20.0 / 144, 236.0 / 256, 104.0 / 144)},
        {"alpha 24 is not", picture(256, 144, {QRect(QPoint(10, 20), QPoint(245, 123))}, 24),
         whole},
        {"bottom left sample", picture(256, 144, {QRect(0, 143, 1, 1)}),
         QRectF(0, 0, 1.0 / 256, 1.0 / 144)},
        // 30 rows free at the top, 10 at the bottom.
        {"wider top margin", picture(256, 100, {QRect(QPoint(0, 30), QPoint(255, 89))}),
         QRectF(0, 10.0 / 100, 1, 60.0 / 100)},
        {"two blocks", picture(256, 128, {QRect(5, 5, 10, 10), QRect(200, 100, 20, 8)}),
         QRectF(5.0 / 256, 20.0 / 128, 215.0 / 256, 103.0 / 128)},
        {"fully transparent", picture(300, 200, {}), whole},
        {"no picture", QImage(), whole},
    };
    for (const BoundsCase &c : cases) {
        SCOPED_TRACE(c.name);
        expectRect(Rug::opaqueBounds(c.image), c.expected);
    }
}

TEST(OpaqueBounds, FlatPictureGetsOneRow)
{
    // 3 x 256 / 1000 truncates to 0 rows; the raster keeps one.
    const QRectF bounds = Rug::opaqueBounds(picture(1000, 3, {QRect(500, 0, 500, 3)}));
    EXPECT_NEAR(bounds.x(), 0.5, 1.0 / 256);
    EXPECT_DOUBLE_EQ(bounds.right(), 1.0);
    EXPECT_DOUBLE_EQ(bounds.y(), 0.0);
    EXPECT_DOUBLE_EQ(bounds.height(), 1.0);
}

TEST(OpaqueBounds, EdgesFallOnWholeSamples)
{
    // 1600 x 900 measures on 144 rows: a bottom margin of 103 pixels comes out in 144ths.
    const QRectF bounds = Rug::opaqueBounds(picture(1600, 900, {QRect(101, 0, 1400, 797)}));
    const double bottomRows = bounds.y() * 144;
    EXPECT_NEAR(bottomRows, std::round(bottomRows), 1e-9);
    EXPECT_NEAR(bounds.y(), 103.0 / 900, 1.0 / 144);
    const double leftColumns = bounds.x() * 256;
    EXPECT_NEAR(leftColumns, std::round(leftColumns), 1e-9);
    EXPECT_NEAR(bounds.x(), 101.0 / 1600, 1.0 / 256);
}

TEST(OpaqueBounds, VeryTallPictureStaysSmall)
{
    // Opaque in its lower half only.
    const QRectF bounds = Rug::opaqueBounds(picture(1, 100000, {QRect(0, 50000, 1, 50000)}));
    EXPECT_DOUBLE_EQ(bounds.x(), 0.0);
    EXPECT_DOUBLE_EQ(bounds.width(), 1.0);
    EXPECT_DOUBLE_EQ(bounds.y(), 0.0);
    EXPECT_NEAR(bounds.height(), 0.5, 0.001);
}

// A picture whose width tells which file it came from.
void writePicture(const QString &path, int width)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(picture(width, 2, {QRect(0, 0, width, 2)}).save(path, "PNG"));
}

struct LookupCase
{
    const char *name;
    std::vector<QString> files; // relative to the temporary folder; file i is i + 3 pixels wide
    QString argv0; // one starting with / lies in the temporary folder; others stay relative
    int expectedWidth; // 0: no picture
};

TEST(ImageLookup, FirstLoadablePictureWins)
{
    const QString data = "share/kvastro/teppe.png";
    const QString program = "bin/teppe.png";
    const QString current = "work/teppe.png";
    const LookupCase cases[] = {
        {"current folder only", {current}, "/bin/kvastro", 3},
        {"program folder beats current", {current, program}, "/bin/kvastro", 4},
        {"data folder beats both", {current, program, data}, "/bin/kvastro", 5},
        {"relative program path", {current, "work/tools/teppe.png"}, "tools/kvastro", 4},
        {"none anywhere", {}, "/bin/kvastro", 0},
        {"other folders only", {"share/teppe.png", "bin/kvastro/teppe.png"}, "/bin/kvastro", 0},
    };
    for (const LookupCase &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        ASSERT_TRUE(root.isValid());
        for (std::size_t i = 0; i < c.files.size(); ++i)
            writePicture(root.filePath(c.files[i]), int(i) + 3);
        const QString argv0 = c.argv0.startsWith('/') ? root.path() + c.argv0 : c.argv0;
        ASSERT_TRUE(QDir().mkpath(root.filePath("work")));

        const QImage image = Rug::loadFirstImage(
            Rug::imageCandidates(root.filePath("bin"), argv0, root.filePath("work")));
        if (c.expectedWidth == 0) {
            EXPECT_TRUE(image.isNull());
        } else {
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.width(), c.expectedWidth);
            EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        }
    }
}

TEST(ImageLookup, FileThatIsNoPictureIsSkipped)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    ASSERT_TRUE(QDir().mkpath(root.filePath("share/kvastro")));
    QFile broken(root.filePath("share/kvastro/teppe.png"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    writePicture(root.filePath("teppe.png"), 7);

    const QImage image = Rug::loadFirstImage(
        Rug::imageCandidates(root.filePath("bin"), root.filePath("bin/kvastro"), root.path()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 7);
}

TEST(ImageLookup, CandidatesOfTheRunningProgram)
{
    const auto candidates = Rug::imageCandidates("/opt/k/bin", "./bin/kvastro", "/opt/k");
    const std::vector<QString> expected
        = {"/opt/k/share/kvastro/teppe.png", "/opt/k/bin/teppe.png", "/opt/k/teppe.png"};
    EXPECT_EQ(candidates, expected);
    // Without an executable folder or argument only the current folder is left.
    EXPECT_EQ(Rug::imageCandidates("", "", "/tmp"), std::vector<QString> {"/tmp/teppe.png"});
}

// Switches the process's current folder for one test.
class CurrentFolder
{
public:
    explicit CurrentFolder(const QString &path)
        : previous(QDir::currentPath())
    {
        QDir::setCurrent(path);
    }
    ~CurrentFolder() { QDir::setCurrent(previous); }

private:
    QString previous;
};

TEST(ImageLookup, LoadImageLooksInTheCurrentFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    writePicture(root.filePath("teppe.png"), 9);
    const CurrentFolder current(root.path());
    for (const QString &path :
         Rug::imageCandidates(QCoreApplication::applicationDirPath(),
                              QCoreApplication::arguments().first(), QDir::currentPath())) {
        if (!path.startsWith(root.path()) && QFileInfo::exists(path))
            GTEST_SKIP() << "a picture lies beside the test program: " << path.toStdString();
    }
    const QImage image = Rug::loadImage();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 9);
}

// A small picture with every alpha from clear to opaque over changing colours, in a format Qt's
// PNG writer keeps (ARGB32: 8-bit RGBA, RGB32: 8-bit RGB, Indexed8: a palette, and so on).
QImage translucentPicture(QImage::Format format)
{
    QImage image(23, 7, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(11 * x, 255 - 30 * y, 7 * x * y % 256, (x * 12 + y) % 256));
    }
    return image.convertToFormat(format);
}

QString committedPicture()
{
    return QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath("../../render/teppe.png");
}

struct DecodeCase
{
    const char *name;
    QImage::Format savedAs; // Format_Invalid: the committed picture
    bool plain; // whether readPlainPng() reads it, rather than leaving it to Qt's readers
};

// Whoever decodes the file, the premultiplied picture is the one Qt's reader gives, bit for bit.
TEST(PlainPng, GivesQtsPixelsOrLeavesTheFileToQt)
{
    const DecodeCase cases[] = {
        {"committed picture", QImage::Format_Invalid, true},
        {"translucent RGBA", QImage::Format_ARGB32, true},
        {"opaque RGB", QImage::Format_RGB32, true},
        {"palette", QImage::Format_Indexed8, false},
        {"16-bit RGBA", QImage::Format_RGBA64, false},
        {"grey", QImage::Format_Grayscale8, false},
    };
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    for (const DecodeCase &c : cases) {
        SCOPED_TRACE(c.name);
        QString path = committedPicture();
        if (c.savedAs != QImage::Format_Invalid) {
            path = root.filePath(QString::fromLatin1(c.name) + ".png");
            ASSERT_TRUE(translucentPicture(c.savedAs).save(path, "PNG"));
        }
        const QImage qt = QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        ASSERT_FALSE(qt.isNull());

        const QImage plain = Rug::readPlainPng(path);
        EXPECT_EQ(!plain.isNull(), c.plain);
        if (!plain.isNull()) {
            EXPECT_TRUE(plain.convertToFormat(QImage::Format_ARGB32_Premultiplied) == qt);
        }
        const QImage loaded = Rug::loadFirstImage({path});
        EXPECT_EQ(loaded.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_TRUE(loaded == qt);
        Rug::ImageLoad early({path});
        EXPECT_TRUE(early.take() == qt);
    }
}

// The early load keeps the lookup's order: a file the thread leaves to Qt still comes before a
// plain PNG further down the list, and missing or broken files are passed over.
TEST(ImageLoad, TakesTheFirstPictureAsLoadFirstImageDoes)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString missing = root.filePath("missing.png");
    const QString broken = root.filePath("broken.png");
    const QString palette = root.filePath("palette.png");
    const QString plain = root.filePath("plain.png");
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x89PNG\r\n\x1a\n but no more");
    file.close();
    ASSERT_TRUE(translucentPicture(QImage::Format_Indexed8).save(palette, "PNG"));
    writePicture(plain, 5);

    const std::vector<QString> lists[] = {
        {missing, plain, palette},
        {missing, broken, palette, plain},
        {broken, missing},
        {},
    };
    for (const std::vector<QString> &candidates : lists) {
        SCOPED_TRACE(candidates.size());
        const QImage expected = Rug::loadFirstImage(candidates);
        Rug::ImageLoad early(candidates);
        const QImage taken = early.take();
        EXPECT_EQ(taken.isNull(), expected.isNull());
        EXPECT_TRUE(taken == expected);
    }
    EXPECT_EQ(Rug::loadFirstImage({missing, broken, palette, plain}).width(), 23);
}

TEST(CommittedPicture, LoadsWithTransparentMargins)
{
    const QString path
        = QFileInfo(QStringLiteral(__FILE__)).absoluteDir().filePath("../../render/teppe.png");
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    // A few hundred KB at most: every rug view reads and decodes it at start-up.
    EXPECT_LE(QFileInfo(path).size(), 400 * 1024);

    const QImage image = Rug::loadFirstImage({path});
    ASSERT_FALSE(image.isNull());
    EXPECT_GE(image.width(), 1600);
    EXPECT_GE(image.height(), 900);
    const QRectF bounds = Rug::opaqueBounds(image);
    EXPECT_GT(bounds.x(), 0.0);
    EXPECT_GT(bounds.y(), 0.0);
    EXPECT_LT(bounds.x() + bounds.width(), 1.0);
    EXPECT_LT(bounds.y() + bounds.height(), 1.0);
}

} // namespace
