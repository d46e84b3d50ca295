// The engine's upkeep of the listings: the work queue and its poll, the refresh of an account,
// the merge of a drive's journals and the removal of rows a local restore view deleted.
#include "tests/engine/listing/ListingTestSupport.h"

#include "engine/foundation/ProfileAccountFiles.h"
#include "common/categories/ZephaneExtension.h"
#include "common/database/QVDatabaseWrapper.h"
#include "engine/listing/ListingLifecycle.h"
#include "engine/listing/ListingQuota.h"
#include "engine/foundation/ProfileQuotaFiles.h"
#include "engine/listing/LocalListingSearch.h"
#include "common/database/LocalQVDatabaseWrapper.h"
#include "common/platform/SafeFile.h"
#include "common/platform/SystemLocations.h"

#include <QFile>

#include <pwd.h>
#include <unistd.h>

namespace {
QString processUser()
{
    const struct passwd *entry = ::getpwuid(::geteuid());
    return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
}
} // namespace

class ListingLifecycleTest : public ListingFixture {
protected:
    void SetUp() override
    {
        ListingFixture::SetUp();
        QVariantMap table = bundle.table();
        table.insert(QStringLiteral("ProfileHomeFolderPath"), bundle.root() + QStringLiteral("/homes/%@"));
        ASSERT_TRUE(PropertyList::write(bundle.bundlePath() + QStringLiteral("/Localizable.plist"), table));
        profile = processUser();
        home = bundle.root() + QStringLiteral("/homes/") + profile;
        QDir().mkpath(home);
        services.consoleUser = [this] { return profile; };
        services.currentBackupAccount = [] { return QStringLiteral("ann"); };
        services.systemInfo = [this](const QString &account) { systemInfoFor.append(account); };
    }

    QString detailsPath(const QString &account) const
    {
        return ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("LDBDetailsFilePath")),
                                                 {account});
    }
    void writeDetails(const QString &account, const QVariantMap &details)
    {
        QDir().mkpath(QFileInfo(detailsPath(account)).path());
        ASSERT_TRUE(PropertyList::write(detailsPath(account), details));
    }
    // The one-line file that names the profile's drive for the account.
    QString setDrive(const QString &key, const QString &account)
    {
        const QString drive = bundle.root() + QStringLiteral("/drive");
        QDir().mkpath(drive);
        const QString value = ZPLocalizedString(key);
        const QString file = value.startsWith(QLatin1Char('~'))
                                 ? ZPLoggerSupport::stringWithFormat(
                                       SystemLocations::expandTildeForProfile(value, profile), {account})
                                 : ZPLoggerSupport::stringWithFormat(value, {home, account});
        QDir().mkpath(QFileInfo(file).path());
        EXPECT_TRUE(SafeFile::replace(file, drive.toUtf8()));
        return drive;
    }

    QString profile;
    QString home;
    QStringList systemInfoFor;
    ListingLifecycle::Services services;
};

TEST_F(ListingLifecycleTest, TheQueueHoldsAnAccountOnceAndThePollRefreshesOrDropsIt)
{
    ListingLifecycle lifecycle(services);
    ListingWorkQueue queue = lifecycle.workQueue();
    lifecycle.poll();
    EXPECT_TRUE(queue.users().isEmpty()) << "no queue, no refresh";
    EXPECT_TRUE(systemInfoFor.isEmpty());

    ASSERT_TRUE(queue.notify(QStringLiteral("ann"), QStringLiteral("bckp"), {QStringLiteral("/data")}));
    const QByteArray once = [&] {
        QFile f(queue.path());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    ASSERT_TRUE(queue.notify(QStringLiteral("ann"), QStringLiteral("dscn"), {QStringLiteral("/other")}));
    const QByteArray twice = [&] {
        QFile f(queue.path());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    EXPECT_EQ(once, twice) << "a queued account is not queued again, whatever its code";
    EXPECT_EQ(queue.read().value(QStringLiteral("ann")).toMap().value(QStringLiteral("OpCode")),
              QStringLiteral("bckp"));
    ASSERT_TRUE(queue.notify(QStringLiteral("bob"), QStringLiteral("quta"), {}));
    EXPECT_EQ(queue.users(), QStringList({QStringLiteral("ann"), QStringLiteral("bob")}));
    EXPECT_FALSE(queue.read().contains(QStringLiteral("bob"))) << "only bckp and dscn keep an entry";

    // Accounts without listing details leave the queue without a refresh, one per tick.
    lifecycle.poll();
    lifecycle.waitForRefresh();
    EXPECT_EQ(queue.users(), QStringList({QStringLiteral("bob")}));
    // A name that would lead out of the account folders is dropped before anything is read for it.
    ASSERT_TRUE(queue.notify(QStringLiteral("../evil"), QStringLiteral("quta"), {}));
    QDir().mkpath(QFileInfo(detailsPath(QStringLiteral("../evil"))).path());
    writeDetails(QStringLiteral("../evil"),
                 {{QStringLiteral("Password"), encryptedString(QStringLiteral("pw"))}});
    lifecycle.poll();
    lifecycle.poll();
    lifecycle.waitForRefresh();
    EXPECT_TRUE(queue.users().isEmpty());
    EXPECT_TRUE(systemInfoFor.isEmpty());
    ASSERT_TRUE(queue.notify(QStringLiteral("ann"), QStringLiteral("bckp"), {}));

    // ann has them: her refresh runs, stamps her details and takes her out.
    writeDetails(QStringLiteral("ann"), {{QStringLiteral("Password"), encryptedString(QStringLiteral("pw"))},
                                         {QStringLiteral("IsScheduleBackupRun"), true},
                                         {QStringLiteral("MultiplePCName"), QStringLiteral("M")},
                                         {QStringLiteral("BKPTimestamp"), QStringLiteral("t")},
                                         {QStringLiteral("Account Type"), true}});
    lifecycle.poll();
    lifecycle.waitForRefresh();
    EXPECT_TRUE(queue.users().isEmpty());
    EXPECT_EQ(systemInfoFor, QStringList({QStringLiteral("ann")}));
    const QVariantMap after = PropertyList::readDictionary(detailsPath(QStringLiteral("ann")));
    EXPECT_EQ(after.value(QStringLiteral("IsScheduleBackupRun")), false);
    EXPECT_EQ(after.value(QStringLiteral("isLDBOperationInProgress")), false);
    EXPECT_FALSE(after.contains(QStringLiteral("MultiplePCName")));
    EXPECT_FALSE(after.contains(QStringLiteral("BKPTimestamp")));
    EXPECT_TRUE(after.contains(QStringLiteral("Login Date")));
}

TEST_F(ListingLifecycleTest, ARefreshMergesTheOnlineJournalsAndAsksForARebuildOnlyWhenDue)
{
    QStringList rebuilt;
    services.rebuild = [&](const QString &account) {
        rebuilt.append(account);
        return true;
    };
    QStringList counted;
    services.recomputeQuota = [&](const QString &account) { counted.append(account); };
    ListingLifecycle lifecycle(services);
    const QString details = detailsPath(QStringLiteral("ann"));
    writeDetails(QStringLiteral("ann"),
                 {{QStringLiteral("Password"), encryptedString(QStringLiteral("pw"))}});
    // No online listing yet: a rebuild whatever the keys say.
    lifecycle.updateDatabase(QStringLiteral("ann"));
    EXPECT_EQ(rebuilt, QStringList({QStringLiteral("ann")}));
    EXPECT_TRUE(counted.isEmpty()) << "no listing to count";

    // An older account after a backup: the updater's keys say the listing is current.
    const QString folder = ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("LDBFolder")),
                                                             {QStringLiteral("ann")});
    QVDatabaseWrapper listing;
    ASSERT_TRUE(listing.initializeDatabaseAtPath(folder, QStringLiteral("ann"), true, nullptr));
    listing.closeDatabase();
    QVDatabaseWrapper journal;
    ASSERT_TRUE(journal.initializeDatabaseAtPath(folder, QString(), false, nullptr));
    journal.beginTransaction();
    ASSERT_TRUE(
        journal.insertRecord({QStringLiteral("\\\\a.txt"), QStringLiteral("d"), 5, QStringLiteral("NA"),
                              QStringLiteral("NA"), false, QStringLiteral("NA"), QStringLiteral("NA")},
                             false, false, nullptr));
    journal.commitTransaction();
    journal.unInitializeDatabase(nullptr);
    // The details as the updater leaves them, before any refresh stamped a date: the keys decide.
    PropertyList::write(details, [&] {
        QVariantMap d = PropertyList::readDictionary(details);
        d.insert(QStringLiteral("Should perform listing for recalculate"), true);
        d.insert(QStringLiteral("Is listing done for recalculate"), false);
        d.remove(QStringLiteral("Login Date"));
        return d;
    }());
    lifecycle.updateDatabase(QStringLiteral("ann"));
    EXPECT_EQ(rebuilt.size(), 1);
    EXPECT_EQ(counted, QStringList({QStringLiteral("ann")})) << "an older account's quota comes from its listing";
    QBDatabase plain(folder + QStringLiteral("/ann.zp"));
    ASSERT_TRUE(plain.openWithOutKey());
    auto rs = plain.executeQuery(QStringLiteral("SELECT FILEPATH FROM FILE_TABLE"));
    ASSERT_TRUE(rs && rs->next());
    EXPECT_EQ(rs->stringForColumnIndex(0), QStringLiteral("\\\\a.txt"));
    rs->close();
    plain.close();

    // The application asked for a recalculation: both keys NO, so the next refresh rebuilds.
    PropertyList::write(details, [&] {
        QVariantMap d = PropertyList::readDictionary(details);
        d.insert(QStringLiteral("Should perform listing for recalculate"), false);
        return d;
    }());
    lifecycle.updateDatabase(QStringLiteral("ann"));
    EXPECT_EQ(rebuilt.size(), 2);

    // A dedup account only gets its system-information file.
    setAccount(QStringLiteral("dan"), true);
    lifecycle.performPostScheduleOperationForDedupUser(QStringLiteral("dan"));
    EXPECT_EQ(rebuilt.size(), 2);
    EXPECT_EQ(systemInfoFor.last(), QStringLiteral("dan"));

    // A storage account's quota is the service's: the listing is not counted.
    counted.clear();
    PropertyList::write(details, [&] {
        QVariantMap d = PropertyList::readDictionary(details);
        d.insert(QStringLiteral("Account Type"), true);
        return d;
    }());
    lifecycle.updateDatabase(QStringLiteral("ann"));
    EXPECT_TRUE(counted.isEmpty());
}

TEST_F(ListingLifecycleTest, TheUsedQuotaIsTheListingsSumWithPendingJournalsKeepingTheTotal)
{
    const QString account = QStringLiteral("ann");
    const QString folder =
        QDir::cleanPath(ZPLoggerSupport::stringWithFormat(ZPLocalizedString(QStringLiteral("LDBFolder")), {account}));
    // The quota is the copy of the profile signed in with the account.
    ProfileAccountFiles::installProfileLookup([this](const QString &) { return QStringList{profile}; });
    const std::shared_ptr<void> uninstall(nullptr, [](void *) { ProfileAccountFiles::installProfileLookup(nullptr); });
    const QString quotaFile = ProfileAccountFiles::path(QStringLiteral("UserDetailsPath"), profile, account);
    EXPECT_FALSE(ListingQuota::updateLDBforSize(account)) << "no listing, nothing written";
    EXPECT_FALSE(QFileInfo::exists(quotaFile));

    const qint64 mb = 1048576;
    const auto row = [](const QString &path, qint64 size) {
        return QVariantList{path, QStringLiteral("d"), size, QStringLiteral("NA"), QStringLiteral("NA"), false,
                            QStringLiteral("NA"), QStringLiteral("NA")};
    };
    QVDatabaseWrapper listing;
    ASSERT_TRUE(listing.initializeDatabaseAtPath(folder + QLatin1Char('/'), account, true, nullptr));
    listing.beginTransaction();
    ASSERT_TRUE(listing.insertRecord(row(QStringLiteral("\\\\a"), 2 * mb), false, true, nullptr));
    listing.commitTransaction();
    listing.closeDatabase();
    QVDatabaseWrapper journal;
    ASSERT_TRUE(journal.initializeDatabaseAtPath(folder + QLatin1Char('/'), QString(), false, nullptr));
    journal.beginTransaction();
    ASSERT_TRUE(journal.insertRecord(row(QStringLiteral("\\\\b"), mb), false, false, nullptr));
    journal.commitTransaction();
    journal.unInitializeDatabase(nullptr);
    const QStringList journals = QDir(folder).entryList({QStringLiteral("*.zpt")}, QDir::Files);
    ASSERT_EQ(journals.size(), 1);

    // Stored as the service gave it: the total as scrambled text, an old used value as a number.
    QDir().mkpath(QFileInfo(quotaFile).path());
    ASSERT_TRUE(PropertyList::write(quotaFile, QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), encryptedString(QStringLiteral("5120"))},
                                                          {QStringLiteral("USEDQUOTASIZE"), 999.0},
                                                          {QStringLiteral("Other"), QStringLiteral("kept")}}));
    ASSERT_TRUE(ListingQuota::updateLDBforSize(account));
    const QVariantMap stored = PropertyList::readDictionary(quotaFile);
    EXPECT_EQ(decryptedString(stored.value(QStringLiteral("USEDQUOTASIZE")).toString()), QStringLiteral("3.000000"));
    EXPECT_EQ(decryptedString(stored.value(QStringLiteral("TOTALQUOTASIZE")).toString()), QStringLiteral("5120.000000"));
    EXPECT_EQ(stored.value(QStringLiteral("Other")), QStringLiteral("kept"));
    // Counting leaves the listing and its journal for the refresh's own merge, and no copy behind.
    EXPECT_EQ(QDir(folder).entryList({QStringLiteral("*.zpt")}, QDir::Files), journals);
    EXPECT_FALSE(QFileInfo::exists(QDir::cleanPath(ZPLoggerSupport::stringWithFormat(
        ZPLocalizedString(QStringLiteral("LDBTempFolderPath")), {account}))));
    // Read back as every reader of the quota gives it: both values as numbers, the rest as stored.
    EXPECT_EQ(ProfileQuotaFiles::getQuotaDetailsForUser(account),
              (QVariantMap{{QStringLiteral("TOTALQUOTASIZE"), 5120.0},
                           {QStringLiteral("USEDQUOTASIZE"), 3.0},
                           {QStringLiteral("Other"), QStringLiteral("kept")}}));
}

TEST_F(ListingLifecycleTest, TheDriveJournalsAreMergedAndDeletedRowsLeaveOnlyForTheSendersProfile)
{
    const QString last = SystemLocations::expandTildeForProfile(
        ZPLocalizedString(QStringLiteral("LastUserLoginDetailsFilePath")), profile);
    QDir().mkpath(QFileInfo(last).path());
    ASSERT_TRUE(
        PropertyList::write(last, QVariantMap{{QStringLiteral("QuarvelUsername"), QStringLiteral("ann")}}));
    const QString drive = setDrive(QStringLiteral("DestinationDrivePath"), QStringLiteral("ann"));
    setDrive(QStringLiteral("LocalRestoreDestinationDrivePath"), QStringLiteral("ann"));
    const QString db = LocalListingSearch::listingFile(drive, QStringLiteral("ann"), false, QString());
    const QString dir = QFileInfo(db).path();
    LocalQVDatabaseWrapper writer;
    ASSERT_TRUE(writer.initializeDatabaseAtPath(dir, QStringLiteral("ann"), true));
    ASSERT_TRUE(writer.initializeDatabaseAtPath(dir, QStringLiteral("ann"), false));
    ASSERT_TRUE(writer.insertRecord(record(QStringLiteral("/M/a/one.txt")), false, false));
    ASSERT_TRUE(writer.insertRecord(record(QStringLiteral("/M/a/two.txt")), false, false));
    writer.commitTransaction();
    writer.unInitializeDatabase();

    ListingLifecycle lifecycle(services);
    lifecycle.poll();
    const QString files = QStringLiteral("SELECT NAME FROM zpfile ORDER BY NAME");
    EXPECT_EQ(column(db, files), QStringList({QStringLiteral("'one.txt'"), QStringLiteral("'two.txt'")}));

    const QVariantMap request{{QStringLiteral("deleteArray"), QStringList{QStringLiteral("/M/a/one.txt")}},
                              {QStringLiteral("UserName"), QStringLiteral("ann")},
                              {QStringLiteral("Profile"), profile},
                              {QStringLiteral("Location"), QStringLiteral("Local")}};
    EXPECT_FALSE(lifecycle.deleteRecordInLocalDB(request, QStringLiteral("someone-else")));
    EXPECT_EQ(column(db, files).size(), 2);
    EXPECT_TRUE(lifecycle.deleteRecordInLocalDB(request, profile));
    EXPECT_EQ(column(db, files), QStringList({QStringLiteral("'two.txt'")}));
}
