// The routes by which the root engine reaches into a user's folders by name: what it writes, reads,
// hands over or lets SQLite open there is done with that user's own file-system identity, so a
// folder on the way that the user swapped for a link to a place of root's leads nowhere. Each case
// plays user A against root's files in a folder A cannot write.
#include "tests/support/AccountInformation.h"
#include "tests/support/EventWait.h"
#include "tests/support/LoopbackService.h"
#include "tests/support/TestBundle.h"
#include "tests/support/TestUsers.h"
#include "tests/support/UserFileIdentityTestAccess.h"

#include "common/database/LocalQVDatabaseWrapper.h"
#include "common/database/QBDatabaseQueue.h"
#include "common/database/QBResultSet.h"
#include "common/logging/ZPLoggerSupport.h"
#include "common/platform/PropertyList.h"
#include "common/platform/StandardPath.h"
#include "common/platform/SystemLocations.h"
#include "common/platform/UserFileIdentity.h"
#include "common/platform/ZPLocalizedString.h"
#include "common/platform/ZipArchive.h"
#include "common/utility/urlEncode.h"
#include "engine/database/DataBaseController.h"
#include "engine/database/DatabaseFiles.h"
#include "engine/database/QVDatabaseComparator.h"
#include "engine/foundation/EngineSupportFileManager.h"
#include "engine/foundation/WifdUredodUnarchiverOperation.h"
#include "engine/legacy/LegacyDbPaths.h"
#include "engine/listing/DatabaseInitializerController.h"
#include "engine/listing/ListingFolderSizeController.h"
#include "engine/listing/ListingLifecycle.h"
#include "engine/listing/LocalListingQueue.h"
#include "engine/listing/LocalListingSearch.h"
#include "engine/listing/QVAccountServerDBDownloader.h"
#include "engine/remote/ChannelReadWriteOperation.h"
#include "engine/remote/ConsoleCommandTarget.h"
#include "engine/remote/RemoteEngineServices.h"
#include "engine/runner/QuarvelOperationFileAccess.h"
#include "engine/shell/AccountServerLookups.h"
#include "engine/shell/SearchController.h"
#include "engine/shell/ZazivurAvevezController.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <atomic>
#include <functional>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A console session without a socket: its answers are kept, decoded.
class Session : public ConsoleCommandTarget {
public:
    QString userName() const override { return QStringLiteral("consoleuser"); }
    QString profileName() const override { return profile; }
    void sendStringThroughWebSocket(const QString &text) override
    {
        sent.append(QString::fromUtf8(urlEncode::base64DecodeString(text).value_or(QByteArray())));
    }
    void enableRemoteManage(bool) override {}
    QString serverIP() const override { return QStringLiteral("127.0.0.1"); }
    QString serverPort() const override { return QStringLiteral("4443"); }
    QString serverTime() const override { return QStringLiteral("TOKEN"); }
    QString macID() const override { return QStringLiteral("MID1"); }
    QString machineName() const override { return QStringLiteral("Desk"); }
    qint64 connectedBrowsersCount() const override { return 0; }
    QSet<QString> groupNames() const override { return {}; }
    void setGroupNames(const QSet<QString> &) override {}
    void pushDataToDBForChannelType(const QString &) override {}

    QString profile;
    QStringList sent;
};

class Engine : public RemoteEngineServices {
public:
    void receivedCoreOperationMessageWithDetails(const QVariantMap &details) override { operations.append(details); }
    void sendToProfile(const QVariantMap &, int, const QString &, const QString &, bool) override {}
    bool isNetworkReachable() const override { return true; }
    void stopAllOperationOnMachineDelete(const QString &, const QString &, const QVariantMap &) override {}
    void stopAllOperationOnMachineAdopt(const QString &, const QString &) override {}
    void stopBackupAndRestartEnumerationAndBackup(const QVariantMap &) override {}
    void stopBackgroundSizeCalculator(bool) override {}
    void onlineSetChangedForDedup(const QString &, const QString &) override {}
    QList<QVariantMap> operations;
};

// User A's home below the test's folder, and root's own place beside it: "etc" (root's 0755) with
// "shadow" (0600) and "passwd" (0644), which A may not write.
struct UserFolderRoutes : testing::Test {
    QTemporaryDir folder;
    std::unique_ptr<TestBundle> bundle;
    std::optional<TestUser> a;
    std::optional<TestUser> b;
    QString home;
    QString rootEtc;
    std::unique_ptr<AccountInformation::SignedIn> signedIn;

    void SetUp() override
    {
        QString why;
        if (!TestUsers::both(&a, &b, &why))
            GTEST_SKIP() << qPrintable(why);
        ASSERT_TRUE(folder.isValid());
        bundle = std::make_unique<TestBundle>(
            MainBundle::Application::Engine,
            QVariantMap{{QStringLiteral("ProfileHomeFolderPath"), folder.path() + QStringLiteral("/homes/%@")}});
        TestUsers::allowTraversal(folder.path());
        ASSERT_TRUE(QDir().mkpath(folder.path() + QStringLiteral("/homes")));
        ::chmod(QFile::encodeName(folder.path() + QStringLiteral("/homes")).constData(), 0755);
        home = folder.path() + QStringLiteral("/homes/") + a->name;
        ASSERT_TRUE(TestUsers::makeOwnedFolder(*a, home));
        signedIn = std::make_unique<AccountInformation::SignedIn>(a->name);
        rootEtc = folder.path() + QStringLiteral("/root/etc");
        ASSERT_TRUE(QDir().mkpath(rootEtc));
        ::chmod(QFile::encodeName(folder.path() + QStringLiteral("/root")).constData(), 0755);
        ::chmod(QFile::encodeName(rootEtc).constData(), 0755);
        writeRootFile(QStringLiteral("shadow"), "root:secret\n", 0600);
        writeRootFile(QStringLiteral("passwd"), "root:x:0:0\n", 0644);
    }

    void writeRootFile(const QString &name, const QByteArray &bytes, mode_t mode) const
    {
        QFile file(rootEtc + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        ::chmod(QFile::encodeName(file.fileName()).constData(), mode);
    }

    // Makes the folders below A's home, each A's own.
    void makeFoldersOfA(const QString &below) const
    {
        QString path = home;
        for (const QString &name : below.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            path += QLatin1Char('/') + name;
            ASSERT_TRUE(TestUsers::makeOwnedFolder(*a, path));
        }
    }

    // What A does alone: the folder below A's home becomes a link to root's "etc".
    void linkToRootEtc(const QString &below) const
    {
        const QByteArray link = QFile::encodeName(home + QLatin1Char('/') + below);
        const QByteArray target = QFile::encodeName(rootEtc);
        const int done = TestUsers::runAs(*a, [&] {
            const QByteArray aside = link + ".real";
            if (::access(link.constData(), F_OK) == 0 && ::rename(link.constData(), aside.constData()) != 0)
                return 1;
            return ::symlink(target.constData(), link.constData()) == 0 ? 0 : 1;
        });
        ASSERT_EQ(done, 0);
    }

    // Root's own listing of the account, as the engine keeps listings, with one file of root's in
    // it, in a root-owned folder "<root>/ldb/<account>/"; returns that folder. A link of A's makes
    // it look like the listing folder of A's drive ("<drive>/.QuarvelLDB" -> "<root>/ldb"): the
    // drive is "<home>/Drive".
    QString rootListingBehindDriveOfA(const QString &account) const
    {
        // A plain account (not of the dedup kind), as the registry reads it from A's copy.
        EXPECT_TRUE(AccountInformation::write(
            account, QVariantMap{{QStringLiteral("dedup"), QStringLiteral("off")}}, a->name));
        const QString ldb = folder.path() + QStringLiteral("/root/ldb");
        const QString listingFolder = ldb + QLatin1Char('/') + account;
        EXPECT_TRUE(QDir().mkpath(listingFolder));
        for (const QString &path : {ldb, listingFolder})
            ::chmod(QFile::encodeName(path).constData(), 0755);
        LocalQVDatabaseWrapper listing;
        EXPECT_TRUE(listing.initializeDatabaseAtPath(listingFolder, account, true));
        listing.closeDatabase();
        if (const auto rows = LocalListingQueue::make(
                LocalQVDatabaseWrapper::databasePath(listingFolder, account), false, {}))
            rows->localDBInsertOperation({QVariantList{
                QStringLiteral("/M/root/secret.txt"), QStringLiteral("2026/01/02 10:00:00"), 4096,
                QStringLiteral("NA"), QStringLiteral("NA"), 0, QStringLiteral("NA"), QStringLiteral("NA"), 1,
                QStringLiteral("F1"), QStringLiteral("M"), QStringLiteral("enc")}});
        else
            ADD_FAILURE() << "root's listing does not open";
        EXPECT_EQ(statOf(LocalQVDatabaseWrapper::databasePath(listingFolder, account)).st_mode & 0777, 0600u);
        makeFoldersOfA(QStringLiteral("Drive"));
        const QByteArray link = QFile::encodeName(home + QStringLiteral("/Drive/.QuarvelLDB"));
        const QByteArray target = QFile::encodeName(ldb);
        EXPECT_EQ(TestUsers::runAs(*a, [&] { return ::symlink(target.constData(), link.constData()) == 0 ? 0 : 1; }), 0);
        return listingFolder;
    }

    // What root's listing holds, read as root: "<files> <sizes>".
    static QString contentOfListing(const QString &listingFolder, const QString &account)
    {
        QBDatabase db(LocalQVDatabaseWrapper::databasePath(listingFolder, account));
        QString content;
        if (!db.open())
            return content;
        if (auto rs = db.executeQuery(QStringLiteral("SELECT count(*), TOTAL(FILE_SIZE) FROM zpfile"))) {
            if (rs->next())
                content = QStringLiteral("%1 %2").arg(rs->longForColumnIndex(0)).arg(qint64(rs->doubleForColumnIndex(1)));
            rs->close();
        }
        db.close();
        return content;
    }

    // One of A's own small files below A's home, the folders on the way A's too.
    void writeFileOfA(const QString &below, const QByteArray &bytes) const
    {
        makeFoldersOfA(QFileInfo(below).path());
        ASSERT_TRUE(TestUsers::writeOwnedFile(*a, home + QLatin1Char('/') + below, bytes));
    }

    // Root's place is as it was: the same names, all root's, the same contents and modes.
    void expectRootEtcUntouched() const
    {
        QStringList names = QDir(rootEtc).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        EXPECT_EQ(names, QStringList({QStringLiteral("passwd"), QStringLiteral("shadow")}));
        for (const QString &path : {rootEtc, rootEtc + QStringLiteral("/shadow"), rootEtc + QStringLiteral("/passwd")})
            EXPECT_EQ(statOf(path).st_uid, 0u) << qPrintable(path);
        EXPECT_EQ(statOf(rootEtc + QStringLiteral("/shadow")).st_mode & 07777, 0600u);
        EXPECT_EQ(contentOf(rootEtc + QStringLiteral("/shadow")), QByteArray("root:secret\n"));
        EXPECT_EQ(contentOf(rootEtc + QStringLiteral("/passwd")), QByteArray("root:x:0:0\n"));
    }
};

// Swaps a folder of A's and a link to root's place, over and over, while it lives: the race a
// user runs against a root engine that walks a path by name.
class FolderSwapLoop {
public:
    FolderSwapLoop(const TestUser &user, const QString &folder, const QString &target)
        : mFolder(QFile::encodeName(folder)), mTarget(QFile::encodeName(target))
    {
        const QByteArray real = mFolder + ".real";
        const QByteArray link = mFolder + ".link";
        const QByteArray folderName = mFolder;
        const QByteArray targetName = mTarget;
        // The link is A's own, made in A's folder; the swapping itself needs no rights of A's
        // beyond renames in A's folder, so the loop runs in this process as root.
        TestUsers::runAs(user, [&] { return ::symlink(targetName.constData(), link.constData()) == 0 ? 0 : 1; });
        mThread = std::thread([this, real, link] {
            while (!mStop) {
                // The folder goes aside and the link takes its name, then back.
                ::rename(mFolder.constData(), real.constData());
                ::rename(link.constData(), mFolder.constData());
                std::this_thread::yield();
                ::rename(mFolder.constData(), link.constData());
                ::rename(real.constData(), mFolder.constData());
            }
        });
    }
    ~FolderSwapLoop()
    {
        mStop = true;
        mThread.join();
    }

private:
    QByteArray mFolder;
    QByteArray mTarget;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

} // namespace

// A restore's hand-over reaches the restore folder by name after the transfer engine ended: a
// parent swapped for a link must not give root's folder and files to the user.
TEST_F(UserFolderRoutes, TheRestoreHandOverGivesNothingOfRootsAway)
{
    const QuarvelOperationFileAccess::Owner ownerA{a->uid, a->gid};
    makeFoldersOfA(QStringLiteral("Restored/etc"));
    const QString restored = home + QStringLiteral("/Restored/etc");
    ASSERT_TRUE(TestUsers::writeOwnedFile(*a, restored + QStringLiteral("/mine"), "a", 0755));
    ASSERT_EQ(::chmod(QFile::encodeName(restored + QStringLiteral("/mine")).constData(), 04755), 0);

    // Swapped while the hand-over runs again and again.
    {
        FolderSwapLoop swap(*a, home + QStringLiteral("/Restored"), folder.path() + QStringLiteral("/root"));
        for (int round = 0; round < 300; ++round)
            QuarvelOperationFileAccess::giveTreeToOwner(restored, ownerA);
    }
    expectRootEtcUntouched();

    // A link in place for the whole hand-over.
    linkToRootEtc(QStringLiteral("Restored"));
    QuarvelOperationFileAccess::giveTreeToOwner(home + QStringLiteral("/Restored/"), ownerA);
    expectRootEtcUntouched();

    // What A restored is A's with no set-id bit left.
    ASSERT_EQ(::unlink(QFile::encodeName(home + QStringLiteral("/Restored")).constData()), 0);
    ASSERT_EQ(::rename(QFile::encodeName(home + QStringLiteral("/Restored.real")).constData(),
                       QFile::encodeName(home + QStringLiteral("/Restored")).constData()),
              0);
    EXPECT_TRUE(QuarvelOperationFileAccess::giveTreeToOwner(restored, ownerA));
    EXPECT_EQ(statOf(restored + QStringLiteral("/mine")).st_mode & 07777, 0755u);
    EXPECT_EQ(statOf(restored + QStringLiteral("/mine")).st_uid, a->uid);
}

// The items a restore window names are handed over inside the profile's restore folder: that
// folder swapped for a link to root's place, over and over, gives nothing of root's away.
TEST_F(UserFolderRoutes, RestoredItemsNamedByTheWindowStayInTheRestoreFolder)
{
    LoopbackService::ensureApplication();
    ZazivurAvevezController controller;
    makeFoldersOfA(QStringLiteral(".local/share/Quarvel/acct"));
    makeFoldersOfA(QStringLiteral("Restored"));
    const QString restored = home + QStringLiteral("/Restored");
    ASSERT_TRUE(TestUsers::writeOwnedFile(*a, home + QStringLiteral("/.local/share/Quarvel/acct/RestorePath"),
                                          restored.toUtf8(), 0644));
    // What the transfer engine restored as root, under the names root's files have.
    for (const QString &name : {QStringLiteral("passwd"), QStringLiteral("shadow")}) {
        QFile file(restored + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("restored");
    }
    const QStringList names{QStringLiteral("passwd"), QStringLiteral("shadow")};
    {
        FolderSwapLoop swap(*a, restored, rootEtc);
        for (int round = 0; round < 4000; ++round)
            controller.changeRestoreLocationPermissionForFiles(names, a->name, QStringLiteral("acct"));
    }
    expectRootEtcUntouched();

    // With the folder in place the restored items are A's.
    controller.changeRestoreLocationPermissionForFiles(names, a->name, QStringLiteral("acct"));
    EXPECT_EQ(statOf(restored + QStringLiteral("/passwd")).st_uid, a->uid);
    EXPECT_EQ(statOf(restored + QStringLiteral("/shadow")).st_uid, a->uid);
}

// Session logs and the other files an operation writes for a profile: a linked log folder must
// not make root create, append to or replace a file in root's place.
TEST_F(UserFolderRoutes, SessionLogsAreNeverWrittenThroughALinkedFolder)
{
    const QString logs = QStringLiteral(".local/share/Quarvel/SessionLogs/New/Backup");
    const struct {
        const char *what;
        std::function<bool(const QString &path)> write;
    } cases[] = {
        {"replaced",
         [&](const QString &path) { return QuarvelOperationFileAccess::replaceFile(path, "log", a->name); }},
        {"appended",
         [&](const QString &path) {
             return QuarvelOperationFileAccess::appendBytes(path, "log", a->name).ok();
         }},
        {"inserted",
         [&](const QString &path) {
             quint64 offset = 0;
             return QuarvelOperationFileAccess::insertBytes(path, "log", &offset, a->name);
         }},
    };
    makeFoldersOfA(logs);
    for (const auto &route : cases) {
        SCOPED_TRACE(route.what);
        // The plain road still works, and the file is A's.
        const QString own = home + QLatin1Char('/') + logs + QStringLiteral("/own.log");
        EXPECT_TRUE(route.write(own));
        EXPECT_EQ(statOf(own).st_uid, a->uid);
        {
            FolderSwapLoop swap(*a, home + QLatin1Char('/') + logs, rootEtc);
            for (int round = 0; round < 200; ++round)
                route.write(home + QLatin1Char('/') + logs + QStringLiteral("/Session.log"));
        }
        expectRootEtcUntouched();
    }
    // With the link in place: the write is refused, root's file stays as it is.
    linkToRootEtc(logs);
    for (const auto &route : cases) {
        SCOPED_TRACE(route.what);
        EXPECT_FALSE(route.write(home + QLatin1Char('/') + logs + QStringLiteral("/passwd")));
        EXPECT_FALSE(route.write(home + QLatin1Char('/') + logs + QStringLiteral("/Session.log")));
        expectRootEtcUntouched();
    }
}

// A profile's database: SQLite opens its side files by name whenever it writes, long after the
// folder was checked. Neither a link planted as "<name>-journal" (or "-wal") nor the database
// folder swapped for a link may make root create, write or remove a file in root's place.
TEST_F(UserFolderRoutes, DatabaseSideFilesAreOpenedWithTheUsersRights)
{
    const QString below = QStringLiteral(".local/share/Quarvel/Databases");
    const QString databases = home + QLatin1Char('/') + below;
    const auto trace = [](const QString &) {};
    ASSERT_TRUE(DatabaseFiles::prepareFolder(databases, home, a->name, trace));
    EXPECT_EQ(statOf(databases).st_uid, a->uid);
    const struct {
        const char *name;
        const char *journalMode;
    } cases[] = {{"rollback.zp", "DELETE"}, {"wal.zp", "WAL"}};
    for (const auto &database : cases) {
        SCOPED_TRACE(database.name);
        const QString path = databases + QLatin1Char('/') + QLatin1String(database.name);
        ASSERT_TRUE(DatabaseFiles::prepareFile(path, home, a->name, trace));
        EXPECT_EQ(statOf(path).st_uid, a->uid);
        const auto queue = DatabaseFiles::openQueue(path, home, a->name);
        ASSERT_TRUE(queue);
        bool created = false;
        queue->inDatabase([&](QBDatabase *db) {
            created = db && db->executeStatements(QStringLiteral("PRAGMA journal_mode=%1").arg(QLatin1String(database.journalMode))) &&
                      db->executeUpdate(QStringLiteral("CREATE TABLE t (v TEXT)"));
        });
        ASSERT_TRUE(created);
        queue->close();
        // A plants its links where SQLite will open its side files by name.
        for (const char *side : {"-journal", "-wal", "-shm"}) {
            const QByteArray link = QFile::encodeName(path + QLatin1String(side));
            const QByteArray target = QFile::encodeName(rootEtc + QStringLiteral("/passwd"));
            ::unlink(link.constData());
            ASSERT_EQ(TestUsers::runAs(*a, [&] { return ::symlink(target.constData(), link.constData()) == 0 ? 0 : 1; }), 0);
        }
        const auto reopened = DatabaseFiles::openQueue(path, home, a->name);
        if (reopened) {
            reopened->inTransaction([&](QBDatabase *db, bool *) {
                if (db)
                    db->executeUpdate(QStringLiteral("INSERT INTO t VALUES ('row')"));
            });
            reopened->close();
        }
        expectRootEtcUntouched();
    }
    // The folder swapped for a link to root's place, over and over, while databases in it are made,
    // opened and written.
    {
        FolderSwapLoop swap(*a, databases, rootEtc);
        for (int round = 0; round < 40; ++round) {
            const QString looped = databases + QStringLiteral("/looped.zp");
            if (!DatabaseFiles::prepareFile(looped, home, a->name, trace))
                continue;
            if (const auto queue = DatabaseFiles::openQueue(looped, home, a->name)) {
                queue->inDatabase([&](QBDatabase *db) {
                    if (db)
                        db->executeStatements(QStringLiteral("PRAGMA journal_mode=WAL; CREATE TABLE IF NOT EXISTS t (v TEXT); "
                                                             "INSERT INTO t VALUES ('row');"));
                });
                queue->close();
            }
        }
    }
    expectRootEtcUntouched();

    // The folder swapped for a link to root's place while a database in it is open.
    const QString path = databases + QStringLiteral("/moved.zp");
    ASSERT_TRUE(DatabaseFiles::prepareFile(path, home, a->name, trace));
    const auto queue = DatabaseFiles::openQueue(path, home, a->name);
    ASSERT_TRUE(queue);
    queue->inDatabase([&](QBDatabase *db) {
        if (db)
            db->executeUpdate(QStringLiteral("CREATE TABLE t (v TEXT)"));
    });
    linkToRootEtc(below);
    writeRootFile(QStringLiteral("moved.zp"), "root's database\n", 0644);
    queue->inTransaction([&](QBDatabase *db, bool *) {
        if (db)
            db->executeUpdate(QStringLiteral("INSERT INTO t VALUES ('row')"));
    });
    queue->close();
    EXPECT_EQ(contentOf(rootEtc + QStringLiteral("/moved.zp")), QByteArray("root's database\n"));
    QFile::remove(rootEtc + QStringLiteral("/moved.zp"));
    expectRootEtcUntouched();
}

// A profile's backup-state databases ("LDB_PROD/<account>.zp", its cleanup copy "_ac.zp") are
// emptied by removing them and their side files by name: the database folder turned into a link to
// root's place must not make root remove, move or create a file there.
TEST_F(UserFolderRoutes, BackupStateDatabasesAreRemovedWithTheUsersRights)
{
    const QString below = QStringLiteral(".local/share/Quarvel/carol/LDB_PROD");
    DataBaseController::AccountServices services;
    services.homeFolder = home;
    services.typeOfUser = [] { return AccountType::Plain; };
    services.currentMPCName = [] { return QStringLiteral("Mac"); };
    const QStringList names{QStringLiteral("carol.zp"), QStringLiteral("carol.zp-wal"), QStringLiteral("carol_ac.zp")};
    {
        DataBaseController controller(QStringLiteral("carol"), a->name, services);
        ASSERT_TRUE(controller.initializeMainDataBase(false));
        EXPECT_EQ(statOf(home + QLatin1Char('/') + below + QStringLiteral("/carol.zp")).st_uid, a->uid);
        EXPECT_EQ(statOf(home + QLatin1Char('/') + below + QStringLiteral("/carol_ac.zp")).st_uid, a->uid);
        linkToRootEtc(below);
        for (const QString &name : names)
            writeRootFile(name, "root's\n", 0644);
        controller.stopDBOperationAndDeleteAllRecordsFromMainTableWithNewBucketOrAdoptionFlag(true, false);
    }
    for (const QString &name : names) {
        EXPECT_EQ(contentOf(rootEtc + QLatin1Char('/') + name), QByteArray("root's\n")) << qPrintable(name);
        EXPECT_EQ(statOf(rootEtc + QLatin1Char('/') + name).st_uid, 0u) << qPrintable(name);
        QFile::remove(rootEtc + QLatin1Char('/') + name);
    }
    expectRootEtcUntouched();
}

// A local backup's listing database lies on the profile's destination drive, a folder its user
// writes: neither side-file links planted there nor the folder swapped for a link to root's place
// may make root write or create a file in root's place.
TEST_F(UserFolderRoutes, TheDrivesListingDatabaseIsOpenedWithTheUsersRights)
{
    makeFoldersOfA(QStringLiteral("Drive/LDB"));
    const QString folderOfListing = home + QStringLiteral("/Drive/LDB");
    const QString path = folderOfListing + QStringLiteral("/listing.zpenc");
    // The plain road: the listing is made (write-ahead log on) and is A's.
    ASSERT_TRUE(LocalListingQueue::make(path, false, a->name));
    EXPECT_EQ(statOf(path).st_uid, a->uid);

    // A plants links where SQLite opens its side files by name.
    for (const char *side : {"-journal", "-wal", "-shm"}) {
        const QByteArray link = QFile::encodeName(path + QLatin1String(side));
        const QByteArray target = QFile::encodeName(rootEtc + QStringLiteral("/passwd"));
        ::unlink(link.constData());
        ASSERT_EQ(TestUsers::runAs(*a, [&] { return ::symlink(target.constData(), link.constData()) == 0 ? 0 : 1; }), 0);
    }
    if (const auto listing = LocalListingQueue::make(path, false, a->name))
        listing->localDBDeleteOperation({QStringLiteral("/docs/a.txt")});
    expectRootEtcUntouched();

    // The listing's folder swapped for a link to root's place while listings are made there.
    for (const char *side : {"-journal", "-wal", "-shm"})
        ::unlink(QFile::encodeName(path + QLatin1String(side)).constData());
    {
        FolderSwapLoop swap(*a, folderOfListing, rootEtc);
        for (int round = 0; round < 40; ++round) {
            if (const auto listing = LocalListingQueue::make(folderOfListing + QStringLiteral("/looped.zpenc"), false, a->name))
                listing->localDBDeleteOperation({QStringLiteral("/docs/a.txt")});
        }
    }
    expectRootEtcUntouched();
}

// A device's listing is rebuilt in its listing folder, a folder the profile's user writes: the
// folder turned into a link to root's place must not make root remove, create or rename a listing
// there.
TEST_F(UserFolderRoutes, TheDevicesListingIsRebuiltWithTheUsersRights)
{
    makeFoldersOfA(QStringLiteral("Drive/QuarvelLocal/carol"));
    makeFoldersOfA(QStringLiteral("Drive/LDB"));
    linkToRootEtc(QStringLiteral("Drive/LDB"));
    writeRootFile(QStringLiteral("carol_reindex.zpenc"), "root's\n", 0644);
    DatabaseInitializerController::Options options;
    options.account = QStringLiteral("carol");
    options.destinationDrive = home + QStringLiteral("/Drive/QuarvelLocal/carol");
    options.databaseFolder = home + QStringLiteral("/Drive/LDB");
    options.profile = a->name;
    QStringList failures;
    // No transfer engine: the new listing is made, then removed again when the run cannot start.
    const auto controller = DatabaseInitializerController::create(
        options, {[] {}, [] {}, [&](const QString &error) { failures.append(error); }}, {});
    EXPECT_FALSE(controller->startIndexing());
    EXPECT_FALSE(failures.isEmpty());
    EXPECT_EQ(contentOf(rootEtc + QStringLiteral("/carol_reindex.zpenc")), QByteArray("root's\n"));
    QFile::remove(rootEtc + QStringLiteral("/carol_reindex.zpenc"));
    expectRootEtcUntouched();
}

// At a backup's end the engine merges the finished journals of the console profile's drive into the
// drive's listing. A's drive listing folder turned into a link to root's listing folder must not
// make root merge root's journal into root's listing, nor remove it.
TEST_F(UserFolderRoutes, TheDrivesJournalsAreMergedWithTheUsersRights)
{
    const QString account = QStringLiteral("carol");
    const QString listingFolder = rootListingBehindDriveOfA(account);
    const QString listed = contentOfListing(listingFolder, account);
    ASSERT_TRUE(listed.startsWith(QStringLiteral("1 ")));
    // A journal of root's beside root's listing, waiting for its merge.
    LocalQVDatabaseWrapper journal;
    ASSERT_TRUE(journal.initializeDatabaseAtPath(listingFolder, QString(), false));
    ASSERT_TRUE(journal.insertRecord({QStringLiteral("/M/root/planted.txt"), QStringLiteral("2026/01/02 10:00:00"), 1,
                                      QStringLiteral("NA"), QStringLiteral("NA"), 0, QStringLiteral("NA"),
                                      QStringLiteral("NA"), 1, QStringLiteral("F1"), QStringLiteral("M"),
                                      QStringLiteral("enc")},
                                     false, false));
    journal.commitTransaction();
    journal.unInitializeDatabase();
    const QStringList journals = QDir(listingFolder).entryList({QStringLiteral("*.zpt")}, QDir::Files);
    ASSERT_EQ(journals.size(), 1);

    // A's profile: signed in with the account, its backups going to the drive in A's home.
    const QString signIn = SystemLocations::expandTildeForProfile(
        ZPLocalizedString(QStringLiteral("LastUserLoginDetailsFilePath")), a->name);
    QByteArray details;
    {
        QTemporaryDir scratch;
        const QString written = scratch.filePath(QStringLiteral("details.plist"));
        ASSERT_TRUE(PropertyList::write(written, QVariantMap{{QStringLiteral("QuarvelUsername"), account}}));
        details = contentOf(written);
    }
    writeFileOfA(signIn.mid(home.size() + 1), details);
    const QString driveFile = ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("DestinationDrivePath")),
                                                                {home, account});
    writeFileOfA(driveFile.mid(home.size() + 1), (home + QStringLiteral("/Drive")).toUtf8());

    ListingLifecycle::Services services;
    services.consoleUser = [this] { return a->name; };
    ListingLifecycle lifecycle(services);
    lifecycle.updateLocalDBinBackground();

    EXPECT_EQ(QDir(listingFolder).entryList({QStringLiteral("*.zpt")}, QDir::Files), journals);
    EXPECT_EQ(contentOfListing(listingFolder, account), listed);
    expectRootEtcUntouched();
}

// The older restore path's search of a local backup reads the drive's listing: root's listing
// behind A's linked drive folder must not be read and handed to A's restore.
TEST_F(UserFolderRoutes, TheDrivesListingIsSearchedWithTheUsersRights)
{
    static int argc = 1;
    static char name[] = "tests";
    static char *argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv);
    const QString account = QStringLiteral("carol");
    rootListingBehindDriveOfA(account);

    struct Recorder : SearchControllerDelegateProtocol {
        void searchDidStart(SearchController &) override {}
        void searchDidReceiveData(const QVariantList &batch, SearchController &) override
        {
            for (const QVariant &file : batch)
                names.append(file.toMap().value(QStringLiteral("FileName")).toString());
        }
        void searchDidFinishSuccessfully(SearchController &) override { ended = true; }
        void searchDidFailWithError(const QString &, SearchController &) override { ended = failed = true; }
        void searchDidCancel(SearchController &) override { ended = true; }
        QStringList names;
        bool ended = false;
        bool failed = false;
    } delegate;
    engine::EngineSupportFileManager catalogue;
    catalogue.setDestinationDrive(home + QStringLiteral("/Drive"));
    ClientUser user;
    user.setUserName(account);
    SearchController search(user);
    search.setDelegate(&delegate);
    search.setMQVSupportFileManger(&catalogue);
    search.setMIsLocalSearch(true);
    search.setRunAs(ChildUser::forName(a->name).value());
    search.setOpType(1);
    search.setPathRoot(QStringLiteral("/M"));
    search.startLocalSearch();
    QDeadlineTimer deadline(20000);
    while (!delegate.ended && !deadline.hasExpired())
        zptest::serveEvents();
    search.closeFileSearchDBQuery();
    EXPECT_TRUE(delegate.ended);
    EXPECT_TRUE(delegate.failed);
    EXPECT_EQ(delegate.names, QStringList());
}

// The local backup's used space is measured from the drive's listing: root's listing behind A's
// linked drive folder must not be opened, nor its size told.
TEST_F(UserFolderRoutes, TheDrivesListingIsMeasuredWithTheUsersRights)
{
    const QString account = QStringLiteral("carol");
    const QString listingFolder = rootListingBehindDriveOfA(account);
    const QString listed = contentOfListing(listingFolder, account);
    struct Receiver : VornFolderSizeControllerDelegateProtocol {
        void FolderSizeCalculationDidFinishSuccessfully(ListingFolderSizeController &, const QVariantMap &output) override
        {
            answer.set_value(output.value(QStringLiteral("fileSize")).toString());
        }
        void FolderSizeCalculationDidFailWithError(const QString &, ListingFolderSizeController &) override
        {
            answer.set_value(QStringLiteral("failed"));
        }
        std::promise<QString> answer;
    };
    const auto receiver = std::make_shared<Receiver>();
    std::future<QString> told = receiver->answer.get_future();
    const auto controller = ListingFolderSizeController::create();
    controller->setDelegate(receiver);
    controller->setUserName(account);
    controller->setProfileName(a->name);
    controller->startLocalFolderSizeCalculation(home + QStringLiteral("/Drive/.QuarvelLDB/") + account + QLatin1Char('/'),
                                                account);
    ASSERT_EQ(told.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(told.get(), QStringLiteral("failed"));
    EXPECT_EQ(contentOfListing(listingFolder, account), listed);
}

// An account the service does not call cancelled loses the profile's "AccountCanceled" marker,
// which lies in the profile's home: A's folder turned into a link to root's place must not make root
// remove root's file of that name.
TEST_F(UserFolderRoutes, TheCancelledAccountMarkerIsRemovedWithTheUsersRights)
{
    makeFoldersOfA(QStringLiteral(".local/share"));
    linkToRootEtc(QStringLiteral(".local/share/Quarvel"));
    writeRootFile(QStringLiteral("AccountCanceled.plist"), "root's\n", 0644);
    AccountServerState state;
    AccountServerLookups lookups(state, QStringLiteral("carol"), a->name);
    lookups.applyAccountDetails(QStringLiteral("carol"), {{QStringLiteral("accstat"), QStringLiteral("A")}});
    EXPECT_EQ(contentOf(rootEtc + QStringLiteral("/AccountCanceled.plist")), QByteArray("root's\n"));
    QFile::remove(rootEtc + QStringLiteral("/AccountCanceled.plist"));
    expectRootEtcUntouched();
}

// The console's restore settings live in the profile's account folder: "setpath" and "restore"
// write them, "getpath" reads one back to the console. A linked account folder must lead nowhere,
// and the stored path stays one line.
TEST_F(UserFolderRoutes, ConsoleRestoreSettingsStayInTheUsersFolder)
{
    Session session;
    session.profile = a->name;
    auto engine = std::make_shared<Engine>();
    RemoteEngineServices::install(engine);
    ChannelReadWriteOperation dispatch(session);
    const auto send = [&](const QString &type, const QVariantMap &content) {
        dispatch.handle({{QStringLiteral("bid"), QStringLiteral("B7")},
                         {QStringLiteral("channeltype"), type},
                         {QStringLiteral("content"), content}});
    };
    const QString account = QStringLiteral(".local/share/Quarvel/consoleuser");
    makeFoldersOfA(account);
    makeFoldersOfA(QStringLiteral("Restores"));
    const QString target = home + QStringLiteral("/Restores");

    // A line break in the path is refused: the stored path is one line.
    send(QStringLiteral("setpath"), {{QStringLiteral("path"), target + QStringLiteral("\nInjected")}});
    EXPECT_FALSE(contentOf(home + QLatin1Char('/') + account + QStringLiteral("/RestorePath")).contains('\n'));
    send(QStringLiteral("setpath"), {{QStringLiteral("path"), target}});
    EXPECT_EQ(contentOf(home + QLatin1Char('/') + account + QStringLiteral("/RestorePath")), target.toUtf8());
    EXPECT_EQ(statOf(home + QLatin1Char('/') + account + QStringLiteral("/RestorePath")).st_uid, a->uid);

    // The account folder swapped for a link to root's place, over and over, while the settings are
    // written and read back.
    {
        FolderSwapLoop swap(*a, home + QLatin1Char('/') + account, rootEtc);
        for (int round = 0; round < 30; ++round) {
            send(QStringLiteral("setpath"), {{QStringLiteral("path"), target}});
            send(QStringLiteral("restore"), {{QStringLiteral("path"), target}, {QStringLiteral("content"), QStringLiteral("/docs/a.txt:3:")}});
        }
    }
    expectRootEtcUntouched();
    // What the race left beside the folder (the engine may have made the folder again while its
    // name was free) goes before the next case.
    for (const char *left : {".real", ".link"}) {
        const QString path = home + QLatin1Char('/') + account + QLatin1String(left);
        if (QFileInfo(path).isSymLink())
            QFile::remove(path);
        else
            QDir(path).removeRecursively();
    }

    // Through a linked account folder: nothing is written in root's place, nothing of it read.
    writeRootFile(QStringLiteral("RestorePath"), "root:secret-path", 0600);
    linkToRootEtc(account);
    send(QStringLiteral("setpath"), {{QStringLiteral("path"), target}});
    send(QStringLiteral("restore"), {{QStringLiteral("path"), target}, {QStringLiteral("content"), QStringLiteral("/docs/a.txt:3:\r\n/docs/b/")}});
    session.sent.clear();
    send(QStringLiteral("getpath"), {});
    EXPECT_FALSE(session.sent.join(QLatin1Char('\n')).contains(QStringLiteral("secret-path")))
        << qPrintable(session.sent.join(QLatin1Char('\n')));
    EXPECT_EQ(contentOf(rootEtc + QStringLiteral("/RestorePath")), QByteArray("root:secret-path"));
    QFile::remove(rootEtc + QStringLiteral("/RestorePath"));
    expectRootEtcUntouched();
    RemoteEngineServices::install(nullptr);
}

// The identity itself: taken and given back on this thread alone.
TEST_F(UserFolderRoutes, TheIdentityIsThisThreadsAndComesBack)
{
    const auto user = UserFileIdentity::userOfProfile(a->name);
    ASSERT_TRUE(user);
    const QString mine = home + QStringLiteral("/made");
    // A thread that was running before keeps root's rights while this one has A's.
    std::promise<void> go;
    std::promise<bool> read;
    std::thread other([&, started = go.get_future()]() mutable {
        started.wait();
        read.set_value(QFile(rootEtc + QStringLiteral("/shadow")).open(QIODevice::ReadOnly));
    });
    {
        const UserFileIdentity identity(*user);
        ASSERT_TRUE(identity.active());
        go.set_value();
        EXPECT_TRUE(read.get_future().get());
        EXPECT_FALSE(QFile(rootEtc + QStringLiteral("/shadow")).open(QIODevice::ReadOnly));
        QFile made(mine);
        EXPECT_TRUE(made.open(QIODevice::WriteOnly));
    }
    other.join();
    EXPECT_EQ(statOf(mine).st_uid, a->uid);
    EXPECT_TRUE(QFile(rootEtc + QStringLiteral("/shadow")).open(QIODevice::ReadOnly));
}

// Which places the engine keeps its own identity for: only where nobody else can change the way.
TEST_F(UserFolderRoutes, OnlyPlacesNobodyElseCanChangeAreTheEngines)
{
    const QString base = folder.path() + QStringLiteral("/places");
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/root/inside")));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/shared")));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/sticky/roots")));
    const auto mode = [&](const QString &below, mode_t bits) {
        ASSERT_EQ(::chmod(QFile::encodeName(base + below).constData(), bits), 0);
    };
    mode(QString(), 0755);
    mode(QStringLiteral("/root"), 0755);
    mode(QStringLiteral("/root/inside"), 0755);
    mode(QStringLiteral("/sticky/roots"), 0755);
    mode(QStringLiteral("/shared"), 0775);
    mode(QStringLiteral("/sticky"), 01777);
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*a, base + QStringLiteral("/sticky/of-a")));
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*a, base + QStringLiteral("/drive")));
    // Links of root's in root's folder: one to root's place, one to A's drive; and one of A's.
    ASSERT_EQ(::symlink("inside", QFile::encodeName(base + QStringLiteral("/root/to-inside")).constData()),
              0);
    ASSERT_EQ(::symlink("../drive", QFile::encodeName(base + QStringLiteral("/root/to-drive")).constData()),
              0);
    const QByteArray linkOfA = QFile::encodeName(base + QStringLiteral("/drive/to-root"));
    const QByteArray target = QFile::encodeName(base + QStringLiteral("/root/inside"));
    ASSERT_EQ(TestUsers::runAs(*a, [&] { return ::symlink(target.constData(), linkOfA.constData()); }), 0);

    const struct {
        const char *below;
        bool engines;
    } cases[] = {
        {"/root/inside/file", true},    {"/root/missing/deeper", true}, {"/root/to-inside/file", true},
        {"/sticky/roots/file", true},   {"/shared/file", false},        {"/sticky/new-name", false},
        {"/sticky/of-a/file", false},   {"/drive/file", false},         {"/drive/to-root/file", false},
        {"/root/to-drive/file", false},
        // A path is judged as written: through A's drive and back, it would lead wherever A
        // points the drive, whatever its cleaned form says. "." and "//" lead the same way.
        {"/drive/../root/inside/file", false}, {"/root/to-inside/../inside/file", false},
        {"/root/./inside//file", true},
    };
    for (const auto &place : cases) {
        const QString path = base + QLatin1String(place.below);
        EXPECT_EQ(UserFileIdentity::onlyEngineChanges(path), place.engines) << place.below;
        EXPECT_EQ(UserFileIdentityTestAccess::actsAsUserFor(path, a->name), !place.engines) << place.below;
    }
}

// A drive mounted outside the home (/media/<user>/<drive>) is the user's: what an operation
// reads, writes or makes on it ("dbpaths.xml", its folders, a listing database) is done with the
// user's rights, so the drive folder swapped for a link to root's place leads nowhere.
TEST_F(UserFolderRoutes, ADriveOutsideTheHomeIsTouchedWithTheUsersRights)
{
    const QString media = folder.path() + QStringLiteral("/media/") + a->name;
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*a, media));
    const QString drive = media + QStringLiteral("/Drive");
    const auto trace = [](const QString &) {};
    const struct {
        const char *what;
        const char *made; // the name the route makes in the drive
        std::function<bool()> run;
    } cases[] = {
        {"dbpaths.xml", "dbpaths.xml",
         [&] {
             return !LegacyDbPaths::update(drive + QStringLiteral("/Backup"), QStringLiteral("srv"),
                                           QStringLiteral("1234DEVICE5678"), QStringLiteral("acct"), a->name,
                                           {})
                         .isEmpty();
         }},
        {"replaced", "passwd",
         [&] {
             return QuarvelOperationFileAccess::replaceFile(drive + QStringLiteral("/passwd"), "x", a->name);
         }},
        {"appended", "appended",
         [&] {
             return QuarvelOperationFileAccess::appendBytes(drive + QStringLiteral("/appended"), "x", a->name)
                 .ok();
         }},
        {"folder", "sub",
         [&] { return QuarvelOperationFileAccess::makeFolder(drive + QStringLiteral("/sub"), a->name); }},
        {"database", "listing.zp",
         [&] {
             return DatabaseFiles::prepareFile(drive + QStringLiteral("/listing.zp"), home, a->name, trace);
         }},
        {"read", nullptr,
         [&] {
             return QuarvelOperationFileAccess::readFile(drive + QStringLiteral("/shadow"), a->name).ok();
         }},
    };
    for (const auto &route : cases) {
        SCOPED_TRACE(route.what);
        // The plain road works and what it makes is A's.
        ASSERT_TRUE(TestUsers::makeOwnedFolder(*a, drive));
        ASSERT_TRUE(TestUsers::writeOwnedFile(*a, drive + QStringLiteral("/shadow"), "of a"));
        EXPECT_TRUE(route.run());
        if (route.made) {
            EXPECT_EQ(statOf(drive + QLatin1Char('/') + QLatin1String(route.made)).st_uid, a->uid);
        }
        {
            FolderSwapLoop swap(*a, drive, rootEtc);
            for (int round = 0; round < 200; ++round)
                route.run();
        }
        expectRootEtcUntouched();
        // The drive a link to root's place for the whole run: refused.
        ASSERT_TRUE(QDir(drive).removeRecursively());
        QFile::remove(drive + QStringLiteral(".link"));
        QDir(drive + QStringLiteral(".real")).removeRecursively();
        const QByteArray link = QFile::encodeName(drive);
        const QByteArray target = QFile::encodeName(rootEtc);
        ASSERT_EQ(TestUsers::runAs(*a, [&] { return ::symlink(target.constData(), link.constData()); }), 0);
        EXPECT_FALSE(route.run());
        expectRootEtcUntouched();
        ASSERT_TRUE(QFile::remove(drive));
    }
}

// A Wi-Fi device backup copies each zip batch onto the user's device and unzips it there: the
// device folder swapped for a link to root's place must leave root's place as it was.
TEST_F(UserFolderRoutes, AWifiDeviceBatchIsCopiedAndUnzippedWithTheUsersRights)
{
    struct Outcome : WifdUredodUnarchiverDelegate {
        void didFinishTransferForFile(const QString &) override { ++copied; }
        void didFailToTransferForFile(const QString &, const QString &) override { ++failed; }
        void didFinishUnArchiverForFiles(const QString &) override { ++unzipped; }
        void didFailToUnArchiverForFiles(const QString &) override { ++failed; }
        int copied = 0;
        int unzipped = 0;
        int failed = 0;
    };
    const QString media = folder.path() + QStringLiteral("/media/") + a->name;
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*a, media));
    const QString device = media + QStringLiteral("/Device");
    // The batch as the engine stages it in A's folder.
    makeFoldersOfA(QStringLiteral("Staging"));
    const QString zip = home + QStringLiteral("/Staging/zipFile_1.zip");
    ASSERT_TRUE(ZipArchive::create(zip, {{QStringLiteral("passwd"), "from the batch"}}));
    ASSERT_EQ(::chown(QFile::encodeName(zip).constData(), a->uid, a->gid), 0);
    const auto run = [&](bool transfer) {
        Outcome outcome;
        WifdUredodUnarchiverOperation operation(transfer ? zip : device + QStringLiteral("/zipFile_1.zip"),
                                                transfer ? device + QStringLiteral("/zipFile_1.zip")
                                                         : device);
        operation.setProfile(a->name);
        operation.setIsTransfer(transfer);
        operation.setDelegate(&outcome);
        operation.main();
        return outcome;
    };

    // The plain road: the copy and what came out of it are A's.
    ASSERT_TRUE(TestUsers::makeOwnedFolder(*a, device));
    EXPECT_EQ(run(true).copied, 1);
    EXPECT_EQ(run(false).unzipped, 1);
    EXPECT_EQ(statOf(device + QStringLiteral("/zipFile_1.zip")).st_uid, a->uid);
    EXPECT_EQ(statOf(device + QStringLiteral("/passwd")).st_uid, a->uid);
    {
        FolderSwapLoop swap(*a, device, rootEtc);
        for (int round = 0; round < 200; ++round) {
            run(true);
            run(false);
        }
    }
    expectRootEtcUntouched();

    // The device a link to root's place for the whole batch: nothing copied, nothing unzipped.
    ASSERT_TRUE(QDir(device).removeRecursively());
    QFile::remove(device + QStringLiteral(".link"));
    QDir(device + QStringLiteral(".real")).removeRecursively();
    const QByteArray link = QFile::encodeName(device);
    const QByteArray target = QFile::encodeName(rootEtc);
    ASSERT_EQ(TestUsers::runAs(*a, [&] { return ::symlink(target.constData(), link.constData()); }), 0);
    EXPECT_EQ(run(true).failed, 1);
    expectRootEtcUntouched();
}

// The account mirror's rebuild empties and makes its temporary folder in the account's folder of
// the profile: with the user's rights, so that folder's parent swapped for a link to root's place
// makes root remove or create nothing there, and what it makes on the plain road is the user's.
TEST_F(UserFolderRoutes, TheMirrorRebuildsTemporaryFolderIsMadeAndEmptiedWithTheUsersRights)
{
    const QString device = StandardPath::standardize(ZPLoggerSupport::stringWithFormat(
        ZPLocalizedString(QStringLiteral("DeviceInfoPath")), {QStringLiteral("carol")}));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(device).path()));
    ASSERT_TRUE(
        PropertyList::write(device, QVariantMap{{QStringLiteral("device_id"), QStringLiteral("device-1")}}));
    const QString account = QStringLiteral(".local/share/Quarvel/carol");
    const auto rebuild = [&] {
        // Without sign-in details the rebuild ends after its folder was made.
        QVAccountServerDBDownloader downloader(QStringLiteral("carol"), a->name);
        bool finished = false;
        downloader.setFinishedHandler([&] { finished = true; });
        downloader.main();
        EXPECT_TRUE(finished);
    };

    makeFoldersOfA(account);
    rebuild();
    EXPECT_EQ(statOf(home + QLatin1Char('/') + account + QStringLiteral("/Operation")).st_uid, a->uid);
    EXPECT_FALSE(QFileInfo::exists(home + QLatin1Char('/') + account +
                                   QStringLiteral("/Operation/AccountServerDBDownload")));

    // Root's folder of that name, behind A's link.
    const QString rootsFolder = rootEtc + QStringLiteral("/AccountServerDBDownload");
    ASSERT_TRUE(QDir().mkpath(rootsFolder));
    writeRootFile(QStringLiteral("AccountServerDBDownload/kept"), "root's\n", 0644);
    linkToRootEtc(account + QStringLiteral("/Operation"));
    rebuild();
    EXPECT_EQ(contentOf(rootsFolder + QStringLiteral("/kept")), QByteArray("root's\n"));
    EXPECT_EQ(statOf(rootsFolder).st_uid, 0u);
    ASSERT_TRUE(QDir(rootsFolder).removeRecursively());
    expectRootEtcUntouched();
}

// The comparison of an account's backup-state database with its copy reads both files with the
// user's rights: the database folder swapped for a link to root's databases shows nothing of them.
TEST_F(UserFolderRoutes, TheDatabaseComparisonReadsWithTheUsersRights)
{
    const QString account = QStringLiteral(".local/share/Quarvel/carol");
    makeFoldersOfA(account);
    QStringList written;
    for (const QString &name : {QStringLiteral("carol.zp"), QStringLiteral("carolcopy.zp")}) {
        const QString path = rootEtc + QLatin1Char('/') + name;
        QBDatabase db(path);
        ASSERT_TRUE(db.openWithOutKey());
        ASSERT_TRUE(
            db.executeUpdate(QStringLiteral("CREATE TABLE zpfile (NAME, FILE_LMD, FILE_SIZE, HASH_VALUE, "
                                            "SEEK_ID, FULLPATHSEEK_ID)")));
        ASSERT_TRUE(
            db.executeUpdate(QStringLiteral("INSERT INTO zpfile VALUES ('secret', '', 1, 'c', '', 'f')")));
        db.close();
        ::chmod(QFile::encodeName(path).constData(), 0600);
        written << path;
    }
    QVDatabaseComparator comparator;
    comparator.SetUserName(QStringLiteral("carol"), a->name);
    // Root would see the joined row; A cannot open root's files.
    linkToRootEtc(account + QStringLiteral("/LDB_NEW"));
    EXPECT_TRUE(comparator.compareClientServerDataBaseWithPath(QString(), QString()).isEmpty());
    for (const QString &path : written)
        QFile::remove(path);
    expectRootEtcUntouched();
}
