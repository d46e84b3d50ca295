// The engine's re-index of a profile's local restore device, with the stand-in transfer engine.
#include "tests/engine/listing/ListingTestSupport.h"
#include "tests/support/NetworkTestSupport.h"
#include "tests/support/TestFiles.h"

#include "common/database/LocalQVDatabaseWrapper.h"
#include "engine/listing/LocalReIndexRuns.h"

#include <QCoreApplication>
#include <QFile>

#include <pwd.h>
#include <unistd.h>

namespace {

QString selfName()
{
    const passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}

QString engineBinary()
{
    const QByteArray build = qgetenv("ZP_BUILD_DIR");
    return (build.isEmpty() ? QStringLiteral(ZP_BUILD_DIR_DEFAULT) : QString::fromLocal8Bit(build)) +
           QStringLiteral("/bin/qvornutil");
}

void ensureApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "engine_listing_tests";
        static char *argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    }
}

struct Seen {
    LocalReIndexRuns::Event event;
    QVariantMap details;
};

class LocalReIndexRunsTest : public ListingFixture {
protected:
    void SetUp() override
    {
        ListingFixture::SetUp();
        ensureApplication();
        QDir().mkpath(listingFolder);
    }

    QString drive = folder("media/Drive");
    QString accountFolder = drive + "/" + ZPLocalizedString("ApplicationName") + "Local/ann";
    QString listingFolder = drive + "/.QuarvelLDB/ann";
    QString profile = selfName();
    QString namedDrive = drive;
    bool writable = true;
    QList<Seen> seen;

    LocalReIndexRuns::Services services()
    {
        LocalReIndexRuns::Services s;
        s.drive = [this](const QString &p, const QString &) { return p == profile ? namedDrive : QString(); };
        s.isDedup = [](const QString &account) { return account == QLatin1String("dan"); };
        s.profileMayWrite = [this](const QString &, const QString &) { return writable; };
        s.executor = engineBinary();
        return s;
    }
    LocalReIndexRuns::Report recorder()
    {
        return [this](LocalReIndexRuns::Event event, const QVariantMap &details) { seen.append({event, details}); };
    }
    bool ended() const
    {
        return !seen.isEmpty() && seen.last().event != LocalReIndexRuns::Event::Started;
    }
};

// Every refusal is a failure report with its reason, before anything runs or is written.
TEST_F(LocalReIndexRunsTest, RefusalsReportAFailureAndStartNothing)
{
    TestFiles::write(accountFolder + "/Mac/a.txt", "1");
    struct Case {
        const char *what;
        QString account;
        QString deviceId;
        QString drive;
        bool writable;
        const char *reason;
    };
    const std::vector<Case> cases = {
        {"no account", "", "", drive, true, "names no account"},
        {"an account stepping out", "..", "", drive, true, "names no account"},
        {"a dedup account without a device", "dan", "", drive, true, "names no device"},
        {"a dedup device stepping out", "dan", "../ann", drive, true, "names no device"},
        {"no device file", "ann", "", "", true, "not available"},
        {"an ejected device", "ann", "", drive + "/gone", true, "not available"},
        {"no backup of the account", "bob", "", drive, true, "no backup"},
        {"a listing folder not the profile's", "ann", "", drive, false, "not the profile's to write"},
    };
    for (const Case &c : cases) {
        seen.clear();
        namedDrive = c.drive;
        writable = c.writable;
        LocalReIndexRuns runs(services());
        EXPECT_FALSE(runs.start({profile, c.account, c.deviceId}, recorder())) << c.what;
        ASSERT_EQ(seen.size(), 1) << c.what;
        EXPECT_EQ(seen.first().event, LocalReIndexRuns::Event::Failed) << c.what;
        EXPECT_TRUE(seen.first().details.value("Error").toString().contains(c.reason))
            << c.what << ": " << seen.first().details.value("Error").toString().toStdString();
        EXPECT_FALSE(runs.isRunning(profile)) << c.what;
        EXPECT_FALSE(QFile::exists(listingFolder + "/ann_reindex.zpenc")) << c.what;
    }
}

// A real run as the profile's user: started, then finished with the new listing in place; a
// second request while it runs is refused without touching it.
TEST_F(LocalReIndexRunsTest, ARunReplacesTheListingAndReportsItsDatabase)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the engine runs as the profile's user only when it is root";
    TestFiles::write(accountFolder + "/Mac/home/ann/a.txt", "12345");
    TestFiles::write(accountFolder + "/Mac/top.txt", "22");
    {
        LocalQVDatabaseWrapper old;
        ASSERT_TRUE(old.initializeDatabaseAtPath(listingFolder, "ann", true));
    }
    LocalReIndexRuns runs(services());
    ASSERT_TRUE(runs.start({profile, "ann", {}}, recorder()));
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.first().event, LocalReIndexRuns::Event::Started);
    EXPECT_EQ(seen.first().details, (QVariantMap{{"UserName", "ann"}, {"Profile", profile}}));
    EXPECT_TRUE(runs.isRunning(profile));

    QList<Seen> second;
    EXPECT_FALSE(runs.start({profile, "ann", {}}, [&](LocalReIndexRuns::Event e, const QVariantMap &d) {
        second.append({e, d});
    }));
    ASSERT_EQ(second.size(), 1);
    EXPECT_TRUE(second.first().details.value("Error").toString().contains("already running"));

    ASSERT_TRUE(nettest::waitFor([&] { return ended(); }, 60000));
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen.last().event, LocalReIndexRuns::Event::Finished) << seen.last().details.value("Error").toString().toStdString();
    const QString db = LocalQVDatabaseWrapper::databasePath(listingFolder, "ann");
    EXPECT_EQ(seen.last().details.value("DBPath").toString(), db);
    EXPECT_EQ(runs.finishedListing(profile, "ann"), db);
    EXPECT_TRUE(runs.finishedListing(profile, "bob").isEmpty());
    EXPECT_TRUE(runs.finishedListing("someone else", "ann").isEmpty());
    EXPECT_FALSE(runs.isRunning(profile));
    EXPECT_EQ(column(db, "SELECT zpfolder.NAME || zpfile.NAME FROM zpfile JOIN zpfolder ON "
                         "zpfile.DIRID = zpfolder.DIRID ORDER BY 1"),
              QStringList({"'/Mac/''top.txt'", "'/Mac/home/ann/''a.txt'"}));
}

// An engine that cannot run is a failed re-index, never an empty new listing.
TEST_F(LocalReIndexRunsTest, AMissingEngineFailsAndKeepsTheOldListing)
{
    TestFiles::write(accountFolder + "/Mac/a.txt", "1");
    TestFiles::write(listingFolder + "/ann.zpenc", "old listing");
    LocalReIndexRuns::Services s = services();
    s.executor = folder("no/qvornutil");
    LocalReIndexRuns runs(s);
    runs.start({profile, "ann", {}}, recorder());
    ASSERT_TRUE(nettest::waitFor([&] { return ended(); }, 30000));
    EXPECT_EQ(seen.last().event, LocalReIndexRuns::Event::Failed);
    EXPECT_FALSE(seen.last().details.value("Error").toString().isEmpty());
    EXPECT_EQ(TestFiles::read(listingFolder + "/ann.zpenc"), "old listing");
    EXPECT_FALSE(QFile::exists(listingFolder + "/ann_reindex.zpenc"));
}

// A stop ends the run at once as failed and leaves the old listing; its engine's late end changes
// nothing.
TEST_F(LocalReIndexRunsTest, AStopFailsTheRunAndKeepsTheOldListing)
{
    TestFiles::write(accountFolder + "/Mac/a.txt", "1");
    TestFiles::write(listingFolder + "/ann.zpenc", "old listing");
    bool stopped = false;
    DatabaseInitializerController::RunCallbacks held;
    LocalReIndexRuns::Services s = services();
    s.runner = [&](const QString &, DatabaseInitializerController::Stopper *stopper) {
        *stopper = [&stopped] { stopped = true; };
        return [&held](const QStringList &, const DatabaseInitializerController::RunCallbacks &c) {
            held = c;
            return true;
        };
    };
    LocalReIndexRuns runs(s);
    ASSERT_TRUE(runs.start({profile, "ann", {}}, recorder()));
    EXPECT_FALSE(runs.stop("someone else"));
    EXPECT_TRUE(runs.stop(profile));
    EXPECT_TRUE(stopped);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen.last().event, LocalReIndexRuns::Event::Failed);
    EXPECT_EQ(seen.last().details.value("Error").toString(), "stop re-Indexing");
    EXPECT_FALSE(seen.last().details.contains("DBPath"));
    EXPECT_TRUE(runs.finishedListing(profile, "ann").isEmpty()) << "a failed run wrote no listing";
    EXPECT_FALSE(runs.isRunning(profile));
    held.finished(0);
    held = {};
    EXPECT_EQ(seen.size(), 2);
    EXPECT_EQ(TestFiles::read(listingFolder + "/ann.zpenc"), "old listing");
}

// A failed engine run and a device pulled out during the run both end as failures.
TEST_F(LocalReIndexRunsTest, AFailedEngineOrAVanishedDeviceIsAFailure)
{
    for (const bool pullOut : {false, true}) {
        seen.clear();
        TestFiles::write(accountFolder + "/Mac/a.txt", "1");
        DatabaseInitializerController::RunCallbacks held;
        LocalReIndexRuns::Services s = services();
        s.runner = [&](const QString &, DatabaseInitializerController::Stopper *) {
            return [&held](const QStringList &, const DatabaseInitializerController::RunCallbacks &c) {
                held = c;
                return true;
            };
        };
        LocalReIndexRuns runs(s);
        ASSERT_TRUE(runs.start({profile, "ann", {}}, recorder()));
        if (pullOut) {
            QDir(accountFolder).removeRecursively();
            held.finished(0);
        } else {
            held.error("qvorn: device busy");
            held.finished(3);
        }
        held = {};
        ASSERT_EQ(seen.size(), 2) << pullOut;
        EXPECT_EQ(seen.last().event, LocalReIndexRuns::Event::Failed) << pullOut;
        EXPECT_EQ(seen.last().details.value("Error").toString(),
                  pullOut ? "the device is no longer there" : "qvorn: device busy");
        EXPECT_FALSE(runs.isRunning(profile));
    }
}

} // namespace
