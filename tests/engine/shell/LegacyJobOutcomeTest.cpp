#include "tests/engine/shell/ShellFixture.h"

#include "common/categories/ZephaneExtension.h"
#include "common/platform/PropertyList.h"
#include "engine/shell/LegacyJobOutcome.h"
#include "engine/shell/LegacySessionRecord.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>

#include <thread>

using namespace shelltest;
using namespace LegacyJobOutcome;

TEST(LegacyJobOutcome, OperationStatusFromTheFailurePercentage)
{
    struct Case {
        qint32 failures;
        qint32 successes;
        bool connectionError;
        int allowed;
        int expected;
    };
    const QList<Case> cases{
        {3, 97, false, 5, 1},  {6, 94, false, 5, 2}, {5, 95, false, 5, 1}, {0, 100, false, 5, 0},
        {0, 0, true, 5, 2},    {1, 0, true, 100, 1}, {1, 99, false, 0, 2}, {-4, 10, false, 5, 0},
        {2000000000, 1, false, 100, 1}, // the product does not wrap
    };
    for (const Case &c : cases)
        EXPECT_EQ(findOperationStatus(c.failures, c.successes, c.connectionError, c.allowed), c.expected)
            << c.failures << " failures, " << c.successes << " successes";
}

TEST(LegacyJobOutcome, StatusWordsOfTheRecordAndTheReports)
{
    struct Case {
        const char *text;
        int operationStatus;
        qint32 totalFiles;
        bool local;
        bool ejected;
        const char *word;
        const char *element;
        const char *kept;
        const char *code;
    };
    const QList<Case> cases{
        {"Completed Successfully", 0, 10, false, false, "Success", "Success", "Success", "0_0"},
        {"Completed Successfully", 1, 10, false, false, "Success*", "Success*", "Success*", "0_0"},
        {"Completed Successfully", 2, 10, true, false, "Failure", "Failure", "Failure", "1_1"},
        {"Completed Successfully", 0, 0, false, false, "Success", "--", "", "1_0"},
        {"network Error", 0, 10, false, false, "Failure", "Failure", "Failure", "1_0"},
        {"Backup has been skipped due to low battery", 0, 0, false, false, "Success", "Cancelled", "Cancelled",
         "2_0"},
        {" The scheduled backup has been cancelled.", 0, 3, false, false, "Cancelled", "Cancelled", "Cancelled",
         "2_0"},
        {"Backup stopped due to cut-off time", 0, 3, false, false, "Cancelled", "Cancelled", "Cancelled", "2_0"},
        {"Password mismatch.", 0, 0, false, false, "Failure", "Failure", "Failure", "1_0"},
        {"Unable to perform the local backup operation.\nReason: Account 'a' has been canceled.", 0, 0, true,
         false, "Failure", "Failure", "", "1_1"},
        {"", 0, 0, false, false, "Failure", "--", "", "1_0"},
        {"Completed Successfully", 0, 0, true, true, "Failure", "Failure", "Failure", "1_1"},
        {"encryption verification failed", 0, 0, false, false, "Failure", "Failure", "Failure", "1_0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const QString word = statusWord(c.text, c.operationStatus, c.ejected, false);
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(statusElement(c.text, word, c.local, c.totalFiles, c.ejected), c.element);
        const QString kept = keptStatusWord(c.text, word, c.totalFiles, c.ejected);
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(statusCode(kept, c.local), c.code);
    }
    EXPECT_EQ(statusWord("Completed Successfully", 0, false, true), "Failure") << "an unexpected error";
}

TEST(LegacyJobOutcome, EmailDecisionSubjectAndForm)
{
    // Notify code 0 reports every job, 1 only failures, ejected drives and jobs without files.
    EXPECT_TRUE(shouldSendEmail(1, 0, 0, false, 10));
    EXPECT_FALSE(shouldSendEmail(1, 1, 0, false, 10));
    EXPECT_TRUE(shouldSendEmail(1, 1, 2, false, 10));
    EXPECT_TRUE(shouldSendEmail(1, 1, 0, true, 10));
    EXPECT_TRUE(shouldSendEmail(1, 1, 0, false, 0));
    EXPECT_FALSE(shouldSendEmail(1, 2, 2, false, 0));
    EXPECT_FALSE(shouldSendEmail(0, 0, 2, false, 0));

    EXPECT_EQ(emailAddresses("a@x.com; b@x.com"), "a@x.com,,b@x.com");

    EXPECT_EQ(subjectTag("Success", 1, false), "[Successful Backup]");
    EXPECT_EQ(subjectTag("Success*", 1, false), "[Successful Backup*]");
    EXPECT_EQ(subjectTag("", 1, false), "[Successful Backup*]");
    EXPECT_EQ(subjectTag("Cancelled", 0, false), "[Backup Cancelled]");
    EXPECT_EQ(subjectTag("Success", 2, false), "[Failed Backup]");
    EXPECT_EQ(subjectTag("Success", 0, true), "[Failed Backup]");
    EXPECT_EQ(subjectTag("", 3, false), "");

    EXPECT_EQ(subject(JobKind::Backup, "acct", 4, 10, 2, "[Successful Backup*]"),
              "Backup Status Report [acct] [Backed up file(s): 4 of 10] [Successful Backup*]");
    EXPECT_EQ(subject(JobKind::LocalBackup, "acct", 9, 10, 2, "[Successful Backup]"),
              "Local Backup Status Report [acct]") << "more successes than files left to back up";
    EXPECT_EQ(subject(JobKind::Backup, "acct", 0, 10, 0, "x"), "Backup Status Report [acct]");
    EXPECT_EQ(subject(JobKind::Restore, "acct", 4, 10, 2, "x"), "Restore Status Report [acct]");

    // Every value is percent-encoded, so no text of a value can add a field.
    const QByteArray form = emailForm("a@x.com,b@x.com", "Backup [a&b]", "Files: 3 =\nSUBJECT=x&EMAIL=evil");
    EXPECT_EQ(form, "EMAIL=a%40x.com%2Cb%40x.com&SUBJECT=Backup%20%5Ba%26b%5D&CONTENT=Files%3A%203%20%3D%0ASUBJECT%3Dx%26EMAIL%3Devil");
}

class LegacySessionRecords : public ShellTest {};

TEST_F(LegacySessionRecords, DayFileStaysWellFormedWithTwoWritersAtOnce)
{
    const QString folder = homes.path() + "/LOGXML";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString day = LegacySessionRecord::dayFilePath(folder, QDate(2026, 12, 15), false);
    EXPECT_EQ(day, folder + "/12-15-2026.xml");

    const auto record = [](int writer, int index) {
        LegacySessionRecord r;
        r.time = QDateTime(QDate(2026, 12, 15), QTime(13, 5, 9));
        r.account = QString("acct<%1>&\"%2\"").arg(writer).arg(index);
        r.status = "Failure";
        r.content = "Ref : Username - a!!!]]>!!!";
        r.lpath = "session.log";
        r.files = 3;
        r.alert = "</alert><record>";
        return r;
    };
    const auto write = [&](int writer) {
        for (int i = 0; i < 20; ++i)
            EXPECT_TRUE(record(writer, i).appendTo(day, QString()));
    };
    std::thread first(write, 1);
    std::thread second(write, 2);
    first.join();
    second.join();

    QFile file(day);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    ASSERT_TRUE(bool(document.setContent(file.readAll())));
    const QDomElement records = document.documentElement();
    EXPECT_EQ(records.tagName(), "records");
    const QDomNodeList all = records.elementsByTagName("record");
    ASSERT_EQ(all.size(), 40);
    const QDomElement one = all.at(0).toElement();
    EXPECT_EQ(one.firstChildElement("datetime").text(), "Dec 15, 2026 01:05:09 PM");
    EXPECT_TRUE(one.firstChildElement("uname").text().startsWith("acct<"));
    EXPECT_EQ(one.firstChildElement("content").text(), "Ref : Username - a!!!]]>!!!");
    EXPECT_EQ(one.firstChildElement("alert").text(), "</alert><record>");
    EXPECT_EQ(one.firstChildElement("optype").text(), "2");
    EXPECT_EQ(one.firstChildElement("logname").text(), "12-15-2026");
    QStringList order;
    for (QDomElement child = one.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        order << child.tagName();
    EXPECT_EQ(order, (QStringList{"datetime", "uname", "status", "content", "optype", "lpath", "files",
                                  "filesinsync", "logfile", "logname", "duration", "alert"}));
}

TEST_F(LegacySessionRecords, ContinuousDayFileHoldsTheNewestRecordAndLocalOnesNoLogName)
{
    const QString folder = homes.path() + "/LOGXML";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString cdp = LegacySessionRecord::dayFilePath(folder, QDate(2026, 12, 15), true);
    EXPECT_EQ(cdp, folder + "/12-15-2026_cdp.xml");
    for (const QString account : {"older", "newest"}) {
        LegacySessionRecord r;
        r.account = account;
        r.opType = LegacySessionRecord::ContinuousBackup;
        ASSERT_TRUE(r.appendTo(cdp, QString()));
    }
    QFile file(cdp);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    ASSERT_TRUE(bool(document.setContent(file.readAll())));
    const QDomNodeList records = document.documentElement().elementsByTagName("record");
    ASSERT_EQ(records.size(), 1);
    const QDomElement record = records.at(0).toElement();
    EXPECT_EQ(record.firstChildElement("uname").text(), "newest");
    EXPECT_EQ(record.firstChildElement("optype").text(), "7");
    EXPECT_EQ(record.firstChildElement("duration").text(), "--:--:--") << "no file was considered";

    LegacySessionRecord local;
    local.opType = LegacySessionRecord::LocalBackup;
    local.lpath = "ignored";
    const QString day = LegacySessionRecord::dayFilePath(folder, QDate(2026, 12, 15), false);
    ASSERT_TRUE(local.appendTo(day, QString()));
    QFile localFile(day);
    ASSERT_TRUE(localFile.open(QIODevice::ReadOnly));
    EXPECT_FALSE(localFile.readAll().contains("<lpath>"));
}

TEST_F(LegacySessionRecords, FindOperationStatusReadsTheAccountsAllowance)
{
    loadAppFilePath(controller);
    controller.setGQuarvelUserName("acct");
    controller.setMFailureCount(6);
    controller.setMSuccessCount(94);
    EXPECT_EQ(controller.FindOperationStatus(), 2) << "5 percent without a setting";
    const QString defaults = pathForApplicationFile(controller, EngineFile::ApplicationUserDefault);
    ASSERT_FALSE(defaults.isEmpty());
    QDir().mkpath(QFileInfo(defaults).path());
    ASSERT_TRUE(PropertyList::write(defaults, QVariantMap{{"acct", QVariantMap{{"NotifyFaiulreValue", 10}}}}));
    EXPECT_EQ(controller.FindOperationStatus(), 1);
    controller.setMFailureCount(0);
    controller.setIsConnectionError(true);
    EXPECT_EQ(controller.FindOperationStatus(), 2);
}

TEST_F(LegacySessionRecords, ProxyCredentialsAndHiddenFileChoice)
{
    loadAppFilePath(controller);
    controller.setGQuarvelUserName("acct");
    const QString proxy = bundle->pathForKey("ProxySetting");
    const QVariantMap on{{"ProxyEnable", 2}, {"ProxyAuthEnable", 1}};
    struct Case {
        const char *name;
        QVariantMap settings;
        bool applies;
    };
    const QList<Case> cases{
        {"empty file", {}, false},
        {"proxy off", QVariantMap{{"ProxyEnable", 0}, {"ProxyAuthEnable", 1}, {"ProxyPassword", "x"}}, false},
        {"no authentication", QVariantMap{{"ProxyEnable", 1}, {"ProxyAuthEnable", 0}, {"ProxyPassword", "x"}}, false},
        {"no password", QVariantMap{{"ProxyEnable", 1}, {"ProxyAuthEnable", 1}, {"ProxyUserName", "u"}}, false},
        {"password without a user name", QVariantMap{{"ProxyEnable", 1}, {"ProxyAuthEnable", 1},
                                                     {"ProxyPassword", encryptedString("secret")}}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(PropertyList::write(proxy, c.settings));
        QString user = "untouched";
        QString password = "untouched";
        EXPECT_EQ(controller.isProxyEnabled(&user, &password), c.applies);
        EXPECT_EQ(user, c.applies ? QString() : QString("untouched"));
        EXPECT_EQ(password, c.applies ? QString("secret") : QString("untouched"));
    }
    QVariantMap full = on;
    full.insert("ProxyUserName", "u");
    full.insert("ProxyPassword", encryptedString("secret"));
    ASSERT_TRUE(PropertyList::write(proxy, full));
    EXPECT_TRUE(controller.isProxyEnabled(nullptr, nullptr));

    EXPECT_FALSE(controller.EnableExcludeHiddenFiles("acct")) << "no defaults file";
    const QString defaults = pathForApplicationFile(controller, EngineFile::ApplicationUserDefault);
    QDir().mkpath(QFileInfo(defaults).path());
    ASSERT_TRUE(PropertyList::write(defaults, QVariantMap{{"other", QVariantMap{{"enableExcludeHiddenFilesKey", true}}}}));
    EXPECT_FALSE(controller.EnableExcludeHiddenFiles("acct")) << "no dictionary of the account";
    ASSERT_TRUE(PropertyList::write(defaults, QVariantMap{{"acct", QVariantMap{{"enableExcludeHiddenFilesKey", true}}}}));
    EXPECT_TRUE(controller.EnableExcludeHiddenFiles("acct"));
}

TEST(LegacyJobOutcome, DesktopNotificationRows)
{
    using Kind = LegacyJobOutcome::Notification::Kind;
    const auto facts = [](const QString &text) {
        NotificationFacts f;
        f.statusText = text;
        f.account = "acct";
        f.cutoffText = "10:00:00 PM";
        return f;
    };
    struct Case {
        const char *name;
        NotificationFacts facts;
        Kind kind;
        QString message;
    };
    NotificationFacts cancelledLocal = facts(" The scheduled backup has been cancelled.");
    cancelledLocal.cancelled = cancelledLocal.localBackup = true;
    NotificationFacts cancelledLimited = cancelledLocal;
    cancelledLimited.limitedAccount = true;
    cancelledLimited.localBackup = false;
    NotificationFacts ejected = cancelledLocal;
    ejected.diskEjected = true;
    NotificationFacts battery = cancelledLimited;
    battery.lowBattery = true;
    NotificationFacts quota = facts("Completed Successfully");
    quota.quotaExceeded = quota.cancelled = true;
    NotificationFacts limitedDone = facts("Completed Successfully");
    limitedDone.limitedAccount = true;
    NotificationFacts cutoff = facts("Backup stopped due to cut-off time");
    cutoff.cutoff = true;
    NotificationFacts limitedCutoff = cutoff;
    limitedCutoff.limitedAccount = true;
    NotificationFacts restoreMissing = facts("x");
    restoreMissing.restore = restoreMissing.destinationNotFound = true;
    NotificationFacts emptySet = facts("x");
    emptySet.backupSetNil = true;
    const QString cutoffText = "Backup stopped! Some files selected for backup may not have been backed up as the "
                               "operation stopped due to cut-off time (10:00:00 PM) set by you.";
    const QList<Case> cases{
        {"quota first", quota, Kind::Error,
         "You have exceeded the allocated quota limit. For further backups you have to upgrade your account."},
        {"cancelled local backup", cancelledLocal, Kind::Error,
         "Unable to perform the local backup operation. Reason: Operation has been cancelled."},
        {"cancelled, disk ejected", ejected, Kind::Error,
         "Backup failed since the selected disk for local backup was ejected. Kindly load the disk again to continue "
         "backups."},
        {"limited account, cancelled online backup", cancelledLimited, Kind::Error,
         "Unable to perform the backup operation. Reason: Operation has been cancelled."},
        {"limited account, low battery", battery, Kind::Error,
         "Unable to perform the backup operation. Reason: Operation has been cancelled due to low battery"},
        {"limited account ends well: nothing", limitedDone, Kind::None, ""},
        {"cut-off: an error for other accounts", cutoff, Kind::Error, cutoffText},
        {"cut-off: counts for limited accounts", limitedCutoff, Kind::CutoffCounts, ""},
        {"restore location missing", restoreMissing, Kind::Error,
         "Unable to perform the restore operation. Reason: Restore location does not exist."},
        {"empty backup set", emptySet, Kind::Error,
         "Unable to perform the backup operation. Reason: There are no items in the Backup set. Check the contents "
         "of the Backup set."},
        {"encryption", facts("x encryption verification failed"), Kind::Error,
         "Unable to perform the Backup operation. Reason : Private encryption key verification has failed."},
        {"expired, any case", facts("Your Account Has Been Expired"), Kind::Error,
         "Unable to perform the backup operation. Reason: Account has been expired."},
        {"skipped on battery", facts("Backup has been skipped due to low battery"), Kind::Error,
         "Backup has been skipped due to low battery"},
        {"normal end", facts("Completed Successfully"), Kind::Counts, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const LegacyJobOutcome::Notification n = desktopNotification(c.facts);
        EXPECT_EQ(n.kind, c.kind);
        EXPECT_EQ(n.kind == Kind::CutoffCounts ? n.statusMessage : n.errorMessage,
                  c.kind == Kind::CutoffCounts ? cutoffText : c.message);
    }
    EXPECT_TRUE(desktopNotification(cancelledLocal).cancelGroup);
    EXPECT_FALSE(desktopNotification(emptySet).cancelGroup);

    const LegacyJobOutcome::Notification mismatch = desktopNotification(facts("Password mismatch."));
    EXPECT_EQ(mismatch.errorMessage, "Unable to perform the backup operation. Reason: Password mismatch");
    EXPECT_TRUE(mismatch.toEveryMonitor);
    const LegacyJobOutcome::Notification canceledAccount =
        desktopNotification(facts("Unable to connect to the server.\nReason: Account 'acct' has been canceled."));
    EXPECT_TRUE(canceledAccount.shouldDisplayUpgradeOff);
    EXPECT_EQ(desktopNotification(facts("Unable to connect to the server.\nReason: Account 'other' has been canceled."))
                  .kind,
              Kind::Counts);
}

TEST(LegacyJobOutcome, OnlyADailyOrWeekdayBackupStoppedOnBatteryIsToldSo)
{
    const QString cancelled = " The scheduled backup has been cancelled.";
    const QString battery = "Backup operation has been cancelled due to low battery";
    struct Case {
        QString text;
        qint32 frequency;
        qint32 backupType;
        bool stopped;
        QString expected;
    };
    const Case cases[] = {
        {cancelled, 2, 0, true, battery},    {cancelled, 5, 1, true, battery},
        {cancelled, 2, 0, false, cancelled}, {cancelled, 1, 0, true, cancelled},
        {cancelled, 5, 2, true, cancelled},  {"Completed Successfully", 2, 0, true, "Completed Successfully"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LegacyJobOutcome::batteryCancelledText(c.text, c.frequency, c.backupType, c.stopped), c.expected)
            << c.frequency << ' ' << c.backupType << ' ' << c.stopped;
}
