#include "engine/legacy/LegacyJobProgressMessages.h"

#include <gtest/gtest.h>

using M = LegacyJobProgressMessages;

TEST(LegacyJobProgressMessages, InProgressAtMostEveryQuarterSecond)
{
    QDateTime clock = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    M::InProgressPacing pacing([&clock] { return clock; });
    QList<int> sentAt;
    for (int tenth = 0; tenth <= 10; ++tenth) {
        if (pacing.shouldSend())
            sentAt << tenth;
        clock = clock.addMSecs(100);
    }
    // Records every 0.1 s: the first, then the first more than 0.25 s after the last one sent.
    EXPECT_EQ(sentAt, (QList<int>{0, 3, 6, 9}));
}

TEST(LegacyJobProgressMessages, EndDataAndMonitorNotices)
{
    M::BackupCounts counts;
    counts.totalBackedUpSize = 1234;
    counts.considered = 5;
    counts.alreadyPresent = 1;
    counts.backedUp = 3;
    counts.failed = 1;
    counts.startTime = "03-14-2024 10:20:30";
    counts.profile = "alice";
    counts.backupSetChanged = true;
    const QVariantMap failed = M::backupEndData(counts, "boom");
    EXPECT_EQ(failed.value("TotalBackedupSize"), "1234");
    EXPECT_EQ(failed.value("succesFileCount"), "3");
    EXPECT_EQ(failed.value("isRemoteStart"), "0");
    EXPECT_EQ(failed.value("IsBackupSetChange"), "Progress");
    EXPECT_EQ(failed.value("ErrorString"), "boom");
    EXPECT_FALSE(M::backupEndData(counts).contains("ErrorString"));
    EXPECT_EQ(M::backupOverQuotaData("Quota Exceeded", "alice", true, false, true),
              (QVariantMap{{"ErrorString", "Quota Exceeded"}, {"Profile", "alice"}, {"isRemoteStart", "1"},
                           {"isTimerBackup", 1}}));
    M::RestoreCounts restore;
    restore.dedupTrashRestore = true;
    EXPECT_EQ(M::restoreEndData(restore).value("isDedupTrashRestore"), 1);
    EXPECT_TRUE(M::restoreEndData(restore, "x").contains("filesConsideredForBackup"));

    M::LogNotice notice{"Backup", "Success", 7, "/logs/Backup/03-14-2024-10-20-30", "", "", "acct", false};
    const QVariantMap data = M::inProgressLogData(notice);
    EXPECT_EQ(data.value("logfile"), "03-14-2024");
    EXPECT_EQ(data.value("TotalFileCount"), "7");
    EXPECT_EQ(data.value("SyncFileCount"), "0");
    EXPECT_FALSE(data.contains("duration"));
    M::LogNotice none{"Restore", "Failed", 0, "", "", "", "", true};
    EXPECT_EQ(M::inProgressLogData(none).value("logFilePath"), "");
    EXPECT_FALSE(M::inProgressLogData(none).contains("username"));
    EXPECT_EQ(M::message("IntBackup", "Start", "acct").value("data"), "");
}
