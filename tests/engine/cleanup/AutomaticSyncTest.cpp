// Automatic sync of listing accounts: the delete script's requests and replies, the listing's
// stored forms, and a run end to end from the listing refresh through the stand-in service's
// delete script into the account's listing.
#include "tests/engine/cleanup/AutomaticSyncTestAccess.h"
#include "tests/engine/operations/OperationsTestSupport.h"
#include "tests/support/TestFiles.h"

#include "common/categories/ZephaneExtension.h"
#include "common/database/ListingPaths.h"
#include "common/database/QBDatabase.h"
#include "common/database/QBResultSet.h"
#include "common/database/QVDatabaseWrapper.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/ZPLocalizedString.h"
#include "engine/cleanup/AutomaticSync.h"
#include "engine/cleanup/OldListingDatabase.h"
#include "engine/foundation/OnlineLogController.h"
#include "engine/foundation/ProfileComputerState.h"
#include "engine/foundation/UserDS.h"
#include "engine/listing/ListingLifecycle.h"
#include "engine/remote/ConsoleLogFeed.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

QStringList pathsOf(const AutomaticSync::DeleteRequest &request)
{
    const QUrlQuery form(QString::fromUtf8(request.form));
    QStringList paths;
    for (int n = 1; form.hasQueryItem(QStringLiteral("path%1").arg(n)); ++n)
        paths << form.queryItemValue(QStringLiteral("path%1").arg(n), QUrl::FullyDecoded);
    return paths;
}

} // namespace

TEST(AutomaticSyncRequests, SixtyPathsGoInThreeRequestsOfAtMostTwentyFiveNumberedFromOne)
{
    QStringList paths;
    for (int i = 0; i < 60; ++i)
        paths << QStringLiteral("/Users/a/f%1.txt").arg(i);
    const auto requests = AutomaticSync::deleteRequests("ann", "s3cret", "127.0.0.1:1", paths, 8000, false);
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests.at(0).paths, paths.mid(0, 25));
    EXPECT_EQ(requests.at(1).paths, paths.mid(25, 25));
    EXPECT_EQ(requests.at(2).paths, paths.mid(50));
    EXPECT_EQ(pathsOf(requests.at(2)), paths.mid(50)) << "numbered path1 to path10 in the last one";
    for (const auto &request : requests) {
        EXPECT_EQ(request.url, "https://127.0.0.1:1/cgi-bin/delete_mac_long_1206.cgi");
        EXPECT_FALSE(request.url.contains("s3cret")) << "the password travels in the body only";
        EXPECT_EQ(QUrlQuery(QString::fromUtf8(request.form)).queryItemValue("password"), "s3cret");
    }
    EXPECT_EQ(AutomaticSync::deleteRequests("ann", "pw", "h", paths.mid(0, 1), 8000, true).at(0).url,
              "https://h/cgi-bin/delete_mac_1206.cgi");
    EXPECT_TRUE(AutomaticSync::deleteRequests("ann", "pw", "h", {}, 8000, false).isEmpty());
}

// "+" and "&" travel as words; a path with "=" is never sent and takes no number; a path that could
// never fit a request is left out instead of stopping the batching; the limit opens a new request.
TEST(AutomaticSyncRequests, WordsRefusalsAndTheLengthLimit)
{
    const QString huge = QStringLiteral("/") + QString(9000, QLatin1Char('x'));
    QStringList tooLong;
    const auto requests = AutomaticSync::deleteRequests(
        "ann", "pw", "h", {"/a+b&c", "/x=y", "/ok", huge, "/last"}, 8000, false, &tooLong);
    // The huge path closes the first request, then is left out of the next one.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(pathsOf(requests.at(0)), QStringList({"/aplus_encode_macband_encode_macc", "/ok"}));
    EXPECT_EQ(pathsOf(requests.at(1)), QStringList{"/last"});
    EXPECT_EQ(tooLong, QStringList{huge});

    // The base "https://h/cgi-bin/delete_mac_long_1206.cgi?user=ann&password=pw" is 64 characters;
    // each "&pathN=/pNN" piece 11: two fit under 90, the third starts the next request.
    const auto split = AutomaticSync::deleteRequests("ann", "pw", "h", {"/p01", "/p02", "/p03"}, 90, false);
    ASSERT_EQ(split.size(), 2);
    EXPECT_EQ(split.at(0).paths, QStringList({"/p01", "/p02"}));
    EXPECT_EQ(pathsOf(split.at(1)), QStringList{"/p03"});
}

TEST(AutomaticSyncRequests, PathsTheScriptMustNeverGet)
{
    for (const char *refused : {"", ".", "..", "./", "././", "./.", "/a;b", "/a=b"})
        EXPECT_FALSE(AutomaticSync::canDeleteFile(QString::fromUtf8(refused))) << refused;
    for (const char *accepted : {"/a", "/.hidden", "/a b/c..d"})
        EXPECT_TRUE(AutomaticSync::canDeleteFile(QString::fromUtf8(accepted))) << accepted;
}

TEST(AutomaticSyncRequests, UnlinkLinesNameTheDeletedPaths)
{
    bool invalid = false;
    EXPECT_EQ(AutomaticSync::unlinkedPaths("unlink /Users/a/b.txt\r\nsomething else\n"
                                           "unlink /home/ann//Users/a/c.txt\nunlink /\n",
                                           &invalid),
              QStringList({"/Users/a/b.txt", "/Users/a/c.txt"}));
    EXPECT_FALSE(invalid);
    EXPECT_TRUE(AutomaticSync::unlinkedPaths("Invalid path.\n", &invalid).isEmpty());
    EXPECT_TRUE(invalid);
}

namespace {

struct AutomaticSyncEndToEnd : testing::Test {
    OperationWorld w{true};
    QString tree;
    QStringList files;
    QString listing;
    QDateTime now = QDateTime::currentDateTimeUtc();

    void SetUp() override
    {
        ASSERT_TRUE(w.serviceStarted);
        setType(AccountType::Rsync);
        w.writeSettings({{"mNumberOfDays", 2}, {"mPercentageOfFiles", 50}});
        tree = w.home() + QStringLiteral("/Documents");
        for (const char *name : {"f0.txt", "f1.txt", "sub/f2.txt", "a+b&c.txt", "it's.txt", "keep.idxlist",
                                 "f6.txt", "f7.txt", "f8.txt", "f9.txt"})
            write(QString::fromUtf8(name));
        w.writeBackupSet({tree});

        const QString folder =
            ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("LDBFolder")), {w.user});
        listing = folder + QLatin1Char('/') + w.user + QStringLiteral(".zp");
        QVDatabaseWrapper db;
        ASSERT_TRUE(db.initializeDatabaseAtPath(folder, w.user, true, nullptr));
        // What the account holds: the backed-up files, and one the last backup saw (not a candidate).
        for (const QString &path : files)
            ASSERT_TRUE(db.insertRecord({stored(path), "d", 1, "NA", "NA", false, "b1", "NA"}, false, true, nullptr));
        ASSERT_TRUE(db.insertRecord({stored(tree + "/seen.txt"), "d", 1, "NA", "NA", false, "b2", "NA"}, false,
                                    true, nullptr));
        db.closeDatabase();
    }

    // The registry outlives the test: the account is a production one again afterwards.
    // Session uploads end while the service still runs.
    void TearDown() override
    {
        OnlineLogController::SharedOnlineLogController()->waitForUploads();
        setType(AccountType::Plain);
    }

    void setType(AccountType type)
    {
        UserDS *registry = UserDS::userDsObject();
        const bool before = registry->shouldUpdateDedupType();
        registry->setShouldUpdateDedupType(true);
        registry->setUserType(type, w.user);
        registry->setShouldUpdateDedupType(before);
    }

    void write(const QString &relative)
    {
        const QString path = tree + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("content");
        files << path;
    }

    // The listing's form: "\\" in front, backslashes, doubled apostrophes.
    static QString stored(const QString &path)
    {
        return QStringLiteral("\\") + QString(path).replace('/', '\\').replace("'", "''");
    }

    // `storageService`: the listing of a storage-service account, else of an rsync-type one.
    void askForAutosync(bool scheduled, bool storageService = false)
    {
        const QString details =
            ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("LDBDetailsFilePath")), {w.user});
        QDir().mkpath(QFileInfo(details).path());
        ASSERT_TRUE(PropertyList::write(
            details, QVariantMap{{"User Name", w.user},
                                 {"Password", encryptedString(QStringLiteral("pw"))},
                                 {"WebDAVServer", QStringLiteral("127.0.0.1:%1").arg(w.h.port())},
                                 {"Login Date", "2026/01/01 00:00:00"},
                                 {"Is listing done for recalculate", true},
                                 {"ISAutosyncEnabled", true},
                                 {"IsScheduleBackupRun", scheduled},
                                 {"BKPTimestamp", "b2"},
                                 {"Account Type", storageService}}));
    }

    // The refresh of the account's listing, as the engine's poll starts it.
    void refresh(AutomaticSync &sync)
    {
        ListingLifecycle::Services services;
        services.consoleUser = [this] { return w.profile; };
        services.autosync = [&](const QString &account) { sync.performAutosync(account, w.profile); };
        ListingLifecycle(services).updateDatabase(w.user);
    }

    QMap<QString, QString> rows() const
    {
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
    }

    QStringList unlinked() const
    {
        QFile file(w.h.store() + QStringLiteral("/listings/") + w.user + QStringLiteral(".unlinked"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }
};

} // namespace

// Missing files are stamped first and deleted through the account's delete script once missing
// long enough: exactly those leave the account and the listing; a file that came back is "NA"
// again, ".idxlist" files are never deleted, and too large a share deletes nothing.
TEST_F(AutomaticSyncEndToEnd, AScheduledBackupsRefreshDeletesWhatHasBeenMissingLongEnough)
{
    AutomaticSync sync({[this] { return now; }, {}, {}, {}});
    const QStringList gone{files.at(1), files.at(3), files.at(4)}; // f1, "a+b&c", "it's"
    const QString back = files.at(2);
    const QString index = files.at(5);
    for (const QString &path : gone + QStringList{back, index})
        ASSERT_TRUE(QFile::remove(path));

    askForAutosync(false);
    refresh(sync);
    EXPECT_EQ(rows().value(stored(files.at(1))), "NA") << "no scheduled backup, no automatic sync";

    askForAutosync(true);
    refresh(sync);
    QMap<QString, QString> found = rows();
    for (const QString &path : gone + QStringList{back})
        EXPECT_TRUE(found.value(stored(path)).endsWith("+0000")) << qPrintable(path);
    EXPECT_EQ(found.value(stored(index)), "NA");
    EXPECT_EQ(AutomaticSyncTestAccess::lastOutcome(sync).candidates, 0);
    EXPECT_FALSE(PropertyList::readDictionary(ZPLoggerSupport::stringWithFormat(
                                                  ZPLocalizedString(QStringLiteral("LDBDetailsFilePath")), {w.user}))
                     .value("IsScheduleBackupRun")
                     .toBool())
        << "the refresh clears the request";

    QFile again(back);
    ASSERT_TRUE(again.open(QIODevice::WriteOnly));
    again.close();
    now = now.addDays(2).addSecs(60);
    askForAutosync(true);
    refresh(sync);
    const AutomaticSync::Outcome outcome = AutomaticSyncTestAccess::lastOutcome(sync);
    EXPECT_EQ(outcome.candidates, 3);
    EXPECT_FALSE(outcome.skippedByGuard);
    EXPECT_EQ(outcome.status, "Success");
    QStringList expected = gone;
    expected.sort();
    QStringList deleted = outcome.deleted;
    deleted.sort();
    EXPECT_EQ(deleted, expected);
    EXPECT_EQ(unlinked(), expected) << "the service was asked for exactly those, '+' and '&' intact";
    {
        QFile sessionLog(outcome.sessionLog);
        ASSERT_TRUE(sessionLog.open(QIODevice::ReadOnly)) << qPrintable(outcome.sessionLog);
        const QString text = QString::fromUtf8(sessionLog.readAll());
        for (const QString &path : gone)
            EXPECT_TRUE(text.contains("Deleted the file: " + path)) << qPrintable(text);
    }
    found = rows();
    for (const QString &path : gone)
        EXPECT_FALSE(found.contains(stored(path))) << qPrintable(path);
    EXPECT_EQ(found.value(stored(back)), "NA");
    EXPECT_TRUE(found.contains(stored(index))) << "an index file stays";
    EXPECT_EQ(found.size(), files.size() + 1 - gone.size());

    const QString dayFile = w.profilePath(QStringLiteral("SessionLogsNewFolderPath")) + "/LOGXML/" +
                            now.toLocalTime().toString("MM-dd-yyyy") + ".xml";
    QFile day(dayFile);
    ASSERT_TRUE(day.open(QIODevice::ReadOnly)) << qPrintable(dayFile);
    const QString records = QString::fromUtf8(day.readAll());
    EXPECT_TRUE(records.contains("<optype>10</optype>")) << qPrintable(records);
    EXPECT_TRUE(records.contains("<status>Success</status>"));
    // The record's time is written for display ("Jan 05, 2026 09:41:00 AM"); the console's log
    // list, which reads the day files, still takes the record.
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("<datetime>[A-Z][a-z]{2} \\d{2}, \\d{4} \\d{2}:\\d{2}:\\d{2} [AP]M</datetime>"))
            .match(records)
            .hasMatch())
        << qPrintable(records);
    bool listed = false;
    for (const QVariant &entry :
         ConsoleLogFeed::fetchLogs(QFileInfo(dayFile).path(), w.user, w.profile, QString(), now))
        listed = listed || entry.toMap().value(QStringLiteral("type")).toString() == QLatin1String("10");
    EXPECT_TRUE(listed) << "the console's log list leaves the automatic sync out";

    // Everything else goes: far above the 50 % allowed, so nothing more is deleted.
    for (const QString &path : files)
        QFile::remove(path);
    askForAutosync(true);
    refresh(sync);
    now = now.addDays(3);
    askForAutosync(true);
    refresh(sync);
    EXPECT_TRUE(AutomaticSyncTestAccess::lastOutcome(sync).skippedByGuard);
    EXPECT_EQ(AutomaticSyncTestAccess::lastOutcome(sync).status, "Failure");
    EXPECT_EQ(unlinked(), expected);
    QFile log(AutomaticSyncTestAccess::lastOutcome(sync).sessionLog);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString session = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(session.contains("Note : Periodic cleanup will skip deletion if files to be deleted are greater "
                                 "than 50 % of the total content"))
        << qPrintable(session);
    EXPECT_TRUE(session.contains(files.at(0)));
}

// On an account of several computers, a folder gone as a whole leaves the account as one path:
// the topmost missing folder below the backup-set folder, in this computer's folder.
TEST_F(AutomaticSyncEndToEnd, AFolderGoneWholeFromAComputersFolderIsDeletedAsOnePath)
{
    const QString state = ProfileComputerState::path(w.profile);
    QDir().mkpath(QFileInfo(state).path());
    ASSERT_TRUE(PropertyList::write(
        state, QVariantMap{{w.user, QVariantMap{{"MultipleMacFolderName", "MyMac"},
                                                {"EnableMultipleMacBackupKey", "1"}}}}));
    const QString gone = tree + QStringLiteral("/old");
    const QStringList inside{gone + QStringLiteral("/a.txt"), gone + QStringLiteral("/deep/b.txt")};
    const QString kept = tree + QStringLiteral("/f0.txt");
    QVDatabaseWrapper db;
    const QString folder = QFileInfo(listing).path();
    ASSERT_TRUE(db.initializeDatabaseAtPath(folder, w.user, true, nullptr));
    for (const QString &path : inside + QStringList{kept})
        ASSERT_TRUE(db.insertRecord({ListingPaths::storedForm(path, {.computerFolder = "MyMac"}), "d", 1,
                                     "NA", "NA", false, "b1", "NA"},
                                    false, true, nullptr));
    db.closeDatabase();
    ASSERT_TRUE(QFile::remove(kept));

    AutomaticSync sync({[this] { return now; }, {}, {}, {}});
    askForAutosync(true);
    refresh(sync);
    now = now.addDays(2).addSecs(60);
    askForAutosync(true);
    refresh(sync);
    const AutomaticSync::Outcome outcome = AutomaticSyncTestAccess::lastOutcome(sync);
    EXPECT_EQ(outcome.candidates, 3);
    QStringList handedOver = outcome.deleted + outcome.unconfirmed;
    handedOver.sort();
    QStringList expected{QStringLiteral("/MyMac") + gone, QStringLiteral("/MyMac") + kept};
    expected.sort();
    EXPECT_EQ(handedOver, expected) << "the missing folder once, a missing file by itself";
}

// A reply that confirms nothing leaves every queued file in the listing and the run a failure.
TEST_F(AutomaticSyncEndToEnd, UnconfirmedDeletionsStayAndFailTheRun)
{
    AutomaticSync sync({[this] { return now; }, {}, [](const QString &, const QByteArray &) {
                            return std::optional<QByteArray>(QByteArray("Invalid path.\n"));
                        },
                        {}});
    ASSERT_TRUE(QFile::remove(files.at(0)));
    askForAutosync(true);
    refresh(sync);
    now = now.addDays(5);
    askForAutosync(true);
    refresh(sync);
    EXPECT_EQ(AutomaticSyncTestAccess::lastOutcome(sync).candidates, 1);
    EXPECT_TRUE(AutomaticSyncTestAccess::lastOutcome(sync).deleted.isEmpty());
    EXPECT_EQ(AutomaticSyncTestAccess::lastOutcome(sync).unconfirmed, QStringList{files.at(0)});
    EXPECT_EQ(AutomaticSyncTestAccess::lastOutcome(sync).status, "Failure");
    EXPECT_TRUE(rows().contains(stored(files.at(0))));
}

// A folder of the set on a mounted USB stick is no evidence of anything: a file taken off the
// stick stays in the account however long it has been gone. Once the stick is no longer a
// removable medium (an internal disk at the same place), the same file goes.
TEST_F(AutomaticSyncEndToEnd, FilesRemovedFromAMountedUsbDriveStayInTheAccount)
{
    AutomaticSync sync({[this] { return now; }, {}, {}, {}});
    const auto mountTreeOn = [this](const char *udevRecord) {
        TestFiles::write(w.world.bundle.pathForKey(QStringLiteral("MountInfoFilePath")),
                         "40 1 8:17 / " + TestFiles::mountInfoWord(tree) + " rw,relatime - vfat /dev/sdb1 rw\n");
        TestFiles::write(w.world.bundle.pathForKey(QStringLiteral("UdevDataFolderPath")) + "/b8:17", udevRecord);
    };
    mountTreeOn("N:sdb1\nE:ID_BUS=usb\n");
    ASSERT_TRUE(QFile::remove(files.at(1)));
    askForAutosync(true);
    refresh(sync);
    now = now.addDays(5);
    askForAutosync(true);
    refresh(sync);
    EXPECT_EQ(AutomaticSyncTestAccess::lastOutcome(sync).candidates, 0);
    EXPECT_TRUE(unlinked().isEmpty());
    EXPECT_EQ(rows().value(stored(files.at(1))), "NA") << "not even stamped as missing";

    mountTreeOn("N:sdb1\nE:ID_BUS=ata\nE:ID_PATH=pci-0000:00:17.0-ata-2\n");
    askForAutosync(true);
    refresh(sync);
    now = now.addDays(5);
    askForAutosync(true);
    refresh(sync);
    EXPECT_EQ(AutomaticSyncTestAccess::lastOutcome(sync).deleted, QStringList{files.at(1)});
    EXPECT_EQ(unlinked(), QStringList{files.at(1)});
}

// The Time Machine variant deletes a missing file of such a folder at its first run, never an
// ".idxlist" file, and does nothing while the backup set holds no Time Machine folder.
TEST_F(AutomaticSyncEndToEnd, TheTimeMachineVariantHasNoGracePeriod)
{
    AutomaticSync sync({[this] { return now; }, {}, {}, {}});
    const QString machine = w.home() + QStringLiteral("/Backups.backupdb");
    QStringList copies;
    for (const char *name : {"one.txt", "two.txt", "three.txt", "four.txt", "state.idxlist"}) {
        const QString path = machine + QLatin1Char('/') + QString::fromUtf8(name);
        QDir().mkpath(machine);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        copies << path;
    }
    {
        QVDatabaseWrapper db;
        db.openDatabaseAtPath(QFileInfo(listing).path(), QFileInfo(listing).fileName(), nullptr);
        for (const QString &path : copies)
            ASSERT_TRUE(db.insertRecord({stored(path), "d", 1, "NA", "NA", false, "b2", "NA"}, false, true, nullptr));
        db.closeDatabase();
    }
    ASSERT_TRUE(QFile::remove(copies.at(0)));
    ASSERT_TRUE(QFile::remove(copies.at(4)));
    askForAutosync(true);

    sync.performAutosyncForTimeMachine(w.user, w.profile);
    EXPECT_EQ(AutomaticSyncTestAccess::lastOutcome(sync).candidates, 0)
        << "no Time Machine folder in the backup set";

    w.writeBackupSet({tree, machine});
    sync.performAutosyncForTimeMachine(w.user, w.profile);
    EXPECT_EQ(AutomaticSyncTestAccess::lastOutcome(sync).candidates, 2)
        << "counted once per folder of the set";
    EXPECT_EQ(AutomaticSyncTestAccess::lastOutcome(sync).deleted, QStringList{copies.at(0)});
    const QMap<QString, QString> found = rows();
    EXPECT_FALSE(found.contains(stored(copies.at(0))));
    EXPECT_TRUE(found.contains(stored(copies.at(4))));
    EXPECT_EQ(found.value(stored(files.at(1))), "NA") << "other rows are not this variant's";

    // A folder of the Time Machine copy gone as a whole is deleted as one path, though the account
    // names no computer folder.
    const QString gone = machine + QStringLiteral("/Gone");
    {
        QVDatabaseWrapper db;
        db.openDatabaseAtPath(QFileInfo(listing).path(), QFileInfo(listing).fileName(), nullptr);
        for (const char *name : {"/x.txt", "/y.txt"})
            ASSERT_TRUE(
                db.insertRecord({stored(gone + QLatin1String(name)), "d", 1, "NA", "NA", false, "b2", "NA"},
                                false, true, nullptr));
        db.closeDatabase();
    }
    w.writeBackupSet({machine});
    sync.performAutosyncForTimeMachine(w.user, w.profile);
    EXPECT_EQ(AutomaticSyncTestAccess::lastOutcome(sync).candidates, 2);
    EXPECT_EQ(AutomaticSyncTestAccess::lastOutcome(sync).deleted, QStringList{gone});
}

// The unlimited-plan cleanup deletes every missing file at once through the transfer engine (here
// the account no longer holds them, which counts as deleted) and records a "Delete" (18).
TEST_F(AutomaticSyncEndToEnd, TheUnlimitedPlanCleanupDeletesEveryMissingFileAtOnce)
{
    w.writeSignIn();
    ASSERT_NO_FATAL_FAILURE(w.writeLastSignIn());
    AutomaticSync sync({[this] { return now; }, {}, {}, {}});
    const QStringList gone{files.at(0), files.at(1), files.at(5)};
    for (const QString &path : gone)
        ASSERT_TRUE(QFile::remove(path));
    sync.performUnlimitedPlanCleanup(w.user, w.profile);
    const AutomaticSync::Outcome outcome = AutomaticSyncTestAccess::lastOutcome(sync);
    EXPECT_EQ(outcome.candidates, 4) << "the three files and the row of a file that never was here";
    QStringList deleted = outcome.deleted;
    deleted.sort();
    QStringList expected = gone + QStringList{tree + "/seen.txt"};
    expected.sort();
    EXPECT_EQ(deleted, expected);
    const QMap<QString, QString> found = rows();
    for (const QString &path : expected)
        EXPECT_FALSE(found.contains(stored(path))) << qPrintable(path);
    EXPECT_TRUE(found.contains(stored(files.at(2))));

    const QString dayFile = w.profilePath(QStringLiteral("SessionLogsNewFolderPath")) + "/LOGXML/" +
                            now.toLocalTime().toString("MM-dd-yyyy") + ".xml";
    QFile day(dayFile);
    ASSERT_TRUE(day.open(QIODevice::ReadOnly)) << qPrintable(dayFile);
    EXPECT_TRUE(QString::fromUtf8(day.readAll()).contains("<optype>18</optype>"));
}

// A storage-service account that keeps its own key: the service checks it on the automatic sync's
// deletion and on its session's upload alike, and both go through with the key the sign-in keeps.
TEST_F(AutomaticSyncEndToEnd, APrivateKeyAccountsSessionGoesUpWithTheAccountsKey)
{
    w.writeSignIn();
    ASSERT_NO_FATAL_FAILURE(w.writeLastSignIn());
    ASSERT_NO_FATAL_FAILURE(w.markStorageServiceSignIn());
    const QString key = w.keepOwnKey(QStringLiteral("the key"));
    ASSERT_NO_FATAL_FAILURE(w.addToSignIn({{"EncType", "PRIVATE"}, {"encpvtkey", key}}));
    AutomaticSync sync({[this] { return now; }, {}, {}, {}});
    ASSERT_TRUE(QFile::remove(files.at(0)));
    askForAutosync(true, true);
    refresh(sync);
    now = now.addDays(2).addSecs(60);
    askForAutosync(true, true);
    refresh(sync);
    const AutomaticSync::Outcome outcome = AutomaticSyncTestAccess::lastOutcome(sync);
    EXPECT_EQ(outcome.deleted, QStringList{files.at(0)});

    // This computer's folder on the account is its name's: the account names no folder of its own.
    OnlineLogController::SharedOnlineLogController()->waitForUploads();
    EXPECT_TRUE(w.uploadedSessionRecords({}).contains("<optype>Automatic Sync</optype>"))
        << "the upload was refused without the account's key: " << qPrintable(w.uploadedSessionRecords({}));
}

// A reply naming a path that was not asked for changes nothing of the listing.
TEST_F(AutomaticSyncEndToEnd, AReplyNamingOtherPathsTouchesNothingElse)
{
    const QString other = files.at(6);
    AutomaticSync sync({[this] { return now; }, {}, [other](const QString &, const QByteArray &form) {
                            // Confirms what was asked for, and one more.
                            QByteArray reply = "unlink " + other.toUtf8() + "\n";
                            const QUrlQuery query(QString::fromUtf8(form));
                            reply += "unlink " + query.queryItemValue("path1", QUrl::FullyDecoded).toUtf8() + "\n";
                            return std::optional<QByteArray>(reply);
                        },
                        {}});
    ASSERT_TRUE(QFile::remove(files.at(0)));
    askForAutosync(true);
    refresh(sync);
    now = now.addDays(5);
    askForAutosync(true);
    refresh(sync);
    EXPECT_EQ(AutomaticSyncTestAccess::lastOutcome(sync).deleted, QStringList{files.at(0)});
    const QMap<QString, QString> found = rows();
    EXPECT_FALSE(found.contains(stored(files.at(0))));
    EXPECT_TRUE(found.contains(stored(other)));
}
