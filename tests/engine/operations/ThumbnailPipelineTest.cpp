// The thumbnail queue of an account: images a backup uploaded become batches of 25 whose three
// renditions each go into the account with the stand-in engine's thumbnail uploads, kept beside
// the files by the stand-in service.
#include "tests/engine/operations/OperationsTestSupport.h"
#include "standins/service/ServiceFileStore.h"
#include "tests/standins/StandinHarness.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestFiles.h"

#include "common/categories/ZephaneExtension.h"
#include "engine/foundation/Backup.h"
#include "engine/foundation/ThumbnailBackupManager.h"
#include "engine/foundation/ThumbnailController.h"
#include "engine/foundation/ThumbnailOperationQueue.h"
#include "engine/foundation/UserDS.h"
#include "common/platform/ZPLocalizedString.h"
#include "tests/engine/operations/ThumbnailOperationQueueTestAccess.h"
#include "tests/engine/operations/ThumbnailBackupManagerTestAccess.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace {
struct ThumbnailPipeline : ::testing::Test {
    void SetUp() override
    {
        ensureApplication();
        ASSERT_TRUE(h.startService());
        h.createAccount(QStringLiteral("alice"), QStringLiteral("correct horse"));
        bundle = std::make_unique<TestBundle>(
            MainBundle::Application::Engine,
            QVariantMap{{QStringLiteral("ExecuterPathVorn"), StandinHarness::binary(QStringLiteral("qvornutil"))}});
        TestFiles::write(Backup::keyFolderForUser(QStringLiteral("alice")) + QStringLiteral("/P2G8F6V6O4J0X6N3TRUX"),
                         encryptedString(QStringLiteral("unused")).toUtf8());
        accountFolder = ZPLocalizedString(QStringLiteral("RootUserFolder")).replace(QStringLiteral("%@"), QStringLiteral("alice"));
        QDir().mkpath(accountFolder);
        ThumbnailBackupManagerTestAccess::setRetryWait(std::chrono::milliseconds(10));
        UserDS::userDsObject()->setUserType(AccountType::Plain, QStringLiteral("alice"));
    }
    void TearDown() override { ThumbnailBackupManagerTestAccess::setRetryWait(std::chrono::seconds(5)); }

    ClientUser user(quint16 port) const
    {
        AccountDetails details;
        details.userName = QStringLiteral("alice");
        details.encodedPwd = QStringLiteral("QVE1") + QString::fromLatin1(QByteArray("correct horse").toBase64());
        details.vornServerIP = QStringLiteral("127.0.0.1");
        details.port = QStringLiteral("--port=%1").arg(port);
        details.isDefaultKey = true;
        return ClientUser(details);
    }

    StandinHarness h;
    std::unique_ptr<TestBundle> bundle;
    QString accountFolder;
};
} // namespace

// 26 images (one of them reported twice): a batch when the 25th arrives, the last one at the end;
// every image's renditions are in the account's thumbnail store, none among its files, and the
// batch folders are gone.
TEST_F(ThumbnailPipeline, BatchesOfTwentyFiveGoIntoTheAccount)
{
    const QString pictures = h.path(QStringLiteral("home/ann/Pictures"));
    QStringList images;
    for (int i = 0; i < 26; ++i) {
        images << pictures + QStringLiteral("/p%1.%2").arg(i).arg(i % 2 ? QStringLiteral("png") : QStringLiteral("JPG"));
        QImage image(64 + i, 48, QImage::Format_RGB32);
        image.fill(QColor(i * 9, 100, 200));
        QDir().mkpath(pictures);
        ASSERT_TRUE(image.save(images.last(), i % 2 ? "PNG" : "JPEG"));
    }
    auto queue = std::make_shared<ThumbnailOperationQueue>(user(h.port()));
    queue->setMDestinationPath(QStringLiteral("MyMac"));
    for (const QString &image : images) {
        queue->addToCraeteThumbnail(image);
        if (image == images.at(3))
            queue->addToCraeteThumbnail(image);
    }
    queue->creatAndUploadResidualThumbnail();
    ThumbnailOperationQueueTestAccess::waitUntilIdle(*queue);
    EXPECT_TRUE(queue->mLastUpload());

    ServiceFileStore store(h.store());
    for (const QString &image : images) {
        for (const char *suffix : {"_THINT", "_THSML", "_THTIN"}) {
            const QString remote = QStringLiteral("/MyMac") + image + QString::fromLatin1(suffix);
            EXPECT_NE(store.bucket(QStringLiteral("alice"), QStringLiteral("home.thumbnails")).file(remote), nullptr)
                << remote.toStdString();
            EXPECT_EQ(store.bucket(QStringLiteral("alice"), QStringLiteral("home")).file(remote), nullptr);
        }
    }
    EXPECT_TRUE(QDir(accountFolder).entryList({QStringLiteral("Thumbs_*")}, QDir::Dirs).isEmpty());
}

// An upload the service refuses is tried five times; the batch folder stays with its renditions,
// its list and its error file.
TEST_F(ThumbnailPipeline, AFailedUploadKeepsTheBatchFolder)
{
    const QString image = h.path(QStringLiteral("p.png"));
    QImage(30, 20, QImage::Format_RGB32).save(image, "PNG");
    h.stopService();
    auto queue = std::make_shared<ThumbnailOperationQueue>(user(h.port()));
    queue->setMDestinationPath(QStringLiteral("MyMac"));
    queue->addToCraeteThumbnail(image);
    queue->creatAndUploadResidualThumbnail();
    ThumbnailOperationQueueTestAccess::waitUntilIdle(*queue);
    const QStringList batches = QDir(accountFolder).entryList({QStringLiteral("Thumbs_*")}, QDir::Dirs);
    ASSERT_EQ(batches.size(), 1);
    const QString batch = accountFolder + QLatin1Char('/') + batches.first();
    EXPECT_TRUE(QFileInfo::exists(batch + image + QStringLiteral("_THSML")));
    QStringList listed = QString::fromUtf8(TestFiles::read(batch + QStringLiteral("/source.txt"))).split(QLatin1Char('\n'));
    listed.sort();
    EXPECT_EQ(listed, (QStringList{image + QStringLiteral("_THINT"), image + QStringLiteral("_THSML"),
                                   image + QStringLiteral("_THTIN")}));
    EXPECT_TRUE(QFileInfo::exists(batch + QStringLiteral("/error.rtf")));
    // The engine's start-up clean-up looks for leftover batches in the account's thumbnail folder.
    EXPECT_EQ(QFileInfo(ZPLocalizedString(QStringLiteral("ThumbFolderPath")).replace(QStringLiteral("%@"), QStringLiteral("alice"))).absoluteFilePath(),
              QFileInfo(accountFolder).absoluteFilePath());
}

// An account with its own key has the key, scrambled, in its key file before the batch runs (the
// older transfer path reads it there); a default-key account gets none, and an account whose key
// is not known keeps the key file it had.
TEST_F(ThumbnailPipeline, AnOwnKeyAccountGetsItsKeyFileBeforeTheBatch)
{
    const QString image = h.path(QStringLiteral("k.png"));
    QImage(30, 20, QImage::Format_RGB32).save(image, "PNG");
    h.stopService();
    const QString keyFile = ThumbnailOperationQueue::keyFilePath(QStringLiteral("alice"));
    const struct {
        bool defaultKey;
        QString key;
        QByteArray before;
        QByteArray expected; // empty: no file
    } cases[] = {
        {true, QStringLiteral("ignored"), {}, {}},
        {false, QStringLiteral("own key 1"), {}, encryptedString(QStringLiteral("own key 1")).toUtf8()},
        {false, QStringLiteral("own key 2"), "stale", encryptedString(QStringLiteral("own key 2")).toUtf8()},
        {false, QString(), "kept", "kept"},
    };
    for (const auto &c : cases) {
        QFile::remove(keyFile);
        if (!c.before.isEmpty())
            TestFiles::write(keyFile, c.before);
        ClientUser account = user(h.port());
        account.setISDefaultKey(c.defaultKey);
        account.setPrivateKey(c.key);
        auto queue = std::make_shared<ThumbnailOperationQueue>(account);
        queue->setMDestinationPath(QStringLiteral("MyMac"));
        queue->addToCraeteThumbnail(image);
        queue->creatAndUploadResidualThumbnail();
        ThumbnailOperationQueueTestAccess::waitUntilIdle(*queue);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(keyFile)) << c.key.toStdString();
        } else {
            EXPECT_EQ(TestFiles::read(keyFile), c.expected) << c.key.toStdString();
            if (!c.key.isEmpty()) {
                EXPECT_FALSE(QFileInfo(keyFile).permissions().testAnyFlags(QFile::ReadOther | QFile::ReadGroup));
            }
        }
    }
}

// After a rename on the computer a rendition moves with its image inside the batch folder; what is
// not there, or would leave the folder, stays where it is.
TEST_F(ThumbnailPipeline, ARenditionMovesWithItsRenamedImage)
{
    const QString folder = h.path(QStringLiteral("batch"));
    const auto driver = std::make_shared<ThumbnailController>(folder, ThumbnailUserDetails{});
    driver->setOnlyBackup();
    EXPECT_TRUE(driver->isOnlyBackup());
    TestFiles::write(folder + QStringLiteral("/a/p.png_THSML"), "rendition");
    const struct {
        QString from;
        QString to;
        bool moved;
    } cases[] = {
        {QStringLiteral("/a/p.png_THSML"), QStringLiteral("/b/c/q.png_THSML"), true},
        {QStringLiteral("/a/p.png_THSML"), QStringLiteral("/b/r.png_THSML"), false}, // moved already
        {QStringLiteral("/b/c/q.png_THSML"), QStringLiteral("/../outside_THSML"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(driver->resolveForRenameFrom(c.from, c.to), c.moved) << c.to.toStdString();
    EXPECT_EQ(TestFiles::read(folder + QStringLiteral("/b/c/q.png_THSML")), QByteArray("rendition"));
    EXPECT_FALSE(QFileInfo::exists(h.path(QStringLiteral("outside_THSML"))));
}
