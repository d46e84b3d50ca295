#include "common/foundation/ThumbnailGenerator.h"
#include "common/platform/PropertyList.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {
// Records the generator's end, which the engine build reports on a queue of its own.
class Outcome : public ThumbnailGeneratorDelegate {
public:
    void didThumbnailGeneratorFinished(ThumbnailGenerator *) override { set(1); }
    void didThumbnailGenerationFailed(ThumbnailGenerator *) override { set(0); }
    int wait()
    {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [this] { return mResult >= 0; });
        return mResult;
    }

private:
    void set(int result)
    {
        std::lock_guard lock(mMutex);
        mResult = result;
        mChanged.notify_all();
    }
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mResult = -1;
};

void writeImage(const QString &path, int width, int height, const char *format)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(30, 120, 200, 255));
    // A mark in the left eighth, so a crop that is not centred shows.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width / 8; ++x)
            image.setPixelColor(x, y, Qt::red);
    ASSERT_TRUE(image.save(path, format));
}

struct Rendition {
    QString format;
    QSize size;
};

Rendition renditionAt(const QString &path)
{
    QImageReader reader(path);
    return {QString::fromLatin1(reader.format()), reader.size()};
}

void configure(ThumbnailGenerator &generator, const QString &destination)
{
    generator.setInternediateSize1(QSizeF(1280, 960));
    generator.setIntermediateSize2(QSizeF(135, 135));
    generator.setIntermediateSize3(QSizeF(40, 40));
    generator.setDestinationFolder(destination);
}
} // namespace

TEST(ThumbnailGeneratorTest, SupportedTypesGoByLowerCasedExtension)
{
    for (const char *name : {"/p/IMG.JPG", "/p/a.png", "/p/a.tiff", "/p/a.Jfif"})
        EXPECT_TRUE(ThumbnailGenerator::isSupportedFileType(QString::fromLatin1(name))) << name;
    for (const char *name : {"/p/a.heic", "/p/a.tiff.bak", "/p/noextension", "/p/a.txt"})
        EXPECT_FALSE(ThumbnailGenerator::isSupportedFileType(QString::fromLatin1(name))) << name;
}

// A wide JPEG and a tall PNG: each gets three JPEG renditions in the mirrored folder, the first
// fitted into 1280 x 960, the other two cropped to a square and scaled to 135 and 40.
TEST(ThumbnailGeneratorTest, ThreeJpegRenditionsOfJpegAndPng)
{
    QTemporaryDir dir;
    const QString images = dir.path() + QStringLiteral("/home/ann/Pictures");
    ASSERT_TRUE(QDir().mkpath(images));
    const QString jpeg = images + QStringLiteral("/wide.jpg");
    const QString png = images + QStringLiteral("/tall.png");
    writeImage(jpeg, 3000, 2000, "JPEG");
    writeImage(png, 200, 1600, "PNG");
    const QString destination = dir.path() + QStringLiteral("/Thumbs");
    ASSERT_TRUE(QDir().mkpath(destination));

    Outcome outcome;
    ThumbnailGenerator generator;
    configure(generator, destination);
    generator.setDelegate(&outcome);
    generator.saveSourceFilesList(jpeg);
    generator.saveSourceFilesList(dir.path() + QStringLiteral("/notes.txt"));
    generator.saveSourceFilesList(png);
    generator.writeSourceFilesList();
    EXPECT_EQ(generator.listCounter(), 1u);
    generator.generateThumbnailsSync();
    EXPECT_EQ(outcome.wait(), 1);
    EXPECT_FALSE(QFile::exists(destination + QStringLiteral("/source.zpthmtxt")));

    const QString mirror = destination + images + QLatin1Char('/');
    const struct {
        QString file;
        QSize expected;
    } cases[] = {
        {QStringLiteral("wide.jpg_THINT"), QSize(1280, 853)}, {QStringLiteral("wide.jpg_THSML"), QSize(135, 135)},
        {QStringLiteral("wide.jpg_THTIN"), QSize(40, 40)},    {QStringLiteral("tall.png_THINT"), QSize(120, 960)},
        {QStringLiteral("tall.png_THSML"), QSize(135, 135)},  {QStringLiteral("tall.png_THTIN"), QSize(40, 40)},
    };
    for (const auto &c : cases) {
        const Rendition r = renditionAt(mirror + c.file);
        EXPECT_EQ(r.format, QStringLiteral("jpeg")) << qPrintable(c.file);
        EXPECT_EQ(r.size, c.expected) << qPrintable(c.file);
    }
    // The square of the wide image is its centre: the red mark on the left is cut away.
    const QImage small(mirror + QStringLiteral("wide.jpg_THSML"));
    EXPECT_GT(small.pixelColor(2, 67).blue(), 150);
}

// Small images are never enlarged and a square one is never cropped; 100 x 50 against 135 stays
// as it is, only turned into JPEG.
TEST(ThumbnailGeneratorTest, SmallAndSquareImagesKeepTheirShape)
{
    QTemporaryDir dir;
    const QString small = dir.path() + QStringLiteral("/small.png");
    const QString square = dir.path() + QStringLiteral("/square.bmp");
    writeImage(small, 100, 50, "PNG");
    writeImage(square, 400, 400, "BMP");
    const QString destination = dir.path() + QStringLiteral("/T");
    QDir().mkpath(destination);
    Outcome outcome;
    ThumbnailGenerator generator;
    configure(generator, destination);
    generator.setDelegate(&outcome);
    generator.saveSourceFilesList(small);
    generator.saveSourceFilesList(square);
    generator.writeSourceFilesList();
    generator.generateThumbnailsSync();
    ASSERT_EQ(outcome.wait(), 1);
    const QString mirror = destination + dir.path() + QLatin1Char('/');
    EXPECT_EQ(renditionAt(mirror + QStringLiteral("small.png_THINT")).size, QSize(100, 50));
    EXPECT_EQ(renditionAt(mirror + QStringLiteral("small.png_THSML")).size, QSize(100, 50));
    EXPECT_EQ(renditionAt(mirror + QStringLiteral("small.png_THTIN")).size, QSize(40, 40));
    EXPECT_EQ(renditionAt(mirror + QStringLiteral("square.bmp_THINT")).size, QSize(400, 400));
    EXPECT_EQ(renditionAt(mirror + QStringLiteral("square.bmp_THSML")).size, QSize(135, 135));
}

// The 25th image writes the list; a missing third image stops the pass after two images, the
// list goes, and the delegate hears of the failure.
TEST(ThumbnailGeneratorTest, MissingImageStopsThePass)
{
    QTemporaryDir dir;
    const QString destination = dir.path() + QStringLiteral("/T");
    QDir().mkpath(destination);
    ThumbnailGenerator generator;
    configure(generator, destination);
    QStringList images;
    for (int i = 0; i < 25; ++i) {
        images.append(dir.path() + QStringLiteral("/i%1.png").arg(i, 2, 10, QLatin1Char('0')));
        if (i != 2)
            writeImage(images.last(), 20, 10, "PNG");
        generator.saveSourceFilesList(images.last());
    }
    EXPECT_EQ(generator.listCounter(), 1u);
    EXPECT_EQ(PropertyList::read(destination + QStringLiteral("/source.zpthmtxt")).toStringList(), images);
    generator.writeSourceFilesList();
    EXPECT_EQ(generator.listCounter(), 1u);

    Outcome outcome;
    generator.setDelegate(&outcome);
    generator.generateThumbnailsSync();
    EXPECT_EQ(outcome.wait(), 0);
    const QString mirror = destination + dir.path() + QLatin1Char('/');
    EXPECT_TRUE(QFile::exists(mirror + QStringLiteral("i01.png_THTIN")));
    EXPECT_FALSE(QFile::exists(mirror + QStringLiteral("i03.png_THINT")));
    EXPECT_FALSE(QFile::exists(destination + QStringLiteral("/source.zpthmtxt")));
}

// An image whose name is a link is not read through it: no renditions, and the pass goes on.
TEST(ThumbnailGeneratorTest, LinkedImageIsNotRead)
{
    QTemporaryDir dir;
    const QString real = dir.path() + QStringLiteral("/secret.png");
    writeImage(real, 50, 50, "PNG");
    const QString link = dir.path() + QStringLiteral("/link.png");
    ASSERT_TRUE(QFile::link(real, link));
    const QString destination = dir.path() + QStringLiteral("/T");
    QDir().mkpath(destination);
    Outcome outcome;
    ThumbnailGenerator generator;
    configure(generator, destination);
    generator.setDelegate(&outcome);
    generator.saveSourceFilesList(link);
    generator.writeSourceFilesList();
    generator.generateThumbnailsSync();
    EXPECT_EQ(outcome.wait(), 1);
    EXPECT_FALSE(QFile::exists(destination + dir.path() + QStringLiteral("/link.png_THINT")));
}

TEST(ThumbnailGeneratorTest, RenameRewriteResolvesMovedEntries)
{
    QTemporaryDir dir;
    const QString a = dir.path() + QStringLiteral("/a");
    const QString b = dir.path() + QStringLiteral("/b");
    QDir().mkpath(b);
    QFile(b + QStringLiteral("/x.jpg")).open(QIODevice::WriteOnly);
    QFile(b + QStringLiteral("/y.jpg")).open(QIODevice::WriteOnly);
    const QString destination = dir.path() + QStringLiteral("/T");
    QDir().mkpath(destination);
    const QString list = destination + QStringLiteral("/source.zpthmtxt");
    const QList<QPair<QString, QString>> renames{{a, b}};

    PropertyList::write(list, QStringList{a + QStringLiteral("/x.jpg"), b + QStringLiteral("/y.jpg")});
    ThumbnailGenerator generator;
    generator.setDestinationFolder(destination);
    EXPECT_TRUE(generator.regenarateThumbnailSetWith(renames));
    EXPECT_EQ(PropertyList::read(list).toStringList(),
              (QStringList{b + QStringLiteral("/x.jpg"), b + QStringLiteral("/y.jpg")}));

    const QStringList stale{dir.path() + QStringLiteral("/c/z.jpg")};
    PropertyList::write(list, stale);
    EXPECT_FALSE(generator.regenarateThumbnailSetWith(renames));
    EXPECT_EQ(PropertyList::read(list).toStringList(), stale);
    EXPECT_FALSE(generator.regenarateThumbnailSetWith({}));
}
