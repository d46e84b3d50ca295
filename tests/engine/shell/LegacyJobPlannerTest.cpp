// The restore set of an older-path restore as the planner hands it on: files restored by name,
// folders searched, and entries that are no plain account path left out; an rsync account's
// version as the file in its nightly snapshot's module.
#include "engine/shell/LegacyJobPlanner.h"

#include <gtest/gtest.h>

TEST(LegacyJobPlanner, RestoreSetEntriesSplitIntoFilesAndFoldersAndOddPathsAreLeftOut)
{
    const auto entry = [](const QString &name, const QString &type = "File", const QString &version = {}) {
        QVariantMap e{{"FileName", name}, {"FileType", type}};
        if (!version.isEmpty())
            e.insert("fileVersion", version);
        return QVariant(e);
    };
    const QVariantList entries{entry("/Mac/home/a.txt"),
                               entry("Mac/home/b.txt"), // a missing leading "/" is added
                               entry("/Mac/home/docs/", "Folder"),
                               entry("/Mac/home/docs", "Folder"), // the same folder once
                               entry("/Mac/home/../etc/passwd"),
                               entry("/Mac/./x"),
                               entry("/Mac//y"),
                               entry("/Mac/line\nbreak"),
                               entry("/Mac/home/c.txt", "File", "3")};
    const LegacyJobPlanner::RestoreSet plain = LegacyJobPlanner::restoreSet(entries, false);
    EXPECT_EQ(plain.files, (QStringList{"/Mac/home/a.txt", "/Mac/home/b.txt", "/Mac/home/c.txt"}));
    EXPECT_EQ(plain.folders, QStringList{"/Mac/home/docs"});
    // A snapshot restore names the stored version of each versioned file.
    const LegacyJobPlanner::RestoreSet snapshot = LegacyJobPlanner::restoreSet(entries, true);
    EXPECT_EQ(snapshot.files.last(), "/Mac/home/c.txt_ZPVER003");
}

// The job's percentage is measured against the set's files: each file's size once, under the
// storage service's key or the rsync kind's; folders and refused entries count nothing.
TEST(LegacyJobPlanner, RestoreSetBytesAreTheFilesSizesOnceEach)
{
    const QVariantList entries{QVariantMap{{"FileName", "/Mac/a"}, {"FileType", "File"}, {"FileSize", 100}},
                               QVariantMap{{"FileName", "/Mac/a"}, {"FileType", "File"}, {"FileSize", 100}},
                               QVariantMap{{"FileName", "/Mac/b"}, {"FileType", "File"}, {"fileSize", "20"}},
                               QVariantMap{{"FileName", "/Mac/d"}, {"FileType", "Folder"}, {"FileSize", 5000}},
                               QVariantMap{{"FileName", "/Mac/../x"}, {"FileType", "File"}, {"FileSize", 7}}};
    EXPECT_EQ(LegacyJobPlanner::restoreSet(entries, false).fileBytes, 120u);
}

// A restore's set file by its kind, the first that applies: a local drive, a search's results
// (also those found in the trash), the trash, a snapshot, else the plain set.
TEST(LegacyJobPlanner, ARestoresSetFileFollowsItsKind)
{
    struct Case {
        const char *jobType;
        bool local, search, trash, snapshot;
        const char *key;
    };
    const Case cases[] = {
        {"LocalIntRestore", false, true, true, false, "LocalRestoreSetSizePath"},
        {"IntRestore", true, false, true, false, "LocalRestoreSetSizePath"},
        {"IntRestore", false, true, true, true, "RestoreSetSizePath"},
        {"IntRestore", false, false, true, true, "RestoreSetSizePathTS"},
        {"IntRestore", false, false, false, true, "RestoresetSizePathSnapShot"},
        {"IntRestore", false, false, false, false, "RestoreSetSizePath"},
    };
    for (const Case &c : cases) {
        LegacyJobStart start;
        start.jobType = QString::fromLatin1(c.jobType);
        start.localDiskRestore = c.local;
        start.searchRestore = c.search;
        start.dedupTrashRestore = c.trash;
        start.snapshotRestore = c.snapshot;
        EXPECT_STREQ(LegacyJobPlanner::restoreListKey(start), c.key)
            << c.jobType << c.local << c.search << c.trash << c.snapshot;
    }
}

TEST(LegacyJobPlanner, AnRsyncVersionIsTheFileInItsSnapshotsModule)
{
    struct Case {
        QString path;
        QString version;
        QString header; // empty: refused
        QString name;
    };
    const QList<Case> cases{
        {"/Mac/home/notes.txt", "3", "3/Mac/home/", "notes.txt"},
        {"/notes.txt", "20240101", "20240101//", "notes.txt"},
        // A path inside a snapshot folder names its version itself.
        {"/BackUp_nightly.7_MAC/Mac/home/a b.txt", "", "7/Mac/home/", "a b.txt"},
        {"/Mac/home/notes.txt", "", {}, {}},
        {"/Mac/home/notes.txt", "3/../x", {}, {}},
        {"/Mac/home/notes.txt", "3:x", {}, {}},
        {"/Mac/../etc/passwd", "3", {}, {}},
        {"Mac/home/notes.txt", "3", {}, {}},
        {"/Mac/home/", "3", {}, {}},
    };
    for (const Case &c : cases) {
        QString error;
        const auto group = LegacyJobPlanner::snapshotVersionGroup(
            {{"versionFilePath", c.path}, {"versionSelected", c.version}}, &error);
        if (c.header.isEmpty()) {
            EXPECT_FALSE(group) << c.path.toStdString() << " " << c.version.toStdString();
            EXPECT_TRUE(error.startsWith("Unable to start the version restore: ")) << error.toStdString();
            continue;
        }
        ASSERT_TRUE(group) << c.path.toStdString() << ": " << error.toStdString();
        EXPECT_EQ(group->header, c.header);
        EXPECT_EQ(group->paths, QStringList{c.name});
    }
}
