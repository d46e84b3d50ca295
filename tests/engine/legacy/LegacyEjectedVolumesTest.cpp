// Volumes of a job's backup set that went missing or were unmounted while it ran.
#include "engine/legacy/LegacyEjectedVolumes.h"

#include <gtest/gtest.h>

namespace {

LegacyEjectedVolumes make(QStringList *traces, QSet<QString> writable = {})
{
    LegacyEjectedVolumes::Settings s;
    s.volumesRoot = QStringLiteral("/media");
    s.isWritableVolume = [writable](const QString &root) { return writable.contains(root); };
    s.trace = [traces](const QString &line) { *traces << line; };
    return LegacyEjectedVolumes(s);
}

TEST(LegacyEjectedVolumes, MissingFilesRecordTheirGoneVolumeOnce)
{
    QStringList traces;
    auto v = make(&traces, {QStringLiteral("/media/Here/")});
    v.backupsetFileFolderDoesNotExistDuringEnumeration("/media/Gone/a/b");
    v.backupsetFileFolderDoesNotExistDuringEnumeration("/media/Gone/c");
    v.backupsetFileFolderDoesNotExistDuringEnumeration("/media/Here/missing"); // mounted and writable
    v.backupsetFileFolderDoesNotExistDuringEnumeration("/home/u/missing");     // not on a volume
    EXPECT_EQ(v.volumes(), QSet<QString>{"/media/Gone"});
    EXPECT_TRUE(traces.isEmpty());
}

TEST(LegacyEjectedVolumes, UnmountMatchesSelectedEntriesByPlainPrefix)
{
    QStringList traces;
    auto v = make(&traces);
    v.volumeUnmountedDuringBackup("/media/Other", {"/media/Disk2/a", "/home/u"});
    EXPECT_TRUE(v.volumes().isEmpty());
    v.volumeUnmountedDuringBackup("/media/Disk", {"/media/Disk2/a", "/home/u"});
    EXPECT_EQ(v.volumes(), QSet<QString>{"/media/Disk"});
    EXPECT_EQ(traces, QStringList{"Volume UnMounted observed during interactive backup: /media/Disk"});
}

} // namespace
