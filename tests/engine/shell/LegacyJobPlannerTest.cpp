// The restore set of an older-path restore as the planner hands it on: files restored by name,
// folders searched, and entries that are no plain account path left out.
#include "shell/LegacyJobPlanner.h"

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
