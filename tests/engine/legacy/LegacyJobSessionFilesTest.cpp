// The summary texts and the per-file lines of an older-path job's session files.
#include "engine/legacy/LegacyJobSessionFiles.h"

#include <QDate>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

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

TEST(LegacyJobSessionFiles, ContinuousJobsOfOneDayShareOneLogEachWithItsHeader)
{
    QTemporaryDir dir;
    const QString profile = QString::fromLocal8Bit(getpwuid(geteuid())->pw_name);
    LegacyJobSessionFiles first;
    ASSERT_TRUE(first.openContinuous(dir.path(), "ann@example.com", profile));
    EXPECT_EQ(first.path(), dir.path() + "/Backup/" + QDate::currentDate().toString(" MM-dd-yyyy"));
    first.log("one");
    first.error("bad");
    LegacyJobSessionFiles second;
    ASSERT_TRUE(second.openContinuous(dir.path(), "ann@example.com", profile));
    EXPECT_EQ(second.path(), first.path());

    QFile log(first.path());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    const QStringList lines = text.split('\n');
    ASSERT_GE(lines.size(), 11);
    EXPECT_EQ(lines[0], "--------------------------------------------------");
    EXPECT_TRUE(lines[1].contains(" Version: "));
    EXPECT_EQ(lines[2], "Continuous Backup");
    EXPECT_EQ(lines[3], "Username: ann@example.com");
    EXPECT_TRUE(lines[4].startsWith("Start Time: "));
    EXPECT_EQ(lines[5], "one");
    EXPECT_EQ(lines[9], "Username: ann@example.com") << "the second job's header follows the first job's lines";
    EXPECT_TRUE(QFile::exists(first.path() + "_error"));
    EXPECT_FALSE(QFile::exists(first.path() + "_info"));
}
