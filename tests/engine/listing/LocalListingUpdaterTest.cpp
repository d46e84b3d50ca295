// The updater of local backups writes what a backup stored into the drive's listing, in batches,
// and ends whatever order the backup's end and its last records arrive in.
#include "tests/engine/listing/ListingTestSupport.h"

#include "engine/listing/LocalListingUpdater.h"
#include "engine/operations/QuarvelCoreOperationManager.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QFile>

class LocalListingUpdaterTest : public ListingFixture {
protected:
    void SetUp() override
    {
        ListingFixture::SetUp();
        bundle.pathForKey(QStringLiteral("LDBDetailsLocalFilePath"));
        account->setUserName(QStringLiteral("ann"));
        account->setMpcName(QStringLiteral("Mac"));
        data->setOperationType(QuarvelOperationDataModel::LocalBackup);
        data->setLocalBackupDrivePath(folder(QStringLiteral("drive")));
        QDir().mkpath(folder(QStringLiteral("drive")));
        manager.setUserObject(account);
        manager.setOperationData(data);
        updater.setCoreOperationUserObject(&manager);
    }

    // Records of `count` stored files that exist in the set.
    QList<QVariantMap> storedFiles(int count)
    {
        const QString dir = folder(QStringLiteral("set"));
        QDir().mkpath(dir);
        QList<QVariantMap> files;
        for (int i = 0; i < count; ++i) {
            const QString path = dir + QStringLiteral("/f%1.txt").arg(i);
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("x");
            files.append(QVariantMap{{QStringLiteral("filename"), path},
                                     {QStringLiteral("VersionNumber"), 1},
                                     {QStringLiteral("mpcName"), QStringLiteral("Mac")},
                                     {QStringLiteral("folderID"), QStringLiteral("F1")},
                                     {QStringLiteral("encFilename"), QStringLiteral("e%1").arg(i)}});
        }
        return files;
    }

    int listed()
    {
        const QString db = updater.pathToUpdate() + QStringLiteral("/ann.zpenc");
        const QStringList count = column(db, QStringLiteral("SELECT count(*) FROM zpfile"));
        return count.isEmpty() ? -1 : count.first().toInt();
    }

    std::shared_ptr<QuarvelUserData> account = std::make_shared<QuarvelUserData>();
    std::shared_ptr<QuarvelOperationDataModel> data = std::make_shared<QuarvelOperationDataModel>();
    QuarvelCoreOperationManager manager;
    LocalListingUpdater updater;
};

// A cancel clears the running flag while the transfer engine's last lines are still being read:
// the batch handed over by the 1,001st record must not wait on the thread that hands it over.
TEST_F(LocalListingUpdaterTest, BatchHandedOverAfterCancelEndsAndEveryRecordIsWritten)
{
    const QList<QVariantMap> files = storedFiles(LocalListingUpdater::kBatchSize + 9);
    updater.setMIsLocalBackupRunning(true);
    for (int i = 0; i < 5; ++i)
        updater.addBackedUpFile(files.at(i));
    updater.setMIsLocalBackupRunning(false); // the cancel
    updater.stopDBOperation();
    for (int i = 5; i < files.size(); ++i)
        updater.addBackedUpFile(files.at(i));
    updater.addFilesToDB(); // the completion
    updater.backupOperationFinished();
    EXPECT_EQ(listed(), files.size());
}

// Stopping finishes what was handed over: when it returns, the first batch is in the listing and
// the records gathered since wait for the completion.
TEST_F(LocalListingUpdaterTest, StopWaitsForTheBatchUnderWayAndCompletionWritesTheRest)
{
    const QList<QVariantMap> files = storedFiles(LocalListingUpdater::kBatchSize + 3);
    updater.setMIsLocalBackupRunning(true);
    for (const QVariantMap &file : files)
        updater.addBackedUpFile(file);
    updater.stopDBOperation();
    EXPECT_EQ(listed(), LocalListingUpdater::kBatchSize);
    updater.setMIsLocalBackupRunning(false);
    updater.addFilesToDB();
    EXPECT_EQ(listed(), files.size());
}

// A file under /private/ gets no listing row; a vanished attribute list is listed all the same.
TEST_F(LocalListingUpdaterTest, PrivatePathsAreNotListedAndAttributeListsAlwaysAre)
{
    QList<QVariantMap> files = storedFiles(2);
    files.append(QVariantMap{{QStringLiteral("filename"), QStringLiteral("/private/var/x")},
                             {QStringLiteral("VersionNumber"), 1}});
    files.append(QVariantMap{{QStringLiteral("filename"), folder(QStringLiteral("set/gone.idxlist"))},
                             {QStringLiteral("VersionNumber"), 1},
                             {QStringLiteral("filesize"), 77}});
    updater.setMIsLocalBackupRunning(true);
    for (const QVariantMap &file : files)
        updater.addBackedUpFile(file);
    updater.setMIsLocalBackupRunning(false);
    updater.addFilesToDB();
    const QString db = updater.pathToUpdate() + QStringLiteral("/ann.zpenc");
    EXPECT_EQ(column(db, QStringLiteral("SELECT FILE_SIZE FROM zpfile WHERE NAME LIKE '%gone.idxlist%'")),
              QStringList{QStringLiteral("77")});
    EXPECT_EQ(listed(), 3);
}
