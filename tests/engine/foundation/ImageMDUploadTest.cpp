#include "ExifFixture.h"
#include "TestFiles.h"

#include "foundation/ImageMDUploadController.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace exiffixture;

// The attribute records of a batch: two lines for each image with any of the four values, the
// sync folder cut from its path; a missing image fails the batch and writes nothing.
TEST(ImageMDUpload, AttributeRecordsOfABatch)
{
    QTemporaryDir dir;
    const QString full = dir.filePath("Pictures/full.jpg");
    const QString modelOnly = dir.filePath("Pictures/model.jpg");
    const QString plain = dir.filePath("Pictures/plain.jpg");
    TestFiles::write(full, jpegWith(exifBlock("Camera X", "2021:05:04 10:20:30", true)));
    TestFiles::write(modelOnly, jpegWith(exifBlock("X", nullptr, false)));
    TestFiles::write(plain, jpegWith(QByteArray()));

    ThumbnailUserDetails details;
    details.syncFolderPath = QStringLiteral("/");
    ImageMDUploadController uploader(details);
    const QString working = dir.filePath("ImageMD_ 01-02-2024-10-20-30");
    uploader.setWorkingFolder(working);
    TestFiles::write(working + "/ImageList.txt", QStringList{full, plain, modelOnly}.join('\n').toUtf8());
    ASSERT_TRUE(uploader.generateSouceFile());
    EXPECT_EQ(QString::fromUtf8(TestFiles::read(working + "/source.txt")).split('\n'),
              (QStringList{"--f=" + full.mid(1), "--a=2021/05/04 10:20:30|37.774983,122.416667|Camera X",
                           "--f=" + modelOnly.mid(1), "--a=|,|X"}));

    QFile::remove(working + "/source.txt");
    TestFiles::write(working + "/ImageList.txt", QStringList{full, dir.filePath("gone.jpg")}.join('\n').toUtf8());
    EXPECT_FALSE(uploader.generateSouceFile());
    EXPECT_FALSE(QFile::exists(working + "/source.txt"));
    // Without a reported rename a moved image cannot be found again.
    EXPECT_FALSE(uploader.reconstructImageList());
    QDir().mkpath(dir.filePath("Moved"));
    TestFiles::write(dir.filePath("Moved/gone.jpg"), jpegWith(exifBlock("Y", nullptr, false)));
    uploader.resolveForRenameFrom(dir.path(), dir.filePath("Moved"));
    EXPECT_TRUE(uploader.reconstructImageList());
    EXPECT_TRUE(uploader.generateSouceFile());
}
