// The summary texts and the per-file lines of an older-path job's session files.
#include "legacy/LegacyJobSessionFiles.h"

#include <gtest/gtest.h>

TEST(LegacyJobSessionFiles, BackupSummariesStarFilesFoundInTheTrashOfAPlainAccount)
{
    LegacyJobSessionFiles::Counts c;
    c.considered = 10;
    c.alreadyPresent = 5;
    c.done = 3;
    c.failed = 2;
    c.bytes = 2000;
    const QString plain = LegacyJobSessionFiles::backupSummary(c);
    EXPECT_TRUE(plain.startsWith("Files considered for backup: 10\nFiles already present* in your account: 5\n"
                                 "Files backed up now: 3, Size: "))
        << plain.toStdString();
    EXPECT_TRUE(plain.contains("\nFiles failed to backup: 2\n"));
    EXPECT_TRUE(plain.endsWith("These files will be included in the 'Files already present' count."));

    c.plainAccount = false;
    c.failed = 0;
    const QString dedup = LegacyJobSessionFiles::backupSummary(c);
    EXPECT_TRUE(dedup.contains("Files already present in your account: 5\n"));
    EXPECT_FALSE(dedup.contains("failed"));
    EXPECT_FALSE(dedup.contains("Trash"));

    c.failed = 1;
    EXPECT_EQ(LegacyJobSessionFiles::restoreSummary(c, true),
              "Files considered for restore: 10\nFiles already present in the restore location: 5\n"
              "Files restored now: 3\nFiles failed to restore: 1");
    EXPECT_FALSE(LegacyJobSessionFiles::restoreSummary(c, false).contains("failed"));
}

TEST(LegacyJobSessionFiles, OnlyFilesThatMovedGetALine)
{
    const QVariantMap done{{"fileTransferedStatus", "Done"}, {"tansferMode", "[Full File]"},
                           {"filename", "/a/b.txt"}, {"filesize", "12 bytes"}};
    EXPECT_EQ(LegacyJobSessionFiles::fileLine(done, "12-15-2026 10:00:00"),
              " [Full File] [12-15-2026 10:00:00] File: /a/b.txt File size: 12 bytes");
    QVariantMap synced = done;
    synced["tansferMode"] = "[Sync File]";
    EXPECT_TRUE(LegacyJobSessionFiles::fileLine(synced, "t").isEmpty());
    QVariantMap running = done;
    running["fileTransferedStatus"] = "Inprogress";
    EXPECT_TRUE(LegacyJobSessionFiles::fileLine(running, "t").isEmpty());
    EXPECT_TRUE(LegacyJobSessionFiles::isMissingFileError("File: /x Reason: No such file or directory"));
    EXPECT_FALSE(LegacyJobSessionFiles::isMissingFileError("File: /x Reason: Permission denied"));
}
