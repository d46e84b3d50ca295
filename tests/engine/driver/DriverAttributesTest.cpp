#include "tests/engine/driver/DriverTestSupport.h"

#include "engine/driver/DriverAttributes.h"
#include "common/platform/PropertyList.h"
#include "common/platform/QVXattrWrapper.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace drivertest;

namespace {
struct RecordingSaver : ClientQVXattrBackupManager {
    QStringList calls;
    void setAccount(const Account &account) override { calls << "account " + account.userName; }
    void storeXattributesForTimeMachine(const QString &database, const QString &folder) override
    {
        calls << "store " + database + " " + folder;
    }
    void backupFile(const QString &folder, const QString &accountPath) override
    {
        calls << "upload " + folder + " " + accountPath;
    }
};
} // namespace

TEST(DriverAttributes, EachDatabaseOfTheSetGetsANumberedStagingFolder)
{
    QTemporaryDir dir;
    const QString staging = dir.path() + "/TimeMachine/";
    auto saver = std::make_shared<RecordingSaver>();
    DriverAttributes::Backup backup{staging, "MyMac", {}, saver, {}};
    backup.account.userName = "acct";

    EXPECT_TRUE(DriverAttributes::backupXattributes({dir.path() + "/Docs"}, backup).isEmpty());
    EXPECT_TRUE(QDir(staging).exists());
    EXPECT_EQ(saver->calls, QStringList{"account acct"}) << "nothing to save without a database";

    saver->calls.clear();
    const QString one = dir.path() + "/a/Backups.backupdb";
    const QString two = dir.path() + "/b/Backups.backupdb";
    // A path inside a database stands for the whole database.
    const QStringList folders = DriverAttributes::backupXattributes({one + "/Mac/2026", dir.path() + "/Docs", two}, backup);
    EXPECT_EQ(folders, (QStringList{staging + "1", staging + "2"}));
    EXPECT_EQ(saver->calls, (QStringList{"account acct", "store " + one + " " + staging + "1",
                                         "upload " + staging + "1 /MyMac" + one, "store " + two + " " + staging + "2",
                                         "upload " + staging + "2 /MyMac" + two}));
}

TEST(DriverAttributes, RestoredFoldersAreWalkedToALimitedDepthWithoutHiddenEntriesOrLinks)
{
    EXPECT_EQ(DriverAttributes::restoredFolders({"/a/X", "/b/Y"}, "/r", true), (QStringList{"/r/X", "/r/Y"}));
    EXPECT_EQ(DriverAttributes::restoredFolders({"/Docs/a", "Docs/b"}, "/r", false), (QStringList{"/r", "/r/Docs"}));

    QTemporaryDir dir;
    const QString r = dir.path();
    for (const char *path : {"/A/Backups.backupdb", "/.hidden/Backups.backupdb", "/1/2/3/4/5/Backups.backupdb",
                                "/1/2/3/4/5/6/Backups.backupdb"})
        QDir().mkpath(r + path);
    QFile::link(r + "/A", r + "/L");
    QStringList reset;
    DriverAttributes::restoreXattributes(r, r, [&](const QString &folder) { reset << folder; });
    EXPECT_EQ(reset, (QStringList{r + "/1/2/3/4/5/Backups.backupdb", r + "/A/Backups.backupdb"}));

    reset.clear();
    DriverAttributes::restoreXattributes(dir.path() + "/..", r, [&](const QString &folder) { reset << folder; });
    EXPECT_TRUE(reset.isEmpty()) << "nothing outside the restore location";
}

TEST(DriverAttributes, OnlyUserAttributesComeBackFromARestoredSideFile)
{
    QTemporaryDir dir;
    const QString database = dir.path() + "/A/Backups.backupdb";
    writeFile(database + "/X", "x");
    if (!QVXattrWrapper::setData("probe", "user.zp.probe", database + "/X", false))
        GTEST_SKIP() << "the temporary file system takes no user extended attributes";
    QVXattrWrapper::removeXAttribute("user.zp.probe", database + "/X", false);
    PropertyList::write(database + "/.__X.idxlist",
                        QVariantMap{{"X", QVariantMap{{"user.finder", QByteArray("brokMACS")},
                                                      {"trusted.evil", QByteArray("1")}}}});
    for (const QString &folder : DriverAttributes::restoredFolders({"/Vol/A"}, dir.path(), true))
        DriverAttributes::restoreXattributes(folder, dir.path(), DriverAttributes::saverReset(dir.path()));
    const auto attributes = QVXattrWrapper::allXattributes(database + "/X", false);
    EXPECT_EQ(attributes.value("user.finder"), "brokMACS");
    EXPECT_FALSE(attributes.contains("trusted.evil"));
    EXPECT_FALSE(QFile::exists(database + "/.__X.idxlist"));
}
