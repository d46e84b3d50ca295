// The application's listing updaters: their shared instances, the local-restore journal of
// deletions on a device, and that journal taken in by the merge driver the engine runs.
#include "app/foundation/AppListingUpdaters.h"

#include "tests/support/LoopbackService.h"
#include "tests/support/TestBundle.h"
#include "common/account/QVSupportFileManager.h"
#include "common/database/DataBaseWrapper.h"
#include "common/database/LocalQVDatabaseWrapper.h"
#include "common/database/QBDatabase.h"
#include "common/database/QBResultSet.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QVariantList record(const QString &path)
{
    return {path, QStringLiteral("01/02/2026 10:00:00"), 10, QStringLiteral("NA"), QStringLiteral("NA"), 0,
            QStringLiteral("NA"), QStringLiteral("NA"), 2, QStringLiteral("F1"), QStringLiteral("mpc"),
            QStringLiteral("enc")};
}

class AppListingUpdaters : public ::testing::Test {
protected:
    void SetUp() override
    {
        LoopbackService::ensureApplication();
        mBackupDrive = mBundle.root() + QStringLiteral("/backup-drive");
        mRestoreDrive = mBundle.root() + QStringLiteral("/restore-drive");
        QDir().mkpath(mBackupDrive);
        QDir().mkpath(mRestoreDrive);
        QVSupportFileManager *catalogue = QVSupportFileManager::idFileManager();
        catalogue->setQuarvelUserName(QStringLiteral("alice"));
        catalogue->setDestinationDrive(mBackupDrive, nullptr);
        catalogue->setLocalRestoreDestinationDrive(mRestoreDrive, nullptr);
    }
    void TearDown() override
    {
        QVSupportFileManager::idFileManager()->setDestinationDrive(QString(), nullptr);
        QVSupportFileManager::idFileManager()->setLocalRestoreDestinationDrive(QString(), nullptr);
    }

    static QString listingFolder(const QString &drive) { return drive + QStringLiteral("/.QuarvelLDB/alice"); }

    // The device's listing with the given files, as a backup left it: one journal, merged.
    static QString listingWith(const QString &folder, const QStringList &paths)
    {
        LocalQVDatabaseWrapper wrapper;
        EXPECT_TRUE(wrapper.initializeDatabaseAtPath(folder, QStringLiteral("alice"), true));
        LocalQVDatabaseWrapper journal;
        EXPECT_TRUE(journal.initializeDatabaseAtPath(folder, QStringLiteral("alice"), false));
        for (const QString &path : paths)
            EXPECT_TRUE(journal.insertRecord(record(path), false, false));
        journal.commitTransaction();
        journal.unInitializeDatabase();
        LocalQVDatabaseWrapper merger;
        merger.setMergePacing(0, {});
        merger.cleanupDatabaseAtPath(folder + QLatin1Char('/'), QStringLiteral("alice"));
        return LocalQVDatabaseWrapper::databasePath(folder, QStringLiteral("alice"));
    }

    static QStringList files(const QString &db)
    {
        QBDatabase listing(db);
        QStringList names;
        if (!listing.open())
            return names;
        auto rs = listing.executeQuery(QStringLiteral("SELECT zpfolder.NAME || zpfile.NAME FROM zpfile JOIN zpfolder "
                                                      "ON zpfile.DIRID = zpfolder.DIRID ORDER BY 1"));
        while (rs && rs->next())
            names.append(rs->stringForColumnIndex(0));
        if (rs)
            rs->close();
        listing.close();
        return names;
    }

    static QStringList journals(const QString &folder, const QString &pattern = QStringLiteral("*.zpt"))
    {
        return QDir(folder).entryList({pattern}, QDir::Files);
    }

    TestBundle mBundle{MainBundle::Application::Windowed};
    QString mBackupDrive;
    QString mRestoreDrive;
};

TEST_F(AppListingUpdaters, EachOneMadeBecomesTheSharedOne)
{
    const auto online = AppOnlineListingUpdater::sharedDBManager();
    ASSERT_TRUE(online);
    EXPECT_EQ(AppOnlineListingUpdater::sharedDBManager(), online);
    const auto secondOnline = AppOnlineListingUpdater::make();
    EXPECT_EQ(AppOnlineListingUpdater::sharedDBManager(), secondOnline);

    const auto first = AppLocalListingUpdater::make();
    const auto second = AppLocalListingUpdater::make();
    EXPECT_NE(first, second);
    EXPECT_EQ(AppLocalListingUpdater::sharedDBManager(), second);
    // The working folder is the backup destination's; nothing is written on the drive yet.
    EXPECT_EQ(second->pathToUpdate(), listingFolder(mBackupDrive));
    EXPECT_FALSE(QFileInfo::exists(listingFolder(mBackupDrive)));
}

TEST_F(AppListingUpdaters, LocalRestoreFolderIsMadeAndTheBatchReturnsToTheBackupFolder)
{
    const auto updater = AppLocalListingUpdater::make();
    ASSERT_FALSE(QFileInfo::exists(listingFolder(mRestoreDrive)));
    updater->setPathToUpdateForLocalRestore();
    EXPECT_EQ(updater->pathToUpdate(), listingFolder(mRestoreDrive));
    EXPECT_TRUE(QFileInfo(listingFolder(mRestoreDrive)).isDir());

    // A device that cannot take a journal (its listing folder is a file): the deletions are not
    // recorded and the working folder still goes back to the backup destination's.
    ASSERT_TRUE(QDir(listingFolder(mRestoreDrive)).removeRecursively());
    QFile blocker(listingFolder(mRestoreDrive));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(updater->openTempDBForLocalRestore());
    updater->addFileToDelete(QStringLiteral("/home/a.txt"));
    updater->deleteQueuedFiles();
    updater->waitForDeletions();
    EXPECT_EQ(updater->pathToUpdate(), listingFolder(mBackupDrive));
}

// The journal the application writes is the one the engine's merge driver takes in: the deleted
// file and folder leave the device's listing, the rest stays, the journal goes.
TEST_F(AppListingUpdaters, DeletionsJournaledOnTheDeviceAreMergedByTheDriver)
{
    const QString folder = listingFolder(mRestoreDrive);
    const QString db = listingWith(folder, {QStringLiteral("/home/a.txt"), QStringLiteral("/home/e.txt"),
                                            QStringLiteral("/home/docs/b.txt"), QStringLiteral("/home/docs/c.txt")});
    ASSERT_EQ(files(db).size(), 4);

    const auto updater = AppLocalListingUpdater::make();
    updater->addFileToDelete(QStringLiteral("/home/docs/"));
    updater->addFileToDelete(QStringLiteral("/home/e.txt"));
    // One batch once the caller's turn of the event loop ends.
    QCoreApplication::processEvents();
    updater->waitForDeletions();
    ASSERT_EQ(journals(folder).size(), 1);
    EXPECT_TRUE(journals(folder, QStringLiteral("*.progress")).isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder + QLatin1Char('/') + journals(folder).first()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(updater->pathToUpdate(), listingFolder(mBackupDrive));

    QStringList notices;
    DataBaseWrapper::Hooks hooks;
    hooks.restoreViewChanged = [&](const QString &, const QString &user) { notices.append(user); };
    DataBaseWrapper driver(hooks);
    EXPECT_TRUE(driver.updateMasterDataBase(folder + QLatin1Char('/'), QStringLiteral("alice")));
    // Stored names keep their quotes: the folder "'/home/'" and the file "'a.txt'".
    EXPECT_EQ(files(db), QStringList{QStringLiteral("'/home/''a.txt'")});
    EXPECT_TRUE(journals(folder).isEmpty());
    EXPECT_EQ(notices, QStringList{QStringLiteral("alice")});
}

TEST_F(AppListingUpdaters, ADedupAccountsDeletionsGoToTheEngine)
{
    const auto updater = AppLocalListingUpdater::make();
    updater->setIsDedupServer(true);
    QList<QVariantMap> sent;
    updater->setMainController({[] { return QStringLiteral("mpc"); }, [&](const QVariantMap &message) {
                                    sent.append(message);
                                    return true;
                                }});
    updater->addFileToDelete(QStringLiteral("/R/home/a.txt"));
    updater->deleteQueuedFiles();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().value(QStringLiteral("type")).toString(), QStringLiteral("DeleteFilesFromDB"));
    const QVariantMap data = sent.first().value(QStringLiteral("data")).toMap();
    EXPECT_EQ(data.value(QStringLiteral("Location")).toString(), QStringLiteral("Local"));
    EXPECT_EQ(data.value(QStringLiteral("deleteArray")).toStringList(), QStringList{QStringLiteral("/R/home/a.txt")});
    EXPECT_FALSE(QFileInfo::exists(listingFolder(mRestoreDrive))) << "no journal for a dedup account";
}

} // namespace
