// What carries an operation's result beyond its own logs: messages, the session log and its
// upload record, the failed-days bookkeeping and the schedule follow-up.
#include "tests/engine/operations/OperationsTestSupport.h"

#include "engine/operations/QuarvelLogsDataModel.h"
#include "engine/operations/QuarvelOperationLogsController.h"
#include "engine/operations/QuarvelOperationMetaTypes.h"
#include "common/platform/PropertyList.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"
#include "engine/operations/QuarvelScheduleLogsController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {
class FakeSchedule : public QuarvelScheduleLogsController {
public:
    void setUserObject(const std::shared_ptr<QuarvelUserData> &) override {}
    void setOperationStatsModel(const QuarvelCoreOperationStatsModel &) override {}
    void setOpDataModel(const std::shared_ptr<QuarvelOperationDataModel> &) override {}
    void setErrorDataModel(const std::optional<QuarvelOperationErrorDataModel> &) override {}
    void setLogsDataModel(const std::shared_ptr<QuarvelLogsDataModel> &) override {}
    void createFilesAndDataForSchedulerNotificationWithCurrentOperationData() override {}
    void showScheduleLogs(const QString &message, bool details, bool email) override
    {
        shown << QStringLiteral("%1|%2|%3").arg(message).arg(details).arg(email);
    }
    QStringList shown;
};

struct Reports : testing::Test {
    explicit Reports(bool withService = false) : w(withService) {}
    OperationWorld w;
    std::shared_ptr<FakeSchedule> schedule = std::make_shared<FakeSchedule>();

    void SetUp() override
    {
        QuarvelScheduleLogsController::setFactory([this] { return schedule; });
        w.accountPath(QStringLiteral("BackupFailCountFilePath"));
    }
    void TearDown() override { QuarvelScheduleLogsController::setFactory(nullptr); }

    std::unique_ptr<QuarvelOperationLogsController> run(int startType, int completion, quint64 failures = 0,
                                                        int cancellation = 0,
                                                        int type = QuarvelOperationDataModel::OnlineBackup,
                                                        const QVariantMap &extra = {})
    {
        auto data = std::make_shared<QuarvelOperationDataModel>();
        data->setOperationType(type);
        data->setOperationExtraData(extra);
        data->setOperationStartType(startType);
        data->setOperationCancellationType(cancellation);
        data->setOperationNameForTrace(type == QuarvelOperationDataModel::OnlineRestore
                                           ? QStringLiteral("OnlineRestore")
                                           : QStringLiteral("OnlineBackup"));
        auto account = std::make_shared<QuarvelUserData>();
        account->setUserName(w.user);
        account->setPassword(QStringLiteral("secret"));
        account->setEncodedPwd(QStringLiteral("QVE1c2VjcmV0"));
        account->setMpcName(w.computer);
        auto logs = std::make_unique<QuarvelOperationLogsController>();
        logs->initializeLogsInfoWithUserData(account, w.profile, {data, {}, {}});
        logs->updateTaskStartStatusInLogFiles();
        data->setOperationCurrentState(completion == 3 ? 2 : completion == 2 ? 3 : 4);
        QuarvelCoreOperationStatsModel stats;
        stats.setFileCountConsideredForEngine(100);
        stats.setFileCountSuccessForEngine(100 - failures);
        stats.setFileCountFailureForEngine(failures);
        stats.setTotalBackedUpFileSizeForEngine(2048);
        logs->updateCompleteStatusInInLogFiles(
            completion, {{QStringLiteral("type"), QStringLiteral("operationProgress")},
                         {QStringLiteral("progressType"), 6},
                         {QStringLiteral("operationData"),
                          QVariantMap{{QStringLiteral("statsData"), QVariant::fromValue(stats)},
                                      {QStringLiteral("completionStatus"), completion == 3   ? 2
                                                                           : completion == 2 ? 1
                                                                                             : 0}}}});
        return logs;
    }

    QString bookkeeping() const { return w.accountPath(QStringLiteral("BackupFailCountFilePath")); }
};
} // namespace

TEST_F(Reports, TheCompletionMessageCarriesTextsAndGoesToTheAccountsApplications)
{
    LoopbackClient application(w.user, w.profile);
    LoopbackClient monitor(w.user, w.profile, false);
    run(0, 3);
    ASSERT_TRUE(application.waitForProgressType(6));
    const QVariantMap done = application.messages().last();
    const QVariantMap data = done.value(QStringLiteral("operationData")).toMap();
    const QVariantMap stats = data.value(QStringLiteral("statsData")).toMap();
    EXPECT_EQ(stats.value(QStringLiteral("fileCountConsideredForEngine")), QStringLiteral("100"));
    EXPECT_EQ(stats.value(QStringLiteral("totalBackedUpFileSizeForEngine")), QStringLiteral("2048"));
    EXPECT_FALSE(stats.contains(QStringLiteral("fileCountFailureForEngine")));
    EXPECT_EQ(stats.value(QStringLiteral("DidFailureCountMismatchOccur")), false);
    EXPECT_EQ(stats.value(QStringLiteral("errorString")),
              QStringLiteral(
                  "Unable to continue the operation. \nReason: Backup operation cancelled by the user."));
    EXPECT_EQ(data.value(QStringLiteral("shouldShowDisplaySummary")), QStringLiteral("1"));
    EXPECT_EQ(data.value(QStringLiteral("completionStatus")).toInt(), 2);

    // The monitor of the profile hears of the run in its logs view, but not of an interactive end.
    ASSERT_TRUE(spinUntil([&] { return monitor.messages().size() >= 2; }));
    ASSERT_TRUE(monitor.roundTrip());
    for (const QVariantMap &message : monitor.messages()) {
        EXPECT_EQ(message.value(QStringLiteral("type")), QStringLiteral("InProgressLog"));
        const QVariantMap entry = message.value(QStringLiteral("data")).toMap();
        EXPECT_EQ(entry.value(QStringLiteral("OperationCode")), QStringLiteral("1"));
        EXPECT_EQ(entry.value(QStringLiteral("username")), w.user);
    }
    EXPECT_EQ(monitor.messages().last().value(QStringLiteral("data")).toMap().value(QStringLiteral("Status")),
              QStringLiteral("Cancelled"));
}

// The applications get the manager's completion as it was, whatever the session log calls the
// run: a cancel because the computer was deleted is logged as a failure and still ends as a
// cancel, with the reason beside it.
TEST_F(Reports, TheCompletionKeepsTheManagersStatus)
{
    struct Case {
        int completion;
        quint64 failures;
        int cancellation;
        int expected;
        bool reason;
    };
    const Case cases[] = {
        {0, 3, 0, 0, false},
        {3, 0, 8, 2, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cancellation);
        LoopbackClient application(w.user, w.profile);
        run(0, c.completion, c.failures, c.cancellation);
        ASSERT_TRUE(application.waitForProgressType(6));
        const QVariantMap data = application.messages().last().value(QStringLiteral("operationData")).toMap();
        EXPECT_EQ(data.value(QStringLiteral("completionStatus")).toInt(), c.expected);
        const QVariantMap stats = data.value(QStringLiteral("statsData")).toMap();
        if (c.failures) {
            EXPECT_EQ(stats.value(QStringLiteral("fileCountFailureForEngine")), QString::number(c.failures));
        }
        if (c.reason) {
            EXPECT_EQ(stats.value(QStringLiteral("errorString")).toString(),
                      QStringLiteral("Unable to continue the operation. \nReason: Device deleted from account."));
        }
    }
}

// A restore that left files behind is never told to the applications as a success, whatever the
// manager's status: they would say the files came back.
TEST_F(Reports, ARestoreThatLeftFilesBehindEndsAsAFailure)
{
    for (const quint64 failures : {quint64(0), quint64(3)}) {
        SCOPED_TRACE(failures);
        LoopbackClient application(w.user, w.profile);
        run(0, 0, failures, 0, QuarvelOperationDataModel::OnlineRestore);
        ASSERT_TRUE(application.waitForProgressType(6));
        const QVariantMap data = application.messages().last().value(QStringLiteral("operationData")).toMap();
        EXPECT_EQ(data.value(QStringLiteral("completionStatus")).toInt(), failures ? 1 : 0);
    }
}

// A backup whose summary says it failed (files and a folder it could not read, or more failed
// files than the user lets pass) is told to the applications as a failure too; one its summary
// calls a success, a mostly-success among them, stays one.
TEST_F(Reports, ABackupItsSummaryCallsFailedEndsAsAFailure)
{
    const QVariantMap unreadFolder{{QStringLiteral("EDPermissionDeniedBackupsetFiles"), 1},
                                   {QStringLiteral("EDPermissionDeniedBackupsetFolders"), 1}};
    const struct {
        quint64 failures;
        QVariantMap extra;
        int expected;
        const char *said;
    } cases[] = {
        {0, {}, 0, "Backup operation completed successfully."},
        {3, {}, 0, "Backup operation completed successfully*."},
        {3, unreadFolder, 1, "Backup operation failed."},
        {40, {}, 1, "Backup operation failed."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.failures);
        LoopbackClient application(w.user, w.profile);
        const auto logs = run(0, 0, c.failures, 0, QuarvelOperationDataModel::OnlineBackup, c.extra);
        ASSERT_TRUE(application.waitForProgressType(6));
        const QVariantMap data = application.messages().last().value(QStringLiteral("operationData")).toMap();
        EXPECT_EQ(data.value(QStringLiteral("completionStatus")).toInt(), c.expected);
        const QString summary =
            readTextFile(logs->logsDataModel()->pathForDetailsLogFile() + QStringLiteral(".summary"));
        EXPECT_TRUE(summary.contains(QLatin1String(c.said))) << qPrintable(summary);
    }
}

TEST_F(Reports, AScheduledEndAlsoReachesTheMonitorsAndTheScheduleReport)
{
    LoopbackClient monitor(w.user, w.profile, false);
    const auto logs = run(1, 0, 3);
    ASSERT_TRUE(monitor.waitForProgressType(6));
    for (const QVariantMap &message : monitor.messages()) {
        if (message.value(QStringLiteral("progressType")).toInt() == 6) {
            EXPECT_EQ(message.value(QStringLiteral("operationData"))
                          .toMap()
                          .value(QStringLiteral("shouldShowDisplaySummary")),
                      QStringLiteral("0"));
        }
    }
    EXPECT_EQ(schedule->shown, QStringList({QStringLiteral("|1|1")}));

    // Stopped so that the schedule starts again: no schedule report.
    schedule->shown.clear();
    run(1, 3, 0, 5);
    EXPECT_TRUE(schedule->shown.isEmpty());
}

TEST_F(Reports, AnInteractiveEndNotifiesTheDesktopWithoutTheEmailUnlessTheUserStoppedIt)
{
    const struct {
        int completion;
        quint64 failures;
        int cancellation;
        QStringList shown;
    } cases[] = {
        {0, 0, 0, {QStringLiteral("|1|0")}},
        {2, 3, 0, {QStringLiteral("|1|0")}},
        {3, 0, 8, {QStringLiteral("|1|0")}}, // the device was deleted: a failure
        {3, 0, 0, {}},
        {3, 0, 6, {}},
    };
    for (const auto &c : cases) {
        schedule->shown.clear();
        run(0, c.completion, c.failures, c.cancellation);
        EXPECT_EQ(schedule->shown, c.shown) << c.completion << " " << c.cancellation;
    }
}

struct ReportsToTheService : Reports {
    ReportsToTheService() : Reports(true) {}
};

TEST_F(ReportsToTheService, TheSessionLogRecordAndSummaryOfAnOnlineBackup)
{
    ASSERT_TRUE(w.serviceStarted);
    const auto logs = run(0, 0, 3);
    const QString folder =
        w.accountPath(QStringLiteral("RootUserFolder")) + QStringLiteral("/SessionUpload/Mac/");
    QStringList records = QDir(folder).entryList({QStringLiteral("*.xml")}, QDir::Files);
    ASSERT_EQ(records.size(), 1) << qPrintable(folder);
    QFile record(folder + records.first());
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(record.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("<optype>Interactive backup</optype>"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("<status>Success*</status>")));

    QFile time(folder + QStringLiteral("BackupTime.txt"));
    ASSERT_TRUE(time.open(QIODevice::ReadOnly));
    EXPECT_TRUE(
        QDateTime::fromString(QString::fromUtf8(time.readAll()), QStringLiteral("yyyy-MM-dd HH:mm:ss"))
            .isValid());
    const QVariantMap counts = PropertyList::readDictionary(folder + QStringLiteral("FileCountInfo.plist"));
    EXPECT_EQ(counts.value(QStringLiteral("opType")), QStringLiteral("Backup"));
    EXPECT_EQ(counts.value(QStringLiteral("FileCount")), QStringLiteral("100"));
    EXPECT_EQ(counts.value(QStringLiteral("FailureCount")), QStringLiteral("3"));
    EXPECT_FALSE(counts.contains(QStringLiteral("AlreadyPresent")));

    // A mostly successful backup is posted with the letter "C".
    QFile journal(w.h.store() + QStringLiteral("/webapi-requests.jsonl"));
    ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
    QString summary;
    for (const QByteArray &line : journal.readAll().split('\n')) {
        const QVariantMap request = QJsonDocument::fromJson(line).toVariant().toMap();
        if (request.value(QStringLiteral("path")) == QLatin1String("/cgi-bin/quarvel_backup_summary.cgi"))
            summary = QString::fromUtf8(
                QByteArray::fromBase64(request.value(QStringLiteral("body")).toByteArray()));
    }
    EXPECT_TRUE(summary.contains(QStringLiteral("&backup_status=C&"))) << qPrintable(summary);
    EXPECT_TRUE(summary.contains(QStringLiteral("&device_name=Mac&")));
    EXPECT_TRUE(summary.contains(QStringLiteral("&backup_failure_file_count=3&")));
}

TEST_F(Reports, FailedScheduledDaysAreCountedOncePerDay)
{
    const QDateTime scheduled = QDateTime::currentDateTime().addDays(-2);
    ASSERT_TRUE(PropertyList::write(bookkeeping(), QVariantMap()));
    const auto logs = run(1, 0);
    logs->updateScheduleBackupStatusAndTimeForFailedDaysDesktopNotificationWithStatus(
        2, QStringLiteral("failed"), scheduled);
    QVariantMap record = PropertyList::readDictionary(bookkeeping());
    EXPECT_EQ(record.value(QStringLiteral("BackuoFailCount")).toInt(), 1);
    EXPECT_EQ(record.value(QStringLiteral("BackupFailUser")), w.user);
    EXPECT_EQ(record.value(QStringLiteral("IsPopShown")), false);
    EXPECT_TRUE(record.contains(QStringLiteral("BackupFailTime")));

    // Days after the recorded schedule time a failure counts again.
    logs->updateScheduleBackupStatusAndTimeForFailedDaysDesktopNotificationWithStatus(
        2, QStringLiteral("again"), QDateTime::currentDateTime());
    record = PropertyList::readDictionary(bookkeeping());
    EXPECT_EQ(record.value(QStringLiteral("BackuoFailCount")).toInt(), 2);
    EXPECT_EQ(record.value(QStringLiteral("BackupFailureMsg")), QStringLiteral("again"));

    // On the day of the recorded schedule time nothing changes.
    record.insert(QStringLiteral("ScheduleTime"), QDateTime::currentDateTime());
    ASSERT_TRUE(PropertyList::write(bookkeeping(), record));
    logs->updateScheduleBackupStatusAndTimeForFailedDaysDesktopNotificationWithStatus(
        2, QStringLiteral("third"), QDateTime::currentDateTime());
    EXPECT_EQ(PropertyList::readDictionary(bookkeeping()).value(QStringLiteral("BackupFailureMsg")),
              QStringLiteral("again"));

    // A successful online backup is noted as such.
    QFile::remove(bookkeeping());
    run(0, 0);
    EXPECT_FALSE(QFileInfo::exists(bookkeeping()));
    ASSERT_TRUE(PropertyList::write(bookkeeping(), QVariantMap{{QStringLiteral("BackuoFailCount"), 3}}));
    run(0, 0);
    EXPECT_TRUE(PropertyList::readDictionary(bookkeeping()).contains(QStringLiteral("BackupSuccessTime")));
}

// A scheduled backup that fails while no schedule time is known (no scheduler reports one) opens
// the record from now, without a failure time or an alert time.
TEST_F(Reports, AFirstScheduledFailureWithoutAScheduleTimeStartsNoFailureOrAlertTime)
{
    ASSERT_TRUE(PropertyList::write(bookkeeping(), QVariantMap()));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    run(1, 2);
    const QVariantMap record = PropertyList::readDictionary(bookkeeping());
    EXPECT_EQ(record.value(QStringLiteral("BackuoFailCount")).toInt(), 1);
    EXPECT_EQ(record.value(QStringLiteral("BackupFailUser")), w.user);
    EXPECT_TRUE(record.contains(QStringLiteral("BackupFailureMsg")));
    EXPECT_EQ(record.value(QStringLiteral("IsPopShown")), false);
    EXPECT_GE(record.value(QStringLiteral("ScheduleTime")).toDateTime(), before);
    EXPECT_FALSE(record.contains(QStringLiteral("BackupFailTime")));
    EXPECT_FALSE(record.contains(QStringLiteral("PoupNotifyTime")));
}

TEST_F(Reports, AScheduledJobThatDidNotRunIsLoggedWithoutMessages)
{
    w.writeSignIn();
    LoopbackClient application(w.user, w.profile);
    LoopbackClient monitor(w.user, w.profile, false);
    for (int skipped : {5, 1}) {
        schedule->shown.clear();
        QuarvelOperationLogsController logs;
        logs.setLogsUpdateType(skipped);
        logs.displayScheduleLogs({w.profile, w.user + QStringLiteral(": more"), QString(), 0, 0},
                                 QStringLiteral("Backup skipped as another backup is running"), true);
        EXPECT_EQ(logs.logsDataModel()->status(), QStringLiteral("Failure"));
        EXPECT_TRUE(QFileInfo::exists(logs.logsDataModel()->pathForDetailsLogFile()));
        EXPECT_TRUE(QFileInfo::exists(logs.logXmlFilePath()));
        EXPECT_EQ(logs.userObject()->userName(), w.user);
        EXPECT_EQ(logs.userObject()->mpcName(), w.computer);
        EXPECT_EQ(logs.logsDataModel()->isIntOrSchForBackupStr(), QStringLiteral("Scheduled backup"));
        EXPECT_EQ(schedule->shown.size(), skipped == 1 ? 0 : 1) << skipped;
    }
    ASSERT_TRUE(application.roundTrip());
    ASSERT_TRUE(monitor.roundTrip());
    EXPECT_TRUE(application.messages().isEmpty());
    EXPECT_TRUE(monitor.messages().isEmpty());
}
