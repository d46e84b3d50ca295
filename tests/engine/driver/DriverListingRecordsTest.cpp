// The listing records of a driver job's local backup: rows in the drive's listing folder, those
// of a Wi-Fi zip batch held back until that batch's journals are committed.
#include "tests/engine/driver/DriverTestSupport.h"
#include "tests/support/TestUsers.h"

#include "common/database/DataBaseWrapper.h"
#include "common/database/LocalListingReader.h"
#include "common/database/LocalQVDatabaseWrapper.h"
#include "engine/driver/DriverListingRecords.h"
#include "engine/foundation/UserDS.h"
#include "engine/foundation/WifdUredodZipBatches.h"
#include "engine/listing/ListingParts.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace drivertest;

namespace {

struct Records {
    QTemporaryDir dir;
    QString folder = dir.path() + "/drive/.QuarvelLDB/carol";
    QStringList sources;

    Records()
    {
        for (const char *name : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
            sources << dir.path() + "/set/" + name;
            writeFile(sources.last(), QByteArray(name));
        }
    }
    static QString profile()
    {
        const passwd *entry = ::getpwuid(::geteuid());
        return entry ? QString::fromLocal8Bit(entry->pw_name) : QString();
    }
    DriverListingRecords::Place place(bool dedup) const { return {folder, "carol", profile(), "MyMac", dedup}; }
    // The output parsing's record of a stored file.
    static QVariantMap record(const QString &path, const QString &device = "MyMac")
    {
        return {{"LDBFilePath", path}, {path, "2"},         {"encFilename", "e1"}, {"mpcName", device},
                {"folderID", "7"},     {"checkSum", "abc"}, {"tansferMode", "[Full Backup]"}};
    }
    QStringList journals(const QString &pattern) const
    {
        QStringList found;
        QDirIterator it(folder, {pattern}, QDir::Files);
        while (it.hasNext())
            found << it.next();
        return found;
    }
    QStringList merged() const
    {
        DataBaseWrapper().updateMasterDataBase(folder + "/", "carol");
        return LocalListingReader(LocalQVDatabaseWrapper::databasePath(folder, "carol")).allInside("/").value_or(QStringList{});
    }
};

} // namespace

// A plain account: each zip batch's rows go into journals of that batch only, which are taken into
// the listing once the batch's journals were committed; rows of no batch are taken in at once. A
// file that is no longer there is not listed.
TEST(DriverListingRecords, ABatchsRowsAreListedOnlyOnceItsJournalsAreCommitted)
{
    Records r;
    {
        DriverListingRecords records(r.place(false));
        records.insert(Records::record(r.sources[0]), 0);
        records.insert(Records::record(r.sources[1]), 0);
        records.insert(Records::record(r.sources[2]), 1); // batch 0's rows are written first
        records.insert(Records::record(r.dir.path() + "/set/gone.txt"), 1);
        records.flush();
        EXPECT_EQ(r.journals("*.zpt.wifi_0").size(), 1);
        EXPECT_EQ(r.journals("*.zpt.wifi_1").size(), 1);
        records.insert(Records::record(r.sources[3])); // no batch: an ordinary journal when it goes
    }
    EXPECT_EQ(r.journals("*.zpt").size(), 1) << "the last rows are written when the records go";

    WifdUredodZipBatches::commitJournals(r.folder, "0");
    const QStringList listed = r.merged();
    for (const int i : {0, 1, 3})
        EXPECT_TRUE(listed.contains("/MyMac" + r.sources[i])) << i << ": " << listed.join(' ').toStdString();
    EXPECT_FALSE(listed.contains("/MyMac" + r.sources[2])) << "batch 1 is not on the device yet";
    EXPECT_FALSE(listed.join(' ').contains("gone.txt"));
    EXPECT_EQ(r.journals("*.zpt.wifi_1").size(), 1) << "batch 1's journal waits for its batch";
}

// A dedup account: rows go straight into the listing of their device below "LDBNEW"; a device that
// is no folder name gets none.
TEST(DriverListingRecords, ADedupAccountsRowsGoIntoItsDevicesListing)
{
    installListingParts(*UserDS::userDsObject());
    Records r;
    {
        DriverListingRecords records(r.place(true));
        records.insert(Records::record(r.sources[0], "Dev1"));
        records.insert(Records::record(r.sources[1], "Dev1"));
        records.insert(Records::record(r.sources[2], "../x"));
    }
    const QString device = QDir::cleanPath(r.folder + "/../LDBNEW/Dev1");
    const QStringList listed =
        LocalListingReader(LocalQVDatabaseWrapper::databasePath(device, "carol")).allInside("/").value_or(QStringList{});
    for (const int i : {0, 1})
        EXPECT_TRUE(listed.contains("/Dev1" + r.sources[i])) << listed.join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir::cleanPath(r.folder + "/../LDBNEW/x")));
    EXPECT_FALSE(QFileInfo::exists(QDir::cleanPath(r.folder + "/../x")));
    EXPECT_TRUE(r.journals("*.zpt*").isEmpty()) << "no journal for a dedup account";
}

// Another user's drive: the rows are written with that user's rights, so the journal is the user's
// and a listing the user linked to a place only root may write is not written through.
TEST(DriverListingRecords, AnotherUsersRowsAreWrittenWithThatUsersRights)
{
    QString why;
    const std::optional<TestUser> user = TestUsers::first(&why);
    if (!user)
        GTEST_SKIP() << qPrintable(why);
    Records r;
    TestUsers::allowTraversal(r.dir.path());
    TestUsers::allowTraversal(r.dir.path() + "/set");
    for (const QString &folder : {r.dir.path() + "/drive", r.dir.path() + "/drive/.QuarvelLDB", r.folder}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), user->uid, user->gid), 0);
    }
    const QString rootOnly = r.dir.path() + "/root-only";
    ASSERT_TRUE(QDir().mkpath(rootOnly));
    ::chmod(QFile::encodeName(rootOnly).constData(), 0700);
    ASSERT_TRUE(QFile::link(rootOnly + "/listing", LocalQVDatabaseWrapper::databasePath(r.folder, "carol")));
    {
        DriverListingRecords records({r.folder, "carol", user->name, "MyMac", false});
        records.insert(Records::record(r.sources[0]));
        records.flush();
    }
    EXPECT_TRUE(QDir(rootOnly).isEmpty());
    const QStringList journals = r.journals("*.zpt*");
    ASSERT_EQ(journals.size(), 1);
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(journals.first()).constData(), &st), 0);
    EXPECT_EQ(st.st_uid, user->uid);
}
