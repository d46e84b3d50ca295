#include "tests/support/ExifFixture.h"
#include "tests/support/EventWait.h"
#include "tests/support/TestFiles.h"

#include "engine/foundation/ImageMDUploadController.h"
#include "tests/support/ImageMDUploadControllerTestAccess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

using namespace exiffixture;
using namespace std::chrono_literals;

namespace {
// Counts the batches that start (each asks for the root folder first) and gives each a root of
// its own; the first batch can be held there, so that it is still running while the test acts.
class BatchWatch : public ImageMDUploadDelegate {
public:
    BatchWatch(QString root, bool holdFirst) : mRoot(std::move(root)), mHeld(holdFirst) {}

    QString rootUserFolder() override
    {
        std::unique_lock lock(mLock);
        const int batch = ++mStarted;
        if (mHolding)
            mStartedWhileHeld = true;
        mChanged.notify_all();
        if (batch == 1 && mHeld) {
            mHolding = true;
            mChanged.wait(lock, [this] { return !mHeld; });
            mHolding = false;
        }
        return mRoot + QStringLiteral("/batch%1").arg(batch);
    }

    int started()
    {
        std::lock_guard lock(mLock);
        return mStarted;
    }
    bool startedWhileHeld()
    {
        std::lock_guard lock(mLock);
        return mStartedWhileHeld;
    }
    void waitUntilHolding()
    {
        std::unique_lock lock(mLock);
        mChanged.wait(lock, [this] { return mHolding; });
    }
    void release()
    {
        std::lock_guard lock(mLock);
        mHeld = false;
        mChanged.notify_all();
    }
    // The image list a batch was given; a batch whose images are missing leaves its folder.
    QStringList imageList(int batch) const
    {
        const QDir root(mRoot + QStringLiteral("/batch%1").arg(batch));
        const QStringList folders = root.entryList({QStringLiteral("ImageMD_*")}, QDir::Dirs);
        if (folders.size() != 1)
            return {QStringLiteral("<%1 batch folders>").arg(folders.size())};
        return QString::fromUtf8(TestFiles::read(root.filePath(folders.first() + "/ImageList.txt")))
            .split('\n');
    }

private:
    const QString mRoot;
    std::mutex mLock;
    std::condition_variable mChanged;
    int mStarted = 0;
    bool mHeld;
    bool mHolding = false;
    bool mStartedWhileHeld = false;
};

void ensureApplication()
{
    static int argc = 1;
    static char name[] = "ImageMDUploadTest";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        static QCoreApplication app(argc, argv);
}
} // namespace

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
    TestFiles::write(working + "/ImageList.txt",
                     QStringList{full, dir.filePath("gone.jpg")}.join('\n').toUtf8());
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

// Single paths start nothing until 25 wait; the 25th starts one batch with all of them.
TEST(ImageMDUpload, TheTwentyFifthPathStartsABatchOfAll)
{
    QTemporaryDir dir;
    ImageMDUploadControllerTestAccess::setWaits(1ms, 1ms);
    BatchWatch watch(dir.path(), false);
    ImageMDUploadController uploader(ThumbnailUserDetails{});
    uploader.setDelegate(&watch);
    QStringList paths;
    for (int i = 0; i < 24; ++i) {
        paths << dir.filePath(QStringLiteral("gone/%1.jpg").arg(i));
        uploader.addImage(paths.last());
    }
    ImageMDUploadControllerTestAccess::waitForRunningBatches();
    EXPECT_EQ(watch.started(), 0);

    paths << dir.filePath(QStringLiteral("gone/24.jpg"));
    uploader.addImage(paths.last());
    ImageMDUploadControllerTestAccess::waitForRunningBatches();
    ASSERT_EQ(watch.started(), 1);
    EXPECT_EQ(watch.imageList(1), paths);
}

// The end of the input and the poll of waiting paths start nothing while a batch runs; they look
// again until it has ended and then start the waiting paths as one batch.
TEST(ImageMDUpload, WaitingPathsStartOnceTheRunningBatchEnds)
{
    ensureApplication();
    const std::pair<const char *, std::function<void(ImageMDUploadController &)>> polls[] = {
        {"end of input", [](ImageMDUploadController &uploader) { uploader.addImage(QString()); }},
        {"poll", [](ImageMDUploadController &uploader) { uploader.updateImageInformation(); }},
    };
    for (const auto &[name, poll] : polls) {
        SCOPED_TRACE(name);
        QTemporaryDir dir;
        ImageMDUploadControllerTestAccess::setWaits(1ms, 1ms);
        BatchWatch watch(dir.path(), true);
        ImageMDUploadController uploader(ThumbnailUserDetails{});
        uploader.setDelegate(&watch);
        uploader.addImages({dir.filePath("gone/first.jpg")});
        uploader.startToUpdateImageInfo();
        watch.waitUntilHolding();

        const QStringList waiting = {dir.filePath("gone/a.jpg"), dir.filePath("gone/b.jpg")};
        uploader.addImages(waiting);
        poll(uploader);
        EXPECT_EQ(watch.started(), 1);
        watch.release();
        const QDeadlineTimer hangGuard(60s);
        while (watch.started() < 2 && !hangGuard.hasExpired())
            zptest::serveEvents();
        ImageMDUploadControllerTestAccess::waitForRunningBatches();
        ASSERT_EQ(watch.started(), 2);
        EXPECT_FALSE(watch.startedWhileHeld());
        EXPECT_EQ(watch.imageList(2), waiting);
    }
}
