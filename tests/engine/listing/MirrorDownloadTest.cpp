// The mirror downloads of a dedup account through the real stand-in transfer engine and service on
// 127.0.0.1: runs of 4,000 rows from the resume row id, the end of rows, account errors and the
// connection limit.
#include "tests/engine/operations/OperationsTestSupport.h"

#include "standins/service/ServiceFileStore.h"
#include "tests/standins/StandinHarness.h"

#include "common/database/QBDatabase.h"
#include "common/database/QBDatabaseQueue.h"
#include "common/database/QBResultSet.h"
#include "common/account/ZPUtility.h"
#include "engine/database/QVServerDatabaseController.h"
#include "engine/foundation/UserDS.h"
#include "engine/listing/QVServerDatabaseDownloader.h"
#include "common/platform/PropertyList.h"
#include "common/platform/SafeFile.h"
#include "common/platform/ZPLocalizedString.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

qint64 count(const QString &path, const QString &sql)
{
    qint64 n = -1;
    auto queue = QBDatabaseQueue::databaseQueueWithPath(path);
    if (!queue)
        return n;
    queue->inDatabase([&](QBDatabase *db) {
        auto rs = db->executeQuery(sql);
        if (rs && rs->next())
            n = rs->longLongIntForColumnIndex(0);
    });
    return n;
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class MirrorDownload : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(w.serviceStarted);
        w.user = QStringLiteral("mirror%1").arg(++serial());
        w.h.createAccount(w.user, "pw", 1,
                          {QStringLiteral("--computer"), QStringLiteral("device-1=Mac"), QStringLiteral("--computer"),
                           QStringLiteral("device-2=Other")});
        UserDS *registry = UserDS::userDsObject();
        registry->setShouldUpdateDedupType(true);
        registry->setUserType(AccountType::DedupDBFetch, w.user);
        registry->setShouldUpdateDedupType(false);
        w.writeSignIn();
        w.writeLastSignIn();
        w.writeDeviceInfo("device-1");
        installServerDatabaseMirrors(*registry);
        QFile::remove(QVServerDatabaseDownloader::connectionLimitPath());
    }
    void TearDown() override { UserDS::userDsObject()->setServerDatabaseControllerFactory(nullptr); }

    static int &serial()
    {
        static int n = 0;
        return n;
    }

    // Files stored on the service for a computer of the account, written into its journal before the
    // service reads it.
    void storeFiles(const QString &device, int first, int count)
    {
        ServiceFileStore store(w.h.store());
        ServiceBucket &bucket = store.bucket(w.user, device);
        for (int i = first; i < first + count; ++i) {
            const QString md5 = QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
            bucket.put(QStringLiteral("/Users/a/Documents/folder%1/file-%2.txt").arg(i % 7).arg(i), md5, md5, 10, 1000,
                       0644);
        }
    }

    QString accountMirror() const { return QVServerDatabaseController::accountMirrorPathForUser(w.user); }
    QString repoMirror() const { return QVServerDatabaseController::repoMirrorPathForUser(w.user); }

    OperationWorld w{true};
};

TEST_F(MirrorDownload, AccountDownloadFillsTheMirrorInRunsOf4000AndEndsWhenNoRowsAreLeft)
{
    storeFiles("device-1", 0, 9000);
    storeFiles("device-2", 20000, 5); // another computer's files are the account's too
    QVServerDatabaseDownloader downloader(w.user, w.profile);
    downloader.main();

    EXPECT_TRUE(downloader.didComplete());
    EXPECT_EQ(downloader.runCount(), 4); // 4,000 + 4,000 + 1,000 + the run that finds none
    EXPECT_EQ(count(accountMirror(), "SELECT COUNT(*) FROM zpfile"), 9005);
    EXPECT_EQ(count(accountMirror(), "SELECT COUNT(*) FROM zpfolder WHERE NAME = '''/Users/a/Documents/folder3/'''"), 1);
    EXPECT_FALSE(QFileInfo::exists(QVServerDatabaseDownloader::markerPath(w.user, false)));
    EXPECT_FALSE(QFileInfo::exists(QVServerDatabaseDownloader::resumePath(w.user, false)));
    EXPECT_TRUE(ZPUtility::isAccountDBDownloadedForUser(w.user));
}

TEST_F(MirrorDownload, RepositoryDownloadKeepsItsResumeRowAndTheNextOneContinuesAfterIt)
{
    storeFiles("device-1", 0, 10);
    storeFiles("device-2", 100, 5);
    {
        QVRepoServerDownloader downloader(w.user, w.profile);
        downloader.main();
        EXPECT_TRUE(downloader.didComplete());
    }
    EXPECT_EQ(count(repoMirror(), "SELECT COUNT(*) FROM zpfile"), 15);
    const QString resume = readText(QVServerDatabaseDownloader::resumePath(w.user, true));
    EXPECT_FALSE(resume.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(QVServerDatabaseDownloader::markerPath(w.user, true)));

    w.h.stopService();
    storeFiles("device-1", 50, 3);
    ASSERT_TRUE(w.h.startService());
    w.writeLastSignIn(); // the service listens on a new port
    QVRepoServerDownloader next(w.user, w.profile);
    EXPECT_EQ(next.rowID(), resume);
    next.main();
    EXPECT_EQ(next.runCount(), 2); // the three new rows, then none
    EXPECT_EQ(count(repoMirror(), "SELECT COUNT(*) FROM zpfile"), 18);
    EXPECT_NE(readText(QVServerDatabaseDownloader::resumePath(w.user, true)), resume);
}

TEST_F(MirrorDownload, AnUnknownDeviceRecordsTheErrorAsksForARetryAndKeepsTheResumeRow)
{
    storeFiles("device-1", 0, 3);
    w.writeDeviceInfo("device-unknown");
    const QString resume = QVServerDatabaseDownloader::resumePath(w.user, false);
    QDir().mkpath(QFileInfo(resume).path());
    ASSERT_TRUE(SafeFile::replace(resume, "1234"));
    QStringList failures;
    QVServerDatabaseDownloader downloader(w.user, w.profile);
    EXPECT_EQ(downloader.rowID(), "1234");
    downloader.setFailureHandler([&](const QString &user, const QString &profile) { failures << user + "/" + profile; });
    downloader.main();

    EXPECT_EQ(failures, QStringList{w.user + "/" + w.profile});
    EXPECT_TRUE(QVServerDatabaseDownloader::lastErrorTime(w.user).isValid());
    EXPECT_FALSE(QFileInfo::exists(QVServerDatabaseDownloader::markerPath(w.user, false)));
    EXPECT_EQ(readText(QVServerDatabaseDownloader::resumePath(w.user, false)), "1234");
    EXPECT_EQ(count(accountMirror(), "SELECT COUNT(*) FROM zpfile"), 0);
}

TEST_F(MirrorDownload, TheConnectionLimitIsRecordedForTheStartUpPass)
{
    w.h.addFault({{"op", "dedup-search"},
                  {"action", "critical"},
                  {"text", "max connections dedup search (50) reached"},
                  {"count", 1}});
    QVServerDatabaseDownloader downloader(w.user, w.profile);
    downloader.main();
    EXPECT_TRUE(QVServerDatabaseDownloader::lastConnectionLimitTime().isValid());
    EXPECT_FALSE(QVServerDatabaseDownloader::lastErrorTime(w.user).isValid());
}

TEST_F(MirrorDownload, WithoutSignInDetailsNoEngineRunsAndTheMarkerStays)
{
    QFile::remove(w.profilePath(QStringLiteral("LoginDetailsFilePath")));
    QVServerDatabaseDownloader downloader(w.user, w.profile);
    downloader.main();
    EXPECT_EQ(downloader.runCount(), 0);
    EXPECT_TRUE(QFileInfo::exists(QVServerDatabaseDownloader::markerPath(w.user, false)));
    EXPECT_FALSE(ZPUtility::isAccountDBDownloadedForUser(w.user));
}

TEST(MirrorDownloadLines, OnlyLongRecordLinesWithNameAndChecksumBecomeRecords)
{
    const QString pad(60, QLatin1Char('x'));
    const QString full = R"(<item fname="/a/)" + pad + R"(" checksum="c1" version="2" repo_number="3" ref_id="77" soft_link="0" fullpath_seekid="f"/>)";
    const QVariantMap record = QVServerDatabaseDownloader::recordFromLine(full);
    EXPECT_EQ(record.value("FILE_PATH"), "/a/" + pad);
    EXPECT_EQ(record.value("CHECKSUM"), "c1");
    EXPECT_EQ(record.value("REF_ID"), "77");
    EXPECT_EQ(record.value("REPO_NUMBER"), "3");
    EXPECT_EQ(record.value("SOFT_LINK"), "0");

    struct Case {
        const char *why;
        QString line;
    };
    const QString hundred = R"(<item fname="/b" checksum="c" ref_id="1" x=")";
    const QList<Case> ignored{
        {"100 characters", hundred + QString(100 - hundred.size() - 3, 'y') + R"("/>)"},
        {"no checksum", R"(<item fname="/a/)" + pad + R"(" version="2" repo_number="3" ref_id="77"/>)"},
        {"no name", R"(<item checksum="c" fname="" version="2" repo_number="3" ref_id="77" x=")" + pad + R"("/>)"},
        {"not a record", "qvorn: some text that is long enough to be read as a line by the downloader ......."}};
    for (const Case &c : ignored)
        EXPECT_TRUE(QVServerDatabaseDownloader::recordFromLine(c.line).isEmpty()) << c.why;
    EXPECT_EQ(ignored.front().line.size(), 100);
}

} // namespace
