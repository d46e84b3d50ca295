#include "tests/support/TestBundle.h"

#include "common/account/QVSupportFileManager.h"
#include "common/account/User.h"
#include "app/onlinebackup/BackupSetFiles.h"
#include "app/onlinebackup/SelectionPaths.h"
#include "common/platform/PropertyList.h"
#include "common/utility/ZPUtilityBase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

const QString kAccount = QStringLiteral("alice");

class BackupSetFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QVSupportFileManager::idFileManager()->setQuarvelUserName(kAccount);
        User::sharedUser()->setUserName(kAccount);
        for (int number : {20, 88})
            QDir().mkpath(QFileInfo(path(number)).absolutePath());
        files.setPause([this](int) { ++pauses; });
        files.setNetworkDriveTest([](const QString &p) { return p.startsWith(SelectionPaths::volumesRoot() + "/nas"); });
    }
    void TearDown() override { ZPUtilityBase::setUserTypeWithDedupState(false); }

    static QString path(int number) { return QVSupportFileManager::idFileManager()->pathForApplicationFile(number); }
    static QVariantMap dict(int number) { return PropertyList::readDictionary(path(number)); }

    TestBundle bundle{MainBundle::Application::Windowed};
    BackupSetFiles files{BackupSetFiles::Owner::Online, kAccount};
    int pauses = 0;
};

TEST_F(BackupSetFilesTest, SaveWritesTheSetItsSizesAndTheFlag)
{
    ASSERT_TRUE(PropertyList::write(path(80), QVariantMap{{QStringLiteral("/etc/hosts"), QStringLiteral("123")}}));
    ASSERT_TRUE(PropertyList::write(path(127), QVariantMap{{QStringLiteral("/etc/hosts"), QStringLiteral("999")},
                                                           {QStringLiteral("/gone"), QStringLiteral("1")}}));
    ASSERT_TRUE(files.saveDataToDisk({QStringLiteral("/"), QStringLiteral("/etc/hosts"), QStringLiteral("/no/such")}));
    EXPECT_EQ(BackupSetFiles::readArray(path(20)),
              (QStringList{QStringLiteral("/"), QStringLiteral("/etc/hosts"), QStringLiteral("/no/such")}));
    const QVariantMap sizes = dict(80);
    EXPECT_GT(sizes.value(QStringLiteral("/")).toString().toULongLong(), 0u) << "the volume's used space";
    EXPECT_EQ(sizes.value(QStringLiteral("/etc/hosts")), QStringLiteral("123")) << "a known size is kept";
    EXPECT_EQ(sizes.value(QStringLiteral("/no/such")), QStringLiteral("--"));
    const QVariantMap merged = dict(127);
    EXPECT_EQ(merged.value(QStringLiteral("/etc/hosts")), QStringLiteral("999")) << "the engine's value stays";
    EXPECT_FALSE(merged.contains(QStringLiteral("/gone")));
    EXPECT_EQ(merged.value(QStringLiteral("/no/such")), QStringLiteral("--"));
    QFile flag(path(88));
    ASSERT_TRUE(flag.open(QIODevice::ReadOnly));
    EXPECT_EQ(flag.readAll(), kAccount.toUtf8());
}

TEST_F(BackupSetFilesTest, DedupRecordsSurviveAndTheOrderPutsFoldersBeforeFiles)
{
    const QVariantMap filled{{QStringLiteral("IsFile"), QStringLiteral("0")}, {QStringLiteral("fileSize"), 42}};
    ASSERT_TRUE(PropertyList::write(path(82), QVariantMap{{QStringLiteral("/etc"), filled},
                                                          {QStringLiteral("/removed"), filled}}));
    files.saveBackupSetForSizeCalculationForDedup(
        {QStringLiteral("/etc/hosts"), QStringLiteral("/etc"), QStringLiteral("/"), QStringLiteral("/bin")});
    const QVariantMap sizes = dict(82);
    EXPECT_EQ(sizes.value(QStringLiteral("/etc")).toMap(), filled);
    EXPECT_FALSE(sizes.contains(QStringLiteral("/removed")));
    EXPECT_EQ(sizes.value(QStringLiteral("/etc/hosts")).toMap().value(QStringLiteral("IsFile")), QStringLiteral("1"));
    const QVariantMap order = dict(83);
    EXPECT_EQ(order, (QVariantMap{{"0", "/"}, {"1", "/bin"}, {"2", "/etc"}, {"3", "/etc/hosts"}}));
}

TEST_F(BackupSetFilesTest, OlderDedupFilesAreMovedInOnce)
{
    const QVariantMap oldSizes{{QStringLiteral("/x"), QVariantMap{{QStringLiteral("IsFile"), QStringLiteral("1")}}}};
    ASSERT_TRUE(PropertyList::write(path(84), oldSizes));
    ASSERT_TRUE(PropertyList::write(path(85), QVariantMap{{QStringLiteral("0"), QStringLiteral("/x")}}));
    files.saveBackupSetForSizeCalculationForDedup({QStringLiteral("/etc")});
    EXPECT_EQ(dict(82), oldSizes);
    EXPECT_FALSE(QFileInfo::exists(path(84)));
    EXPECT_FALSE(QFileInfo::exists(path(85)));
    files.saveBackupSetForSizeCalculationForDedup({QStringLiteral("/etc")});
    EXPECT_TRUE(dict(82).contains(QStringLiteral("/etc")));
}

TEST_F(BackupSetFilesTest, DedupAccountsKeepNetworkDrivesApart)
{
    ZPUtilityBase::setUserTypeWithDedupState(true);
    const QString share = SelectionPaths::volumesRoot() + QStringLiteral("/nas/docs");
    ASSERT_TRUE(files.saveDataToDisk({QStringLiteral("/etc"), share}));
    EXPECT_EQ(BackupSetFiles::readArray(path(20)), QStringList{QStringLiteral("/etc")});
    EXPECT_EQ(BackupSetFiles::readArray(path(21)), QStringList{share});
    EXPECT_EQ(dict(121), (QVariantMap{{QStringLiteral("IsMappedDriveSelectedForBackup"), QStringLiteral("YES")},
                                      {QStringLiteral("IsExpanded"), QStringLiteral("NO")}}));
}

TEST_F(BackupSetFilesTest, LoadingTurnsStoredPathsIntoTreePaths)
{
    const QString boot = SelectionPaths::bootVolumePath();
    const QString usb = SelectionPaths::volumesRoot() + QStringLiteral("/usb/a");
    ASSERT_TRUE(BackupSetFiles::writeArray(path(20), {QStringLiteral("/"), QStringLiteral("/Users"),
                                                      QStringLiteral("Users"), usb}));
    EXPECT_EQ(files.loadTreePaths(false),
              (QSet<QString>{boot, boot + QStringLiteral("/Users"), QStringLiteral("/Users"), usb}));
    EXPECT_EQ(files.loadTreePaths(true), (QSet<QString>{boot, boot + QStringLiteral("/Users"), usb}));
}

TEST_F(BackupSetFilesTest, AnEmptySetIsWrittenAndAMissingFolderIsSkipped)
{
    ASSERT_TRUE(BackupSetFiles::writeArray(path(20), {QStringLiteral("/etc")}));
    files.saveEmptyDataToDisk();
    EXPECT_TRUE(QFileInfo::exists(path(20)));
    EXPECT_TRUE(BackupSetFiles::readArray(path(20)).isEmpty());

    QDir(QFileInfo(path(20)).absolutePath()).removeRecursively();
    EXPECT_TRUE(files.saveDataToDisk({QStringLiteral("/etc")}));
    EXPECT_FALSE(QFileInfo::exists(path(20)));
}

TEST_F(BackupSetFilesTest, TheSizeFlagWritesFolderMarksFileSizesAndTheOwnersFlag)
{
    const QString dir = bundle.home() + QStringLiteral("/sized");
    QDir().mkpath(dir);
    QFile file(dir + QStringLiteral("/seven"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("1234567");
    file.close();
    const QString missing = dir + QStringLiteral("/missing");
    struct Case {
        BackupSetFiles::Owner owner;
        int sizeFile, flagFile;
    };
    for (const Case &c : {Case{BackupSetFiles::Owner::Online, 80, 88}, Case{BackupSetFiles::Owner::LocalSheet, 86, 89}}) {
        QDir().mkpath(QFileInfo(path(c.sizeFile)).absolutePath());
        QDir().mkpath(QFileInfo(path(c.flagFile)).absolutePath());
        ASSERT_TRUE(PropertyList::write(path(c.sizeFile), QVariantMap{{QStringLiteral("/old"), QStringLiteral("5")}}));
        BackupSetFiles owner{c.owner, kAccount};
        owner.setPause([](int) {});
        owner.setSizeCalculationFlagForFiles({dir, file.fileName(), missing});
        EXPECT_EQ(dict(c.sizeFile), (QVariantMap{{dir, QStringLiteral("--")},
                                                 {file.fileName(), QStringLiteral("7")},
                                                 {missing, QStringLiteral("0")}}))
            << "the file is written whole, earlier keys gone";
        QFile flag(path(c.flagFile));
        ASSERT_TRUE(flag.open(QIODevice::ReadOnly));
        EXPECT_EQ(flag.readAll(), kAccount.toUtf8());
    }
}

} // namespace
