#include "tests/support/QtPrinters.h"
#include "tests/support/TestBundle.h"

#include "engine/runner/QuarvelOperationFolder.h"
#include "engine/operations/QuarvelRestoreSearchData.h"
#include "engine/operations/QuarvelTimeMachineEntries.h"
#include "engine/operations/EngineVornListingController.h"
#include "engine/operations/EngineVornSearchController.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"
#include "common/account/User.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace {

void writeFile(const QString &path, const QByteArray &bytes = "x")
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

bool waitFor(const std::function<bool()> &condition)
{
    for (int i = 0; i < 500; ++i) {
        if (condition())
            return true;
        QThread::msleep(10);
    }
    return condition();
}

mode_t modeOf(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

} // namespace

TEST(OperationFolder, RecreatedEmptyWithoutFollowingPlantedLinks)
{
    QTemporaryDir root;
    const QString outside = root.path() + "/outside";
    writeFile(outside + "/precious");
    const QString folder = root.path() + "/home/.local/share/Quarvel/carol/Operation/Backup";
    writeFile(folder + "/File_0");
    writeFile(folder + "/nested/deeper/OutData_0.txt");
    // Links planted inside the folder point out of it.
    ASSERT_TRUE(QFile::link(outside, folder + "/link-to-folder"));
    ASSERT_TRUE(QFile::link(outside + "/precious", folder + "/nested/link-to-file"));

    const Result<bool> made = QuarvelOperationFolder::recreate(folder + "/", std::nullopt, std::nullopt);
    ASSERT_TRUE(made) << made.error().toStdString();
    EXPECT_TRUE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious")) << "nothing behind a link was removed";
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(QFileInfo(folder).path()), 0700u) << "the Operation folder is nobody else's";
}

TEST(OperationFolder, LinkInPlaceOfTheFolderOrOnTheWayIsNotFollowed)
{
    QTemporaryDir root;
    const QString outside = root.path() + "/outside";
    writeFile(outside + "/precious");
    const QString account = root.path() + "/home/carol";
    QDir().mkpath(account + "/Operation");
    ::chmod(QFile::encodeName(root.path() + "/home").constData(), 0777); // others could plant links

    // The folder itself is a link: the link goes, its target stays.
    ASSERT_TRUE(QFile::link(outside, account + "/Operation/Backup"));
    ASSERT_TRUE(QuarvelOperationFolder::recreate(account + "/Operation/Backup", std::nullopt, std::nullopt));
    EXPECT_TRUE(QFileInfo(account + "/Operation/Backup").isDir());
    EXPECT_FALSE(QFileInfo(account + "/Operation/Backup").isSymLink());
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious"));

    // A link on the way, in a folder others may write: refused.
    QDir(account).removeRecursively();
    ASSERT_TRUE(QFile::link(outside, account));
    const Result<bool> refused =
        QuarvelOperationFolder::recreate(account + "/Operation/Backup", std::nullopt, std::nullopt);
    EXPECT_FALSE(refused);
    EXPECT_TRUE(refused.error().contains("not followed")) << refused.error().toStdString();
    EXPECT_FALSE(QFileInfo::exists(outside + "/Operation"));
    EXPECT_TRUE(QFileInfo::exists(outside + "/precious"));
}

TEST(OperationFolder, LinksOnlyRootCouldPlaceAreFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs a root-owned folder";
    QTemporaryDir root;
    ::chmod(QFile::encodeName(root.path()).constData(), 0755);
    const QString real = root.path() + "/real";
    QDir().mkpath(real);
    ASSERT_TRUE(QFile::link(real, root.path() + "/alias"));
    const Result<bool> made = QuarvelOperationFolder::recreate(root.path() + "/alias/Operation/Restore",
                                                               std::nullopt, std::nullopt);
    ASSERT_TRUE(made) << made.error().toStdString();
    EXPECT_TRUE(QFileInfo(real + "/Operation/Restore").isDir());
}

TEST(OperationFolder, MadeParentsGoToTheProfilesUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root gives folders away";
    QTemporaryDir root;
    const QuarvelOperationFolder::Owner nobody{65534, 65534};
    ASSERT_TRUE(
        QuarvelOperationFolder::recreate(root.path() + "/carol/Operation/Backup", nobody, std::nullopt));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(root.path() + "/carol/Operation/Backup").constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u) << "the engine keeps the folder it writes in, so nobody can plant a link there";
    ASSERT_EQ(::stat(QFile::encodeName(root.path() + "/carol/Operation").constData(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// ---------------------------------------------------------------------------------------------

namespace {

class RecordingAttributeSaver : public ClientQVXattrBackupManager {
public:
    void setAccount(const Account &value) override
    {
        std::lock_guard lock(mutex);
        account = value;
    }
    void storeXattributesForTimeMachine(const QString &database, const QString &folder) override
    {
        std::lock_guard lock(mutex);
        stored.append({database, folder});
    }
    void backupFile(const QString &folder, const QString &accountPath) override
    {
        std::lock_guard lock(mutex);
        uploads.append({folder, accountPath});
    }
    QList<QPair<QString, QString>> uploaded() const
    {
        std::lock_guard lock(mutex);
        return uploads;
    }

    mutable std::mutex mutex;
    Account account;
    QList<QPair<QString, QString>> stored;
    QList<QPair<QString, QString>> uploads;
};

class TimeMachineTest : public ::testing::Test {
protected:
    TimeMachineTest() : bundle(MainBundle::Application::Engine, {{"VolumesRootPath", volumes.path()}})
    {
        user.setUserName("carol");
        user.setMpcName("Mac");
        user.setEncodedPrivKey("KEY");
        user.setDeviceID("dev");
    }
    QStringList run()
    {
        QuarvelTimeMachineEntries::Inputs inputs;
        inputs.user = &user;
        inputs.data = &data;
        inputs.accountType = AccountType(accountType);
        inputs.attributeManager = saver;
        return QuarvelTimeMachineEntries::initiateTimeMachineBackup(inputs);
    }

    QTemporaryDir volumes;
    TestBundle bundle;
    QuarvelUserData user;
    QuarvelOperationDataModel data;
    int accountType = 0;
    std::shared_ptr<RecordingAttributeSaver> saver = std::make_shared<RecordingAttributeSaver>();
};

} // namespace

TEST_F(TimeMachineTest, EachDatabaseOfTheSetGetsAFolderAndAnUpload)
{
    QDir().mkpath(volumes.path() + "/TM/Backups.backupdb");
    data.setOperationSet({volumes.path() + "/TM", "/home/alice/Documents",
                          volumes.path() + "/TM2/Backups.backupdb/Mac/2024-01-01"});
    const QString working = QuarvelTimeMachineEntries::workingFolder("carol");
    writeFile(working + "stale/old.idxlist");
    const QStringList folders = run();
    EXPECT_EQ(folders, (QStringList{working + "1", working + "2"}));
    EXPECT_FALSE(QFileInfo::exists(working + "stale")) << "the working folder starts empty";
    ASSERT_EQ(saver->stored.size(), 2);
    EXPECT_EQ(saver->stored[0], qMakePair(volumes.path() + "/TM/Backups.backupdb", working + "1"));
    EXPECT_EQ(saver->stored[1], qMakePair(volumes.path() + "/TM2/Backups.backupdb", working + "2"));
    ASSERT_TRUE(waitFor([&] { return saver->uploaded().size() == 2; }));
    EXPECT_TRUE(saver->uploaded().contains(
        qMakePair(working + "1", "/Mac" + volumes.path() + "/TM/Backups.backupdb")));
    EXPECT_EQ(saver->account.privateKey, "KEY");
    EXPECT_EQ(saver->account.executable, bundle.table().value("ExecuterPathVorn").toString());
    EXPECT_TRUE(saver->account.deviceID.isEmpty());
}

TEST_F(TimeMachineTest, SetWithoutDatabasesOnlyEmptiesTheWorkingFolder)
{
    data.setOperationSet({"/home/alice/Documents"});
    data.setOperationStartType(1);
    accountType = 1;
    EXPECT_TRUE(run().isEmpty());
    EXPECT_TRUE(QFileInfo(QuarvelTimeMachineEntries::workingFolder("carol")).isDir());
    EXPECT_TRUE(saver->stored.isEmpty());
    EXPECT_EQ(saver->account.privateKey, "pvtkey") << "a scheduled run names the key by its fixed text";
    EXPECT_EQ(saver->account.deviceID, "dev");
    EXPECT_EQ(saver->account.executable, bundle.table().value("ExecuterPathDedupVorn").toString());
}

TEST_F(TimeMachineTest, LocalBackupsUploadBelowTheirDestination)
{
    data.setOperationType(1);
    data.setDestinationForEngine("/media/alice/Disk/QuarvelLocal/carol");
    EXPECT_EQ(
        QuarvelTimeMachineEntries::destinationPathForTimeMachineBackup("/v/Backups.backupdb", data, "/Mac"),
        "/media/alice/Disk/QuarvelLocal/carol/Mac/v/Backups.backupdb");
}

// ---------------------------------------------------------------------------------------------

TEST(RestoreSearchRecord, FilledByFieldNameAndClearedForTheNextLine)
{
    QuarvelRestoreSearchData record;
    const char *const names[] = {"mod_time", "size", "file_ver", "in_trash", "fname", "restype", "perm"};
    for (const char *name : names) {
        QuarvelRestoreSearchData single;
        single.Data(QStringLiteral("v"), QString::fromLatin1(name));
        const QStringList values{single.ModifiedTime(), single.FileSize(), single.FileVersion(),
                                 single.InTrash(),      single.FilePath(), single.resType(),
                                 single.Permissions()};
        EXPECT_EQ(values.count("v"), 1) << name;
        EXPECT_EQ(values.count(QString()), 6) << name;
    }
    record.Data(u"drwxr-xr-x", u"perm");
    record.Data(u"4096", u"size");
    record.Data(u"2024/01/01 10:00:00", u"mod_time");
    record.Data(u"/Documents", u"fname");
    record.Data(u"ignored", u"unknown");
    EXPECT_EQ(record.FilePath(), "/Documents");
    EXPECT_TRUE(record.FileVersion().isNull());
    EXPECT_TRUE(record.InTrash().isNull());
    EXPECT_TRUE(record.resType().isNull());
    record.ClearData();
    EXPECT_TRUE(record.ModifiedTime().isNull());
    EXPECT_TRUE(record.FileSize().isNull());
    EXPECT_TRUE(record.FilePath().isNull());
    EXPECT_EQ(record.Permissions(), "drwxr-xr-x") << "the parser always sends it";
}

TEST(ListingController, RemovesLeadingAndTrailingSlashesInOnePass)
{
    const struct {
        const char *path;
        const char *expected;
    } cases[] = {{"/", ""}, {"", ""}, {"/a/b/", "a/b"}, {"a//b/", "a/b"}, {"///a", "/a"}, {"a", "a"}};
    for (const auto &c : cases)
        EXPECT_EQ(engine::EngineVornListingController::removeLeadTrailSlash(c.path), c.expected) << c.path;

    engine::EngineVornListingController listing;
    engine::EngineSupportFileManager *catalogue = nullptr;
    EXPECT_EQ(listing.supportFileManager(), catalogue);
    engine::EngineVornSearchController search;
    search.setUser(User::sharedUser());
    EXPECT_EQ(search.userInfo(), User::sharedUser());
}
