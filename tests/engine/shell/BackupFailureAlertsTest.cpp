// Alerts about scheduled backups failing for days: the failure record's day rules, when an alert
// is due and what it says (sent to the monitor).
#include "tests/support/TestBundle.h"

#include "engine/foundation/BackupFailureRecord.h"
#include "common/foundation/QuarvelScheduleFile.h"
#include "common/platform/PropertyList.h"
#include "engine/shell/BackupFailureAlerts.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

const QString kAccount = QStringLiteral("ann");
const QDateTime kDay0(QDate(2026, 12, 1), QTime(9, 0));

struct Sent {
    QString profile;
    QVariantMap message;
    int tag;
};

class FailureAlerts : public ::testing::Test {
protected:
    FailureAlerts()
    {
        settings.clock = [this] { return now; };
        settings.readRecord = [this](const QString &, const QString &account) {
            return PropertyList::readDictionary(recordPath(account));
        };
        settings.writeRecord = [this](const QString &, const QString &account, const QVariantMap &record) {
            return PropertyList::write(recordPath(account), record);
        };
        settings.threshold = [this](const QString &) { return threshold; };
        settings.adminNotifications = [](const QString &) { return false; };
        settings.accountCancelled = [this](const QString &) { return cancelled; };
        settings.consoleUserPresent = [] { return true; };
        settings.notificationDetails = [](const QString &account) { return QVariantMap{{"AccountName", account}}; };
        settings.sendToMonitor = [this](const QString &profile, const QVariantMap &message, int tag) {
            sent << Sent{profile, message, tag};
        };
        settings.scheduleFile = dir.filePath("schedules");
        item.setQuarvelUserName(kAccount);
        item.setUsername(kAccount + ": pat");
        item.setProfileName("pat");
        item.setScheduleTime(kDay0);
    }
    QString recordPath(const QString &account) const { return dir.filePath(account + "-fails"); }
    QVariantMap record() const { return PropertyList::readDictionary(recordPath(kAccount)); }
    QString lastAlert() const { return sent.last().message.value("data").toMap().value("ErrorMessage").toString(); }

    QTemporaryDir dir;
    BackupFailureAlerts::Settings settings;
    QuarvelScheduleItem item;
    QDateTime now = kDay0;
    qint64 threshold = 3;
    bool cancelled = false;
    QList<Sent> sent;
};

} // namespace

TEST_F(FailureAlerts, FailuresAndSuccessesCountOnlyFromTheSecondDay)
{
    BackupFailureAlerts alerts(settings);
    alerts.writeBackupFailureCountToFile(item, "Network down");
    alerts.writeBackupFailureCountToFile(item, "Network down again");
    EXPECT_EQ(record().value("BackuoFailCount").toInt(), 1);
    EXPECT_EQ(record().value("BackupFailureMsg").toString(), "Network down");
    const QDateTime firstFailure = record().value("BackupFailTime").toDateTime();

    now = kDay0.addDays(1);
    alerts.writeBackupFailureCountToFile(item, "Login Failure");
    EXPECT_EQ(record().value("BackuoFailCount").toInt(), 2);
    EXPECT_EQ(record().value("BackupFailTime").toDateTime(), firstFailure);
    EXPECT_EQ(record().value("BackupFailureMsg").toString(), "Login Failure");

    // A record started by a success: a success on its first day is not recorded, the next day's is.
    QFile::remove(recordPath(kAccount));
    now = kDay0;
    alerts.writeBackupFailureCountToFile(item, BackupFailureRecord::kSuccessText);
    const QVariantMap started = record();
    EXPECT_EQ(started.value("BackuoFailCount").toInt(), 0);
    EXPECT_FALSE(started.contains("BackupFailTime"));
    now = kDay0.addSecs(3600);
    alerts.writeBackupFailureCountToFile(item, BackupFailureRecord::kSuccessText);
    EXPECT_EQ(record(), started);
    now = kDay0.addDays(2);
    alerts.writeBackupFailureCountToFile(item, BackupFailureRecord::kSuccessText);
    QVariantMap expected = started;
    expected.insert("BackupSuccessTime", now);
    EXPECT_EQ(record(), expected);
}

TEST_F(FailureAlerts, AnAlertComesEveryThresholdDaysAndGoesToTheMonitor)
{
    const QDateTime alerted = kDay0.addDays(-3);
    const QVariantMap base{{"ScheduleTime", kDay0.addDays(-10)}, {"BackupFailUser", kAccount},
                           {"BackuoFailCount", 4},               {"BackupFailureMsg", "Disk full"},
                           {"BackupFailTime", kDay0.addDays(-5)}, {"BackupSuccessTime", kDay0.addDays(-4)},
                           {"PoupNotifyTime", alerted},          {"IsPopShown", false}};
    ASSERT_TRUE(PropertyList::write(recordPath(kAccount), base));
    BackupFailureAlerts alerts(settings);
    alerts.checkBackupFailurNotification(item);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.last().profile, "pat");
    EXPECT_EQ(sent.last().tag, 2012);
    EXPECT_EQ(sent.last().message.value("type").toString(), "ShowDesktopNotification");
    EXPECT_EQ(lastAlert(), "The scheduled backup has been unsuccessful for the past 4 day(s) for the account "
                           "'ann'.\n\nDisk full");
    EXPECT_EQ(record().value("IsPopShown").toBool(), true);
    EXPECT_EQ(alerts.backupFailedUserName(), kAccount);

    // Four days after the last alert: not a multiple of three.
    QVariantMap later = base;
    later.insert("PoupNotifyTime", kDay0.addDays(-4));
    ASSERT_TRUE(PropertyList::write(recordPath(kAccount), later));
    alerts.checkBackupFailurNotification(item);
    EXPECT_EQ(sent.size(), 1);

    // A threshold of 0 acts as 2; a login failure starts with three line ends; a cancelled
    // account says so in place of the base text.
    threshold = 0;
    later.insert("PoupNotifyTime", kDay0.addDays(-4));
    later.insert("BackupFailureMsg", "Login Failure");
    ASSERT_TRUE(PropertyList::write(recordPath(kAccount), later));
    alerts.checkBackupFailurNotification(item);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_TRUE(lastAlert().startsWith("\n\n\nThe scheduled backup has been unsuccessful for the past 4 day(s)"));
    EXPECT_EQ(BackupFailureRecord::alertMessage(2, kAccount, "Disk full", true), "Your account has been cancelled");
    EXPECT_EQ(BackupFailureRecord::alertMessage(2, kAccount, "", true),
              "The scheduled backup has been unsuccessful for the past 2 day(s) for the account 'ann'.");

    // Without a recorded success no alert is due.
    later.remove("BackupSuccessTime");
    later.insert("PoupNotifyTime", alerted);
    ASSERT_TRUE(PropertyList::write(recordPath(kAccount), later));
    alerts.checkBackupFailurNotification(item);
    EXPECT_EQ(sent.size(), 2);
}

TEST_F(FailureAlerts, NoScheduleRemindersAndScheduleTests)
{
    ASSERT_TRUE(QuarvelScheduleFile(settings.scheduleFile).write({item}));
    BackupFailureAlerts alerts(settings);
    EXPECT_TRUE(alerts.isScheduleExistForBackupFailedUser(kAccount));
    EXPECT_FALSE(alerts.isScheduleExistForBackupFailedUser("bob"));

    alerts.displayNoScheduledJobsAlert("bob", "pat");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(lastAlert().contains("You have not scheduled any backup jobs."));
    cancelled = true;
    alerts.displayNoScheduledJobsAlert("bob", "pat");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(lastAlert(), "Unable to connect to the server.\nReason: Account 'bob' has been canceled.");
    EXPECT_EQ(sent.last().message.value("data").toMap().value("shouldDisplayUpgrade").toInt(), 0);
    // An administrator who silenced the account's notices silences this one too.
    settings.adminNotifications = [](const QString &account) { return account == "bob"; };
    BackupFailureAlerts silenced(settings);
    silenced.displayNoScheduledJobsAlert("bob", "pat");
    EXPECT_EQ(sent.size(), 2);
}
