// The updater of online backups marks uploads in the backup-state database and, for older
// accounts, journals them for the online listing.
#include "tests/engine/listing/ListingTestSupport.h"

#include "engine/database/DataBaseController.h"
#include "common/database/QBDatabaseQueue.h"
#include "common/database/QVDatabaseWrapper.h"
#include "engine/foundation/UserDS.h"
#include "engine/listing/OnlineListingUpdater.h"
#include "engine/operations/QuarvelCoreOperationManager.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QFile>

#include <chrono>
#include <thread>

namespace {

int countOf(const std::shared_ptr<QBDatabaseQueue> &queue, const QString &sql)
{
    int count = -1;
    queue->inDatabase([&](QBDatabase *db) {
        auto rs = db->executeQuery(sql);
        if (rs && rs->next())
            count = rs->intForColumnIndex(0);
        if (rs)
            rs->close();
    });
    return count;
}

} // namespace

class OnlineListingUpdaterTest : public ListingFixture {
protected:
    void SetUp() override
    {
        ListingFixture::SetUp();
        bundle.pathForKey(QStringLiteral("DeduplicationTraceFilePath"));
        DataBaseController::AccountServices services;
        services.homeFolder = bundle.home();
        services.typeOfUser = [] { return AccountType::Plain; };
        services.currentMPCName = [] { return QStringLiteral("Mac"); };
        database =
            std::make_shared<DataBaseController>(QStringLiteral("ann"), QStringLiteral("alice"), services);
        ASSERT_TRUE(database->initializeMainDataBase(false));
        UserDS::userDsObject()->setDatabaseControllerFactory(
            [this](const QString &, const QString &, bool) { return database; });
        account->setUserName(QStringLiteral("ann"));
        account->setMpcName(QStringLiteral("Mac"));
        manager.setUserObject(account);
        manager.setOperationData(data);
        manager.setProfile(QStringLiteral("alice"));
    }

    QStringList makeFiles(int count, const QString &prefix = QStringLiteral("f"))
    {
        const QString dir = bundle.root() + QStringLiteral("/set");
        QDir().mkpath(dir);
        QStringList paths;
        QList<DataBaseController::FileRow> details;
        for (int i = 0; i < count; ++i) {
            const QString path = dir + QStringLiteral("/%1%2.txt").arg(prefix).arg(i);
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write("x");
            paths.append(path);
            details.append({path, QStringLiteral("01-15-2024 10:00:00"), 1, false});
        }
        EXPECT_TRUE(database->addFilestoDBWithFilePathDetails(details, QStringLiteral("alice"),
                                                              QStringLiteral("Online")));
        return paths;
    }
    int marked()
    {
        return countOf(database->qbdbq(),
                       QStringLiteral("SELECT count(*) FROM zpfile WHERE BACKUP_STATUS = 0"));
    }

    std::shared_ptr<DataBaseController> database;
    std::shared_ptr<QuarvelUserData> account = std::make_shared<QuarvelUserData>();
    std::shared_ptr<QuarvelOperationDataModel> data = std::make_shared<QuarvelOperationDataModel>();
    QuarvelCoreOperationManager manager;
};

TEST_F(OnlineListingUpdaterTest, UploadsAreMarkedPerTwoThousandAndAtCompletion)
{
    const QStringList paths = makeFiles(4500);
    // The cleanup table is emptied before the continuous backup below, so it shows what that adds.
    const auto clearCleanup = [&] {
        database->cleanupQbDbQ()->inDatabase(
            [](QBDatabase *db) { db->executeUpdate(QStringLiteral("DELETE FROM zpfile_cleanup")); });
    };
    OnlineListingUpdater updater;
    updater.setTickInterval(std::chrono::hours(1));
    updater.setCoreOperationUserObject(&manager);
    for (int i = 0; i < 1999; ++i)
        updater.addBackedUpFile(paths.at(i));
    updater.addBackedUpFile(QStringLiteral("/private/tmp/never"));
    updater.updateDBinBackground();
    EXPECT_EQ(marked(), 0) << "1,999 uploads wait";
    updater.addBackedUpFile(paths.at(1999));
    updater.updateDBinBackground();
    EXPECT_EQ(marked(), 2000);
    // More than one call's worth gathered by one tick, one of them handed over twice.
    for (int i = 2000; i < 4500; ++i)
        updater.addBackedUpFile(paths.at(i));
    updater.addBackedUpFile(paths.at(2001));
    // What the backup's completion calls.
    updater.updateDBinBackground();
    updater.updateDataIntoMainDB();
    EXPECT_EQ(marked(), 4500);

    // A continuous backup of a plain account also fills the production cleanup table.
    const QStringList more = makeFiles(3, QStringLiteral("cdp"));
    clearCleanup();
    updater.setIsCDP(true);
    for (const QString &path : more)
        updater.addBackedUpFile(path);
    updater.updateDBinBackground();
    updater.updateDataIntoMainDB();
    database->waitForCleanupWork();
    EXPECT_EQ(countOf(database->cleanupQbDbQ(), QStringLiteral("SELECT count(*) FROM zpfile_cleanup")), 3);
    // A file only the listing updater records is a backed-up row (1) of a plain account, not yet
    // seen missing; a file recorded before keeps its one row.
    database->insertRecordsToProductionCleanupTableWithFilePathDetails(
        {more.first(), bundle.root() + QStringLiteral("/set/deep/new.txt")}, QStringLiteral("alice"),
        QStringLiteral("Online"));
    database->waitForCleanupWork();
    EXPECT_EQ(countOf(database->cleanupQbDbQ(), QStringLiteral("SELECT count(*) FROM zpfile_cleanup")), 4);
    EXPECT_EQ(countOf(database->cleanupQbDbQ(),
                      QStringLiteral("SELECT count(*) FROM zpfile_cleanup WHERE NAME = '''new.txt''' AND "
                                     "BACKUP_STATUS = 1 AND SYNC_DATE = '' AND BKSET_LMD = '' AND EXCLUDED = 0")),
              1);
}

TEST_F(OnlineListingUpdaterTest, UploadsPastTheHeldLimitAreMarkedWithoutWaitingForTheTick)
{
    // Long names, so that fewer files carry the limit's bytes in their characters alone.
    const QString prefix(200, QLatin1Char('n'));
    const qsizetype pathBytes = 2 * (bundle.root().size() + 5 + prefix.size() + 9);
    const int count = int(OnlineListingUpdater::kPendingBytesLimit / pathBytes) + 100;
    const QStringList paths = makeFiles(count, prefix);
    OnlineListingUpdater updater;
    updater.setTickInterval(std::chrono::hours(1));
    updater.setCoreOperationUserObject(&manager);
    for (const QString &path : paths)
        updater.addBackedUpFile(path);
    // The tick is an hour away: only the held paths' bytes can have started a mark.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (marked() < OnlineListingUpdater::kMarkBatch && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(marked(), OnlineListingUpdater::kMarkBatch);
    ASSERT_TRUE(updater.waitForQueuedWrites(std::chrono::minutes(1)));
    updater.updateDBinBackground();
    updater.updateDataIntoMainDB();
    EXPECT_EQ(marked(), count) << "every upload is marked once, whichever call took it";
}

TEST_F(OnlineListingUpdaterTest, AnRsyncAccountsUploadsBecomeJournalRowsOfItsListing)
{
    data->setServerType(3);
    const QStringList paths = makeFiles(2, QStringLiteral("it's "));
    OnlineListingUpdater updater;
    updater.setTickInterval(std::chrono::hours(1));
    updater.setCoreOperationUserObject(&manager);
    updater.addBackedUpFile(paths.at(0));
    updater.addBackedUpFile(paths.at(1));
    updater.addBackedUpFile(paths.at(0));
    updater.addBackedUpFile(bundle.root() + QStringLiteral("/set"));
    updater.tick();
    const QStringList journals =
        QDir(updater.pathToUpdate()).entryList({QStringLiteral("*.zpt")}, QDir::Files);
    ASSERT_EQ(journals.size(), 1);
    QBDatabase journal(updater.pathToUpdate() + QLatin1Char('/') + journals.first());
    ASSERT_TRUE(journal.openWithOutKey());
    auto rs = journal.executeQuery(QStringLiteral("SELECT FILEPATH FROM FILE_TABLE_TEMP ORDER BY 1"));
    QStringList rows;
    while (rs && rs->next())
        rows.append(rs->stringForColumnIndex(0));
    rs->close();
    journal.close();
    QString expected = QStringLiteral("/Mac") + paths.at(0);
    expected.replace(QLatin1Char('/'), QLatin1Char('\\')).replace(QStringLiteral("'"), QStringLiteral("''"));
    ASSERT_EQ(rows.size(), 2) << "a path handed twice gives one row, the folder none";
    EXPECT_EQ(rows.first(), QLatin1Char('\\') + expected);
    const QVariantMap details = PropertyList::readDictionary(ZPLoggerSupport::stringWithFormat(
        ZPLocalizedString(QStringLiteral("LDBDetailsFilePath")), {QStringLiteral("ann")}));
    EXPECT_EQ(details.value(QStringLiteral("Should perform listing for recalculate")), true);
    EXPECT_EQ(details.value(QStringLiteral("Is listing done for recalculate")), false);
}

TEST_F(OnlineListingUpdaterTest, ABackupsEndWaitsForTheQueueToBeWrittenNotForTheNextTick)
{
    data->setServerType(3);
    const QStringList paths = makeFiles(3);
    OnlineListingUpdater updater;
    updater.setTickInterval(std::chrono::hours(1));
    updater.setCoreOperationUserObject(&manager);
    for (const QString &path : paths)
        updater.addBackedUpFile(path);
    ASSERT_TRUE(updater.waitForQueuedWrites(std::chrono::minutes(1)));
    const QStringList journals =
        QDir(updater.pathToUpdate()).entryList({QStringLiteral("*.zpt")}, QDir::Files);
    ASSERT_EQ(journals.size(), 1) << "the updater's thread wrote the queue when asked";
    QBDatabase journal(updater.pathToUpdate() + QLatin1Char('/') + journals.first());
    ASSERT_TRUE(journal.openWithOutKey());
    auto rs = journal.executeQuery(QStringLiteral("SELECT count(*) FROM FILE_TABLE_TEMP"));
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->intForColumnIndex(0), 3);
    rs->close();
    journal.close();

    // Nothing queued: the wait ends at once, and a stopped updater never holds a backup's end.
    EXPECT_TRUE(updater.waitForQueuedWrites(std::chrono::minutes(1)));
    OnlineListingUpdater idle;
    EXPECT_TRUE(idle.waitForQueuedWrites(std::chrono::minutes(1)));
}
