// The e-mail report's form and the limits of the schedule reports.
#include "tests/engine/scheduler/SchedulerFixture.h"

#include "engine/foundation/ProfileQuotaFiles.h"
#include "engine/operations/QuarvelLogsDataModel.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"
#include "engine/scheduler/ScheduleReports.h"

#include <QFile>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

struct Reports : testing::Test {
    SchedulerWorld w;
    ScheduleReports reports;
    std::shared_ptr<QuarvelOperationDataModel> data = std::make_shared<QuarvelOperationDataModel>();
    std::shared_ptr<QuarvelLogsDataModel> logs = std::make_shared<QuarvelLogsDataModel>();
    QuarvelCoreOperationStatsModel stats;

    void SetUp() override
    {
        qputenv("ZP_CONSOLE_USER", w.profile.toLocal8Bit());
        auto user = std::make_shared<QuarvelUserData>();
        user->setUserName(QStringLiteral("carol&co=1"));
        reports.setUserObject(user);
        reports.setOpDataModel(data);
        reports.setLogsDataModel(logs);
        logs->setProfile(w.profile);
    }
    void TearDown() override { qunsetenv("ZP_CONSOLE_USER"); }
    void counts(quint64 considered, quint64 success, quint64 sync)
    {
        stats.setFileCountConsideredForEngine(considered);
        stats.setFileCountSuccessForEngine(success);
        stats.setFileCountSyncForEngine(sync);
        reports.setOperationStatsModel(stats);
    }
    // The form's fields, decoded as the account server reads them.
    QMap<QString, QString> fields(QString addresses)
    {
        QMap<QString, QString> decoded;
        for (const QString &pair : reports.getEmailString(addresses).split(QLatin1Char('&'))) {
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            decoded.insert(pair.left(eq), QUrl::fromPercentEncoding(pair.mid(eq + 1).toUtf8()));
        }
        return decoded;
    }
};

} // namespace

TEST_F(Reports, SubjectForms)
{
    struct Case {
        const char *name;
        qint32 type;
        QString status;
        quint64 considered, success, sync;
        QString subject;
    };
    const QList<Case> cases = {
        {"long form", 0, "Failure", 10, 8, 0,
         "Backup Status Report [carol&co=1] [Backed up file(s): 8 of 10] [Failed Backup]"},
        {"no successes", 0, "Success", 10, 0, 0, "Backup Status Report [carol&co=1] [Successful Backup]"},
        {"all in sync", 1, "Success*", 10, 10, 10,
         "Local Backup Status Report [carol&co=1] [Successful Backup*]"},
        {"restore", 2, "Cancelled", 10, 8, 0, "Restore Status Report [carol&co=1]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        data->setOperationType(c.type);
        logs->setStatus(c.status);
        counts(c.considered, c.success, c.sync);
        EXPECT_EQ(fields(QStringLiteral("a@x.test")).value(QStringLiteral("SUBJECT")), c.subject);
    }
}

TEST_F(Reports, EveryFieldArrivesWholeWhateverItHolds)
{
    logs->setStatus(QStringLiteral("Failure"));
    logs->setErrorStr(QStringLiteral("a=b&c"));
    logs->setOpExtraData(QStringLiteral("tail ends with ="));
    counts(3, 1, 0);
    QString addresses = QStringLiteral("a@x.test; b@x.test");
    const QMap<QString, QString> decoded = fields(addresses);
    EXPECT_EQ(decoded.keys(), (QStringList{"CONTENT", "EMAIL", "SUBJECT"}));
    EXPECT_EQ(decoded.value(QStringLiteral("EMAIL")), QStringLiteral("a@x.test,,b@x.test"));
    const QString content = decoded.value(QStringLiteral("CONTENT"));
    EXPECT_TRUE(content.contains(QStringLiteral("\na=b&c\n")));
    EXPECT_TRUE(content.contains(QStringLiteral("tail ends with =")));
    EXPECT_TRUE(content.contains(QStringLiteral("(carol&co=1)")));
    EXPECT_EQ(ScheduleReports::replaceSpecialCharacters(QStringLiteral("x=y&z=")),
              QStringLiteral("x%3Dy%26z%3D"));
}

// The desktop note of a run names its kind, so the monitor titles and counts it as what it was.
TEST_F(Reports, TheNoteOfARunNamesItsKind)
{
    struct Case {
        const char *name;
        qint32 type;
        QVariant scheduledType, isLocalBackup;
    };
    const Case cases[] = {
        {"online backup", 0, {}, false},
        {"local backup", 1, {}, true},
        {"online restore", 2, QStringLiteral("Restore"), {}},
        {"local restore", 3, QStringLiteral("Restore"), {}},
    };
    logs->setStatus(QStringLiteral("Success"));
    counts(3, 3, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        data->setOperationType(c.type);
        const QVariantMap note = reports.showDesktopNotificationWithErrorMsg(QString(), true);
        ASSERT_FALSE(note.isEmpty());
        EXPECT_EQ(note.value(QStringLiteral("ScheduledType")), c.scheduledType);
        EXPECT_EQ(note.value(QStringLiteral("isLocalBackup")), c.isLocalBackup);
    }
}

TEST_F(Reports, ACancelledAccountGetsAtMostFiveMails)
{
    QuarvelOperationErrorDataModel error;
    error.setErrorCode(1001);
    reports.setErrorDataModel(error);
    int sent = 0;
    for (int i = 0; i < 7; ++i)
        sent += reports.shouldSendEmailNotificationForCancelledAccount() ? 1 : 0;
    EXPECT_EQ(sent, 5);
    const QString counter = w.profilePath(QStringLiteral("EmailNotificationAccountCanceled.plist"));
    EXPECT_EQ(PropertyList::readDictionary(counter).value(QStringLiteral("EmailNotificationCount")).toInt(),
              5);
}

TEST_F(Reports, QuotaPart)
{
    const QString file = w.accountFile("UserDetailsPath");
    ASSERT_TRUE(PropertyList::write(file, QVariantMap{{"TOTALQUOTASIZE", 0}, {"USEDQUOTASIZE", 12}}));
    // No total gives 0 %, not a division by zero.
    EXPECT_EQ(reports.constructDetailsforDesktopNotificationWindowForUser(w.user)
                  .value("PercentageQuota")
                  .toString(),
              QStringLiteral("0"));
    ASSERT_TRUE(PropertyList::write(file, QVariantMap{{"TOTALQUOTASIZE", 1000}, {"USEDQUOTASIZE", -3}}));
    const QVariantMap quota = ProfileQuotaFiles::getQuotaDetailsForUser(w.user);
    EXPECT_EQ(quota.value("USEDQUOTASIZE").toDouble(), 0.0);
    ASSERT_TRUE(PropertyList::write(file, QVariantMap{{"TOTALQUOTASIZE", 200}, {"USEDQUOTASIZE", 50}}));
    const QVariantMap part = reports.constructDetailsforDesktopNotificationWindowForUser(w.user);
    EXPECT_EQ(part.value("PercentageQuota").toString(), QStringLiteral("25"));
    EXPECT_EQ(part.value("Username").toString(), w.user);
    // The used space reads as the sidebar and the monitor write it (units of 1024): 964,292,608
    // bytes are 919.62 MB there, not 964.29 MB.
    ASSERT_TRUE(PropertyList::write(
        file, QVariantMap{{"TOTALQUOTASIZE", 2048}, {"USEDQUOTASIZE", 964292608.0 / 1048576.0}}));
    const QVariantMap shown = reports.constructDetailsforDesktopNotificationWindowForUser(w.user);
    EXPECT_EQ(shown.value("UsedQuota").toString(), QStringLiteral("919.62 MB"));
    EXPECT_EQ(shown.value("TotalQuota").toString(), QStringLiteral("2 GB"));

    // A quota file that is no regular file is not opened: it reads as nothing used, and the read
    // does not wait for a writer.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    const QVariantMap fromFifo = reports.constructDetailsforDesktopNotificationWindowForUser(w.user);
    EXPECT_EQ(fromFifo.value("PercentageQuota").toString(), QStringLiteral("0"));
    EXPECT_EQ(ProfileQuotaFiles::getQuotaDetailsForUser(w.user),
              (QVariantMap{{"TOTALQUOTASIZE", 0.0}, {"USEDQUOTASIZE", 0.0}}));
}
