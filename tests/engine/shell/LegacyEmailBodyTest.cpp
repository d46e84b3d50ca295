// The e-mail report's text: the whole body of an ordinary backup, and the parts that depend on
// the kind of job, the quota, the account's type and how the job ended.
#include "engine/shell/LegacyEmailBody.h"
#include "common/utility/ZPUtilityBase.h"

#include <gtest/gtest.h>

namespace {

const QDateTime kScheduled(QDate(2026, 1, 2), QTime(3, 4, 5));

LegacyEmailBody::Facts backup()
{
    LegacyEmailBody::Facts f;
    f.status = "Backup completed";
    f.account = "ann";
    f.currentAccount = "ann";
    f.applicationName = "Quarvel";
    f.machineName = "box";
    f.scheduleTime = kScheduled;
    f.startTime = kScheduled;
    f.finishTime = QDateTime(QDate(2026, 1, 2), QTime(16, 0, 0));
    f.totalCount = 12;
    f.successCount = 7;
    f.failureCount = 2;
    f.inSyncCount = 3;
    f.backedUpBytes = 2048;
    f.version = "1.2";
    f.releaseDate = "2026-01-01";
    return f;
}

QString same(const QString &text)
{
    return text;
}

TEST(LegacyEmailBody, OrdinaryBackupWholeText)
{
    const LegacyEmailBody::Body body = LegacyEmailBody::compose(backup(), same);
    const QString gap = "        \n";
    const QString expected =
        gap + "Dear Quarvel User (ann),\n" + gap + "Computer Name : box\n\n" + "Backup set : OnlineBackupSet\n\n" +
        "Backup scheduled at time : 01/02/2026 03:04:05 AM   \nBackup completed\n" + gap + gap +
        "Backup Start Time : 01/02/2026 03:04:05 AM \n" + "Backup End Time : 01/02/2026 04:00:00 PM \n" + gap +
        "Files considered for backup: 12 \n" + "Files already present* in your account: 3 \n" +
        "Files backed up now: 7 Size: " + ZPUtilityBase::formatedFileSizeAsString(2048) + " \n" +
        "Files failed to backup: 2 \n" +
        "\n* If files are in Trash, they may be restored directly to the account if the files match your backup "
        "set items during backup. These files will be included in the 'Files already present' count.\n" +
        gap + gap + "Regards, \n" + "Quarvel Support \n" + "Version : 1.2\n" + "Release Date : 2026-01-01" +
        " \n \n \n";
    EXPECT_EQ(body.text, expected);
    EXPECT_TRUE(body.countsWritten);
    EXPECT_FALSE(body.shutdownWritten);
}

TEST(LegacyEmailBody, PartsByJobAndOutcome)
{
    using Facts = LegacyEmailBody::Facts;
    struct Case {
        const char *name;
        std::function<void(Facts &)> change;
        QStringList present;
        QStringList absent;
    };
    const QList<Case> cases{
        {"restore",
         [](Facts &f) {
             f.restore = true;
             f.status = "Restore failed reason";
         },
         {"Restore scheduled at time : 01/02/2026 03:04:05 AM   Restore failed reason\n",
          "Restore Start Time : ", "Files considered for restore : 12 \n",
          "Files already present in the restore location: 3 \n", "Files restored now: 7 \n",
          "Files failed to restore: 2 \n"},
         {"If files are in Trash", "Size:"}},
        {"plain account: no asterisk, no Trash note",
         [](Facts &f) { f.accountType = 1; },
         {"Files already present in your account: 3 \n"},
         {"present*", "Trash"}},
        {"more failures than files: no failed line",
         [](Facts &f) { f.failureCount = 13; },
         {"Files backed up now: 7"},
         {"Files failed"}},
        {"limited account over quota skipped for battery",
         [](Facts &f) {
             f.quotaExceeded = f.limitedAccount = true;
             f.status = "Backup has been skipped due to low battery";
         },
         {"Backup scheduled at time : 01/02/2026 03:04:05 AM   \n        \n",
          "You have exceeded the allocated quota limit. For further backups you have to upgrade your account."},
         {"Start Time", "Files considered", "low battery"}},
        {"failed files add the error log",
         [](Facts &f) {
             f.status = " completed, one or more files could not be backed up. Please check the log file";
             f.errorLogTail = "E1 bad file";
         },
         {"Release Date : 2026-01-01 Error Log \n \n \n \nE1 bad file \n \n \n"},
         {}},
        {"cancelled account",
         [](Facts &f) { f.status = "Unable to connect to the server.\nReason: Account 'ann' has been canceled."; },
         {"        \n        \nContact Quarvel support to re-activate your account.        \n"},
         {}},
        {"network error, ejected volumes and power-off",
         [](Facts &f) {
             f.status = "network Error";
             f.volumesEjected = true;
             f.shuttingDown = true;
         },
         {"   \n Unable to establish connection with the server.\n",
          "\nNOTE:  Files / folders may not be considered for backup if the selected drives are disconnected.",
          "You have selected full power shutdown option, now Mac is shutting down."},
         {}},
        {"job never started: no times, no counts",
         [](Facts &f) {
             f.startTime = {};
             f.totalCount = 0;
         },
         {"Regards, \n"},
         {"Start Time", "Files considered"}},
        {"local backup reads its own count of files already there",
         [](Facts &f) {
             f.localBackup = true;
             f.filesInSync = 2;
         },
         {"Backup set : LocalBackupSet\n", "Files already present in your account: 2 \n"},
         {"present*", "Trash"}},
    };
    for (const Case &c : cases) {
        Facts f = backup();
        c.change(f);
        const QString text = LegacyEmailBody::compose(f, same).text;
        for (const QString &part : c.present)
            EXPECT_TRUE(text.contains(part)) << c.name << ": missing " << qPrintable(part) << "\n" << qPrintable(text);
        for (const QString &part : c.absent)
            EXPECT_FALSE(text.contains(part)) << c.name << ": has " << qPrintable(part);
    }
}

TEST(LegacyEmailBody, FixedTextsGoThroughTheLanguageAndFlagsComeBack)
{
    LegacyEmailBody::Facts f = backup();
    f.localBackup = true;
    f.cleanupCalledOnce = false;
    f.shuttingDown = true;
    const auto french = [](const QString &text) {
        return text == "Regards, \n" ? QString("Cordialement, \n") : text;
    };
    const LegacyEmailBody::Body body = LegacyEmailBody::compose(f, french);
    EXPECT_TRUE(body.text.contains("Cordialement, \n"));
    EXPECT_EQ(body.localSyncDifference, 3); // 12 considered, 7 done, 2 failed
    EXPECT_TRUE(body.shutdownWritten);
    f.cleanupCalledOnce = true;
    EXPECT_EQ(LegacyEmailBody::compose(f, french).localSyncDifference, -1);
}

} // namespace
