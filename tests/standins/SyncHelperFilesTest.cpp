// The sync helper stand-in's files: pause and quota written into the sync details, the
// selective-sync file applied to the sync folder, and the request files left for the monitor.
#include "SyncHelperFiles.h"

#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(SyncHelperFiles, PauseQuotaAndSelectiveSyncFollowTheFiles)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("Cloud-Drive");
    const QString outside = dir.filePath("outside");
    for (const char *path : {"A/a1", "B", "B2", "C"})
        ASSERT_TRUE(QDir().mkpath(folder + "/" + path));
    ASSERT_TRUE(QDir().mkpath(outside + "/keep"));
    ASSERT_TRUE(QFile::link(outside, folder + "/L"));
    const QString details = dir.filePath("SyncDetails.plist");
    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{"Sync container path", folder}, {"DedavirOrod username", "u"}}));
    const QString selective = dir.filePath("SelectiveSync.plist");
    // "B" is no prefix of "B2"; a way out through ".." or through a link is refused.
    ASSERT_TRUE(PropertyList::write(selective, QVariantMap{{"/A", "1"}, {"/A/a1", "0"}, {"/B", "0"}, {"/B2", "1"},
                                                           {"/../outside", "0"}, {"/L/keep", "0"}, {"/C", "-1"}}));

    SyncHelperFiles files(details, selective);
    ASSERT_TRUE(files.setPaused(true));
    EXPECT_EQ(files.details().value("Pause").toString(), "1");
    ASSERT_TRUE(files.setPaused(false));
    EXPECT_EQ(files.details().value("Pause").toString(), "0");
    ASSERT_TRUE(files.writeQuota());
    EXPECT_EQ(files.details().value("USEDQUOTASIZE").toDouble(), 1536);
    EXPECT_EQ(files.details().value("TOTALQUOTASIZE").toDouble(), 4096);
    EXPECT_EQ(files.details().value("DedavirOrod username").toString(), "u") << "other entries are kept";

    QStringList removed = files.applySelectiveSync();
    removed.sort();
    EXPECT_EQ(removed, (QStringList{"/A/a1", "/B"}));
    EXPECT_TRUE(QDir(folder + "/A").exists());
    EXPECT_FALSE(QDir(folder + "/A/a1").exists());
    EXPECT_FALSE(QDir(folder + "/B").exists());
    EXPECT_TRUE(QDir(folder + "/B2").exists());
    EXPECT_TRUE(QDir(folder + "/C").exists());
    EXPECT_TRUE(QDir(outside + "/keep").exists());
}

TEST(SyncHelperFiles, RequestsAreOwnerOnlyArrays)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("requests/SyncShareDetails.plist");
    ASSERT_TRUE(SyncHelperFiles::writeRequest(file, {"user@example.com", "secret", "/Docs/a.txt", false}));
    EXPECT_EQ(PropertyList::read(file).toList(), (QVariantList{"user@example.com", "secret", "/Docs/a.txt", false}));
    EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions{});
}
