// Archive cleanup end to end: the engine backs a tree up to the stand-in service through its local
// link, files go missing here, and the periodic cleanup (with its clock moved on), archive cleanup
// on request and the rebuild of the cleanup database act on the account and the cleanup table.
#include "tests/engine/cleanup/PeriodicCleanupTestAccess.h"
#include "tests/engine/operations/OperationsTestSupport.h"

#include "standins/service/ServiceFileStore.h"
#include "tests/support/LinkTestClient.h"

#include "engine/cleanup/PeriodicCleanup.h"
#include "engine/database/DataBaseController.h"
#include "common/database/QBDatabase.h"
#include "common/database/QBDatabaseQueue.h"
#include "common/database/QVDatabaseWrapper.h"
#include "common/logging/ZPBackupProgressLogger.h"
#include "common/logging/ZPLoggerSupport.h"
#include "engine/foundation/OnlineLogController.h"
#include "engine/foundation/UserDS.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/shell/EngineParts.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

struct CleanupEndToEnd : testing::Test {
    OperationWorld w{true};
    ZazivurAvevezController controller;
    LinkTestClient link;
    QString tree;
    QStringList files;

    void SetUp() override
    {
        ASSERT_TRUE(w.serviceStarted);
        w.writeSignIn();
        ASSERT_NO_FATAL_FAILURE(w.markStorageServiceSignIn());
        ASSERT_NO_FATAL_FAILURE(w.writeLastSignIn());
        w.writeSettings({{"AutomaticSync", true}, {"mNumberOfDays", 3}, {"mPercentageOfFiles", 50}});
        tree = w.home() + QStringLiteral("/Documents");
        for (int i = 0; i < 8; ++i)
            write(QStringLiteral("sub%1/file_%2.txt").arg(i % 2).arg(i),
                  QByteArray("content ").repeated(i + 1));
        write(QStringLiteral("it's 100%.txt"), "quote");
        w.writeBackupSet({tree});
        // The application's size file names the backup set's folders.
        const QString sizes = profileFile("DedupBackupsetSize");
        QDir().mkpath(QFileInfo(sizes).path());
        ASSERT_TRUE(PropertyList::write(sizes, QVariantMap{{tree, QVariantMap{{"IsFile", "0"}}}}));

        controller.setPartsInstaller(installEngineParts);
        controller.awakeFromNib();
        ASSERT_NE(controller.listeningPort(), 0);
        ASSERT_TRUE(link.connectToEngine(controller.listeningPort()));
        link.send("PingMessage", {{"profileName", w.profile}, {"quarvelUserName", w.user}});
        ASSERT_TRUE(spinUntil([&] { return UserDS::userDsObject()->socketOnProfile(w.profile) != nullptr; }));
        const QVariantMap done = runOperationOverLink(link, w.details(0, 0), w.user, 0, w.profile);
        ASSERT_EQ(done.value("completionStatus").toInt(), 0);
        ASSERT_EQ(cleanupRows().size(), files.size()) << "a backup records every file in the cleanup table";
    }

    // A file of the profile's data folder ("~" its home, "%@" the account).
    QString profileFile(const char *key) const
    {
        QString value = ZPLocalizedString(QLatin1String(key));
        if (value.startsWith('~'))
            value = w.home() + value.mid(1);
        return value.replace("%@", w.user);
    }

    void write(const QString &relative, const QByteArray &bytes)
    {
        const QString path = tree + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        files << path;
    }

    std::shared_ptr<DataBaseController> database() const
    {
        return UserDS::userDsObject()->dbControllerForUser(w.user, w.profile);
    }

    // The local paths of the cleanup table's rows with their sync dates.
    QMap<QString, QString> cleanupRows() const
    {
        QMap<QString, QString> rows;
        const auto db = database();
        if (!db)
            return rows;
        db->waitForCleanupWork();
        if (const auto queue = db->cleanupQbDbQ())
            queue->inDatabase([&](QBDatabase *d) {
                auto rs = d->executeQuery(QStringLiteral(
                    "SELECT zpfolder.NAME, zpfile_cleanup.NAME, zpfile_cleanup.SYNC_DATE FROM zpfile_cleanup "
                    "JOIN zpfolder ON zpfolder.DIRID = zpfile_cleanup.DIRID"));
                while (rs && rs->next())
                    rows.insert(rs->stringForColumnIndex(0).chopped(1).mid(1) +
                                    rs->stringForColumnIndex(1).chopped(1).mid(1),
                                rs->stringForColumnIndex(2));
            });
        return rows;
    }

    // The account's live files below this computer's folder, as local paths.
    QStringList stored() const
    {
        ServiceFileStore store(w.h.store());
        QStringList paths;
        const QString computer = QLatin1Char('/') + w.computer;
        for (const ServiceBucket::Entry &entry : store.bucket(w.user, "home").list("/", true, false))
            if (entry.path.startsWith(computer + QLatin1Char('/')))
                paths << entry.path.mid(computer.size());
        paths.sort();
        return paths;
    }

    QVariantMap waitForMessage(const QString &type, const QString &state = QString())
    {
        QVariantMap found;
        spinUntil([&] {
            for (const QVariantMap &message : link.messages()) {
                const QVariantMap data = message.value("data").toMap();
                if (message.value("type") == type && (state.isEmpty() || data.value("state") == state)) {
                    found = data;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    QStringList readLines(const QString &path) const
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }
};

} // namespace

// Missing files are stamped at the first run, kept while they are younger than the setting and
// deleted from the account once they reach it; a file that comes back is "NA" again, and a run
// that would delete more than the allowed share deletes nothing.
TEST_F(CleanupEndToEnd, ThePeriodicCleanupDeletesWhatHasBeenMissingLongEnough)
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    PeriodicCleanup cleanup({[this] { return QStringList{w.profile}; }, [&now] { return now; }, {}});
    const QStringList gone{files.at(1), files.at(8)};
    const QString back = files.at(2);
    for (const QString &path : gone + QStringList{back})
        ASSERT_TRUE(QFile::remove(path));

    cleanup.performPeriodicCleanupOperation();
    EXPECT_EQ(PeriodicCleanupTestAccess::lastOutcome(cleanup).candidates, 0);
    QMap<QString, QString> rows = cleanupRows();
    for (const QString &path : gone + QStringList{back})
        EXPECT_TRUE(rows.value(path).endsWith("+0000"))
            << qPrintable(path) << " stamped: " << qPrintable(rows.value(path));
    EXPECT_EQ(rows.value(files.at(0)), "NA");

    QFile again(back);
    ASSERT_TRUE(again.open(QIODevice::WriteOnly));
    again.write("again");
    again.close();
    now = now.addDays(2);
    cleanup.performPeriodicCleanupOperation();
    EXPECT_EQ(PeriodicCleanupTestAccess::lastOutcome(cleanup).candidates, 0) << "two days are not three";
    EXPECT_EQ(cleanupRows().value(back), "NA") << "a file that came back is present again";

    now = now.addDays(1).addSecs(60);
    cleanup.performPeriodicCleanupOperation();
    const PeriodicCleanup::Outcome outcome = PeriodicCleanupTestAccess::lastOutcome(cleanup);
    EXPECT_EQ(outcome.candidates, 2);
    EXPECT_FALSE(outcome.skippedByGuard);
    QStringList deleted = outcome.deleted;
    deleted.sort();
    QStringList expectedGone = gone;
    expectedGone.sort();
    EXPECT_EQ(deleted, expectedGone);
    EXPECT_TRUE(outcome.unconfirmed.isEmpty());
    EXPECT_EQ(outcome.status, "Success");
    QStringList remaining = files;
    for (const QString &path : gone)
        remaining.removeAll(path);
    remaining.removeDuplicates();
    remaining.sort();
    EXPECT_EQ(stored(), remaining) << "exactly the missing files left the account";
    rows = cleanupRows();
    for (const QString &path : gone)
        EXPECT_FALSE(rows.contains(path)) << qPrintable(path);
    EXPECT_EQ(rows.size(), remaining.size());

    // The run's record: operation 10 in the profile's day file, and the session log names both files.
    const QString dayFile = w.profilePath(QStringLiteral("SessionLogsNewFolderPath")) + "/LOGXML/" +
                            now.toLocalTime().toString("MM-dd-yyyy") + ".xml";
    QFile day(dayFile);
    ASSERT_TRUE(day.open(QIODevice::ReadOnly)) << qPrintable(dayFile);
    const QString records = QString::fromUtf8(day.readAll());
    EXPECT_TRUE(records.contains("<optype>10</optype>")) << qPrintable(records);
    EXPECT_TRUE(records.contains("<status>Success</status>"));
    QFile log(outcome.sessionLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << qPrintable(outcome.sessionLog);
    const QString session = QString::fromUtf8(log.readAll());
    for (const QString &path : gone)
        EXPECT_TRUE(session.contains("File: " + path)) << qPrintable(session);

    // The record reaches the account's log folder of this computer.
    OnlineLogController::SharedOnlineLogController()->waitForUploads();
    {
        const QString uploaded = w.uploadedSessionRecords(w.computer);
        // In the account's form: the time under "DateTime" and the operation by its name.
        EXPECT_TRUE(uploaded.contains("<optype>Automatic Sync</optype>")) << qPrintable(uploaded);
        EXPECT_TRUE(uploaded.contains("<DateTime>" + now.toLocalTime().toString("yyyy-MM-dd")))
            << qPrintable(uploaded);
    }

    // Everything else goes missing: far above the 50 % allowed, so nothing is deleted.
    for (const QString &path : remaining)
        QFile::remove(path);
    cleanup.performPeriodicCleanupOperation();
    now = now.addDays(5);
    cleanup.performPeriodicCleanupOperation();
    EXPECT_TRUE(PeriodicCleanupTestAccess::lastOutcome(cleanup).skippedByGuard);
    EXPECT_EQ(stored(), remaining);
    QFile skipped(PeriodicCleanupTestAccess::lastOutcome(cleanup).sessionLog);
    ASSERT_TRUE(skipped.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        QString::fromUtf8(skipped.readAll())
            .contains("Periodic cleanup skipped deletion due to files to be deleted are greater than 50 % "
                      "of the total content. Please perform Archive Cleanup."));
}

// An account that keeps its own key: the service checks it on the cleanup's deletion and on its
// session's upload alike, and both go through with the key the sign-in keeps, or without one
// there with the key the account's folder keeps.
TEST_F(CleanupEndToEnd, APrivateKeyAccountsCleanupSessionGoesUpWithTheAccountsKey)
{
    const QString scrambledKey = w.keepOwnKey(QStringLiteral("the key"));
    QDateTime now = QDateTime::currentDateTimeUtc();
    PeriodicCleanup cleanup({[this] { return QStringList{w.profile}; }, [&now] { return now; }, {}});
    for (const bool signInKeepsKey : {true, false}) {
        SCOPED_TRACE(signInKeepsKey ? "the sign-in's key" : "the stored key");
        ASSERT_NO_FATAL_FAILURE(w.addToSignIn(
            {{"EncType", "PRIVATE"}, {"encpvtkey", signInKeepsKey ? QVariant(scrambledKey) : QVariant()}}));
        const QString gone = files.at(signInKeepsKey ? 3 : 4);
        ASSERT_TRUE(QFile::remove(gone));
        const int recordsBefore =
            w.uploadedSessionRecords(w.computer).count("<optype>Automatic Sync</optype>");
        cleanup.performPeriodicCleanupOperation();
        now = now.addDays(3).addSecs(60);
        cleanup.performPeriodicCleanupOperation();
        const PeriodicCleanup::Outcome outcome = PeriodicCleanupTestAccess::lastOutcome(cleanup);
        EXPECT_EQ(outcome.deleted, QStringList{gone});
        EXPECT_EQ(outcome.status, "Success");
        EXPECT_FALSE(this->stored().contains(gone));

        OnlineLogController::SharedOnlineLogController()->waitForUploads();
        EXPECT_GT(w.uploadedSessionRecords(w.computer).count("<optype>Automatic Sync</optype>"),
                  recordsBefore)
            << "the upload was refused without the account's key: "
            << qPrintable(w.uploadedSessionRecords(w.computer));
    }
}

// The application asks for the candidate lists, deletes a chosen file itself and names it back:
// its row leaves the cleanup table and the named list goes.
TEST_F(CleanupEndToEnd, AnArchiveCleanupOnRequestListsAndForgetsAChosenFile)
{
    const QString chosen = files.at(3);
    ASSERT_TRUE(QFile::remove(chosen));
    link.clear();
    link.send("ArchiveCleanup", {{"Profile", w.profile}, {"UserName", w.user}, {"state", "start"}});
    EXPECT_FALSE(waitForMessage("archiveCleanup", "FetchStart").isEmpty());
    const QVariantMap complete = waitForMessage("archiveCleanup", "FetchComplete");
    ASSERT_FALSE(complete.isEmpty());
    EXPECT_EQ(complete.value("UserName"), w.user);

    QStringList all = files;
    all.sort();
    EXPECT_EQ(readLines(profileFile("ArchiveCleanupFileList")), all);
    EXPECT_EQ(readLines(profileFile("ArchiveCleanupNewDBDeletedFileList")), QStringList{chosen});

    // A list outside the profile's home is never read nor removed for it (checked below).
    const QString elsewhere = w.root() + "/not-the-profiles.txt";
    QFile foreign(elsewhere);
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    foreign.write((chosen + "\n").toUtf8());
    foreign.close();
    link.send("ArchiveCleanup",
              {{"Profile", w.profile}, {"UserName", w.user}, {"state", "deleted"}, {"filePath", elsewhere}});

    const QString deletedList = w.home() + "/.local/share/Quarvel/deleted-by-app.txt";
    QFile list(deletedList);
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write((chosen + "\n").toUtf8());
    list.close();
    link.send(
        "ArchiveCleanup",
        {{"Profile", w.profile}, {"UserName", w.user}, {"state", "deleted"}, {"filePath", deletedList}});
    EXPECT_TRUE(spinUntil([&] { return !QFileInfo::exists(deletedList); }));
    // The requests are handled in order: the one before was refused.
    EXPECT_TRUE(QFileInfo::exists(elsewhere));
    const QMap<QString, QString> rows = cleanupRows();
    EXPECT_FALSE(rows.contains(chosen));
    EXPECT_EQ(rows.size(), files.size() - 1);
}

// The rebuild makes the cleanup table again from the account's files and keeps the old file aside;
// a rebuild whose search fails answers once, with failure, and puts the old database back.
TEST_F(CleanupEndToEnd, ARebuildRecreatesTheCleanupDatabaseFromTheStoreAndAFailedOneKeepsTheOld)
{
    const QString path = database()->cleanupDBPath();
    // A row the account does not hold shows which database is in place.
    database()->updateCleanupTableWithFilePaths({tree + "/not on the account.txt"}, w.profile, "Online");
    ASSERT_EQ(cleanupRows().size(), files.size() + 1);

    w.h.addFault({{"op", "search"}, {"action", "critical"}, {"text", "search refused"}, {"count", 1}});
    link.clear();
    const QVariantMap request{
        {"ProfileName", w.profile}, {"UserName", w.user}, {"isDedup", false}, {"MPCName", w.computer}};
    link.send("RecreateArchiveCleanupDB", request);
    QVariantMap answer = waitForMessage("ArchiveCleanupDBRecreationComplete");
    ASSERT_FALSE(answer.isEmpty());
    EXPECT_FALSE(answer.value("isSuccessFull").toBool());
    EXPECT_EQ(cleanupRows().size(), files.size() + 1) << "the old database is back";
    EXPECT_FALSE(
        QFileInfo::exists(QFileInfo(path).path() + "/" + QFileInfo(path).completeBaseName() + "_old.zp"));

    link.send("RecreateArchiveCleanupDB", request);
    QList<bool> outcomes;
    spinUntil([&] {
        outcomes.clear();
        for (const QVariantMap &message : link.messages())
            if (message.value("type") == "ArchiveCleanupDBRecreationComplete")
                outcomes << message.value("data").toMap().value("isSuccessFull").toBool();
        return outcomes.size() >= 2;
    });
    // Each rebuild answered once: the failed one never reported success after its failure.
    EXPECT_EQ(outcomes, QList<bool>({false, true}));
    QStringList rebuilt = cleanupRows().keys();
    QStringList all = files;
    all.sort();
    EXPECT_EQ(rebuilt, all) << "exactly the account's files";
    EXPECT_TRUE(
        QFileInfo::exists(QFileInfo(path).path() + "/" + QFileInfo(path).completeBaseName() + "_old.zp"));
}

// A cleanup database its file made unreadable (as it is again after each restart) would show the
// periodic cleanup no files, run after run: it is reported and rebuilt from the account.
TEST_F(CleanupEndToEnd, ADamagedCleanupDatabaseIsReportedAndRebuiltFromTheAccount)
{
    const QString path = database()->cleanupDBPath();
    database()->closeCleanupDB();
    for (const char *side : {"-wal", "-shm"})
        QFile::remove(path + side);
    QFile damaged(path);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write(QByteArray("not a database at all. ").repeated(400));
    damaged.close();
    database()->recreateCleanupDB(); // what the next start opens

    PeriodicCleanup cleanup({[this] { return QStringList{w.profile}; }, {}, {}});
    cleanup.performPeriodicCleanupOperation();
    PeriodicCleanup::Outcome outcome = PeriodicCleanupTestAccess::lastOutcome(cleanup);
    EXPECT_EQ(outcome.status, "Failure");
    EXPECT_TRUE(outcome.reason.contains(path)) << qPrintable(outcome.reason);
    QFile log(ZPLoggerSupport::configuredPath(QStringLiteral("ScheduledBackupLog")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString userLog = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(userLog.contains("Periodic cleanup failed for user " + w.user)) << qPrintable(userLog);
    QStringList all = files;
    all.sort();
    EXPECT_EQ(cleanupRows().keys(), all) << "rebuilt from the account's files";

    cleanup.performPeriodicCleanupOperation();
    EXPECT_NE(PeriodicCleanupTestAccess::lastOutcome(cleanup).status, "Failure")
        << qPrintable(PeriodicCleanupTestAccess::lastOutcome(cleanup).reason);
}

// A production account's older listing takes part: its rows are stamped like the cleanup table's,
// a file only it still knows is deleted from the account with the others, and every confirmed
// deletion leaves it through a merged journal.
TEST_F(CleanupEndToEnd, ThePeriodicCleanupOfAProductionAccountKeepsItsOlderListing)
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    PeriodicCleanup cleanup({[this] { return QStringList{w.profile}; }, [&now] { return now; }, {}});
    const QString folder = ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("LDBFolder")), {w.user});
    const QString listing = folder + QLatin1Char('/') + w.user + QStringLiteral(".zp");
    // The listing's form: "\\", the computer folder, backslashes.
    const auto listed = [this](const QString &path) {
        return QStringLiteral("\\\\") + w.computer + QString(path).replace('/', '\\');
    };
    const QString gone = files.at(5);
    const QString onlyOld = tree + QStringLiteral("/only-old.txt");
    const QString present = files.at(0);
    {
        QVDatabaseWrapper db;
        ASSERT_TRUE(db.initializeDatabaseAtPath(folder, w.user, true, nullptr));
        for (const QString &path : {gone, onlyOld, present})
            ASSERT_TRUE(db.insertRecord({listed(path), "d", 1, "NA", "NA", false, "b1", "NA"}, false, true, nullptr));
        db.closeDatabase();
    }
    const auto rows = [&listing] {
        QMap<QString, QString> found;
        QBDatabase db(listing);
        if (!db.openWithOutKey())
            return found;
        auto rs = db.executeQuery(QStringLiteral("SELECT FILEPATH, SYNC_DATE FROM FILE_TABLE"));
        while (rs && rs->next())
            found.insert(rs->stringForColumnIndex(0), rs->stringForColumnIndex(1));
        rs.reset();
        db.close();
        return found;
    };
    ASSERT_TRUE(QFile::remove(gone));

    cleanup.performPeriodicCleanupOperation();
    QMap<QString, QString> found = rows();
    EXPECT_TRUE(found.value(listed(gone)).endsWith("+0000")) << qPrintable(found.value(listed(gone)));
    EXPECT_TRUE(found.value(listed(onlyOld)).endsWith("+0000"));
    EXPECT_EQ(found.value(listed(present)), "NA");

    now = now.addDays(3).addSecs(60);
    cleanup.performPeriodicCleanupOperation();
    const PeriodicCleanup::Outcome outcome = PeriodicCleanupTestAccess::lastOutcome(cleanup);
    EXPECT_EQ(outcome.candidates, 2) << "the file both know counts once";
    QStringList deleted = outcome.deleted;
    deleted.sort();
    QStringList both{gone, onlyOld};
    both.sort();
    EXPECT_EQ(deleted, both) << "the account no longer holding a file counts as deleted";
    EXPECT_FALSE(stored().contains(gone));
    found = rows();
    EXPECT_FALSE(found.contains(listed(gone)));
    EXPECT_FALSE(found.contains(listed(onlyOld)));
    EXPECT_EQ(found.value(listed(present)), "NA");
    // The session's upload ends while the service still runs.
    OnlineLogController::SharedOnlineLogController()->waitForUploads();
}

// The cleanup writes its session through a logger of its own: text another operation left pending
// in the engine's session buffer is neither dropped nor written into the cleanup's session log.
TEST_F(CleanupEndToEnd, ThePeriodicCleanupLeavesOtherSessionsPendingTextAlone)
{
    QDateTime now = QDateTime::currentDateTimeUtc();
    PeriodicCleanup cleanup({[this] { return QStringList{w.profile}; }, [&now] { return now; }, {}});
    ASSERT_TRUE(QFile::remove(files.at(1)));
    cleanup.performPeriodicCleanupOperation(); // stamps the missing file
    now = now.addDays(3).addSecs(60);

    const QString folder = w.profilePath(QStringLiteral("SessionLogsNewFolderPath"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString otherLog = folder + "/other-session.log";
    ZPBackupProgressLogger *shared = ZPBackupProgressLogger::progressLogger();
    shared->writeSessionLog(QStringLiteral("pending backup line"), otherLog, false);

    cleanup.performPeriodicCleanupOperation();
    const QString cleanupLog = PeriodicCleanupTestAccess::lastOutcome(cleanup).sessionLog;
    ASSERT_FALSE(cleanupLog.isEmpty());

    shared->writeSessionLog(QStringLiteral("backup end"), otherLog, true);
    QFile other(otherLog);
    ASSERT_TRUE(other.open(QIODevice::ReadOnly)) << qPrintable(otherLog);
    const QString otherText = QString::fromUtf8(other.readAll());
    EXPECT_TRUE(otherText.contains("pending backup line")) << qPrintable(otherText);
    EXPECT_TRUE(otherText.contains("backup end"));
    QFile session(cleanupLog);
    ASSERT_TRUE(session.open(QIODevice::ReadOnly)) << qPrintable(cleanupLog);
    const QString sessionText = QString::fromUtf8(session.readAll());
    EXPECT_TRUE(sessionText.contains("Starting Periodic cleanup")) << qPrintable(sessionText);
    EXPECT_FALSE(sessionText.contains("pending backup line"));
}
