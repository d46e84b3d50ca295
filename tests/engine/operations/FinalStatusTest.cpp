// The final status of an operation and its report texts.
#include "tests/engine/operations/OperationsTestSupport.h"

#include "engine/foundation/LocalMessageSocket.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/QuarvelLogsDataModel.h"
#include "engine/operations/QuarvelOperationLogsController.h"
#include "engine/operations/QuarvelOperationMetaTypes.h"
#include "common/platform/PropertyList.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {
// An application's connection: the messages written to it, decoded.
class Application : public LocalMessageSocket {
public:
    void writeData(const QByteArray &data, long) override
    {
        messages << QJsonDocument::fromJson(data.mid(8)).toVariant().toMap();
    }
    quint16 localPort() const override { return 0; }
    QList<QVariantMap> messages;
};

struct RunCase {
    int type = 0;       // operation type
    int completion = 0; // 0 completed, 2 failed, 3 cancelled
    int cancellation = 0;
    int state = 4;
    quint64 considered = 100;
    quint64 success = 100;
    quint64 failure = 0;
    quint64 special = 0;
    bool mismatch = false;
    int errorType = -1; // no error record
};

struct Expected {
    QString status;
    qint64 code;
    QString finalText;
};

struct FinalStatus : testing::Test {
    OperationWorld w;

    std::unique_ptr<QuarvelOperationLogsController> complete(const RunCase &run, int startType = 0)
    {
        auto data = std::make_shared<QuarvelOperationDataModel>();
        data->setOperationType(run.type);
        data->setOperationDetailedType(run.type == 0 ? 0 : run.type == 2 ? 2 : 8);
        data->setOperationStartType(startType);
        data->setOperationCancellationType(run.cancellation);
        data->setOperationCurrentState(run.state);
        data->setOperationNameForTrace(QuarvelOperationDataModel::nameOfOperationType(run.type));
        auto user = std::make_shared<QuarvelUserData>();
        user->setUserName(w.user);
        user->setMpcName(w.computer);
        auto logs = std::make_unique<QuarvelOperationLogsController>();
        logs->initializeLogsInfoWithUserData(user, w.profile, {data, {}, {}});
        logs->updateTaskStartStatusInLogFiles();

        QuarvelCoreOperationStatsModel stats;
        stats.setFileCountConsideredForEngine(run.considered);
        stats.setFileCountSuccessForEngine(run.success);
        stats.setFileCountFailureForEngine(run.failure);
        stats.setFileCountSpecialErrorForEngine(run.special);
        stats.setDidFailureCountMismatchOccur(run.mismatch);
        QVariantMap operationData{{QStringLiteral("statsData"), QVariant::fromValue(stats)}};
        if (run.errorType >= 0) {
            QuarvelOperationErrorDataModel error;
            error.setErrorDescription(
                QStringLiteral("Connection Failed. Unable to connect to the server. Try later"));
            error.setFailureType(run.errorType);
            operationData.insert(QStringLiteral("errorData"), QVariant::fromValue(error));
        }
        logs->updateCompleteStatusInInLogFiles(run.completion,
                                               {{QStringLiteral("operationData"), operationData}});
        return logs;
    }
};
} // namespace

TEST_F(FinalStatus, TheStatusTable)
{
    struct Case {
        const char *what;
        RunCase run;
        Expected expected;
    } cases[] = {
        {"3 of 100 failed: mostly a success",
         {0, 0, 0, 4, 100, 97, 3},
         {"Success*", 0, "Backup operation completed successfully*."}},
        {"5 of 100 failed: the limit itself",
         {0, 0, 0, 4, 100, 95, 5},
         {"Success*", 0, "Backup operation completed successfully*."}},
        {"6 of 100 failed", {0, 0, 0, 4, 100, 94, 6}, {"Failure", 1, "Backup operation failed."}},
        {"3 of 100 failed and the counts did not add up",
         {0, 0, 0, 4, 100, 97, 3, 0, true},
         {"Failure", 1, "Backup operation failed."}},
        {"missing files above their own limit",
         {0, 0, 0, 4, 100, 94, 6, 6},
         {"Failure", 1, "Backup operation failed."}},
        {"missing files within the limits",
         {0, 0, 0, 4, 100, 97, 3, 3},
         {"Success*", 0, "Backup operation completed successfully*."}},
        {"everything failed", {0, 0, 0, 4, 2, 0, 2}, {"Failure", 1, "Backup operation failed."}},
        {"clean run", {0, 0, 0, 4, 10, 10, 0}, {"Success", 0, "Backup operation completed successfully."}},
        {"clean run with a count mismatch",
         {0, 0, 0, 4, 10, 10, 0, 0, true},
         {"Failure", 1, "Backup operation failed."}},
        {"failed run that considered nothing",
         {0, 2, 0, 3, 0, 0, 0},
         {"Failure", 1, "Backup operation failed.\nThere are no files to backup."}},
        {"completed run that considered nothing",
         {0, 0, 0, 4, 0, 0, 0},
         {"Failure", 1, "Backup operation failed.\nThere are no files to backup."}},
        {"failed run with an error",
         {0, 2, 0, 3, 10, 4, 0, 0, false, 2},
         {"Failure", 1, "Backup operation failed."}},
        {"cancelled by the user",
         {0, 3, 0, 2, 10, 4},
         {"Cancelled", 2, "Backup operation cancelled by the user."}},
        {"cancelled as the backup set changed",
         {0, 3, 5, 2, 10, 4},
         {"Cancelled", 2, "Backup operation cancelled since backup set is changed during on going backup."}},
        {"device deleted from the account",
         {0, 3, 8, 2, 10, 4},
         {"Failure", 1, "Unable to perform the backup operation.\nReason: Device deleted from account"}},
        {"restore with a failed file", {2, 0, 0, 4, 10, 9, 1}, {"Failure", 1, "Restore operation failed."}},
        // Engine errors end in a failure whatever kind of error was recorded last.
        {"restore with a failed file after a retry error",
         {2, 0, 0, 4, 10, 9, 1, 0, false, 2},
         {"Failure", 1, "Restore operation failed."}},
        {"clean restore", {2, 0, 0, 4, 10, 10}, {"Success", 0, "Restore operation completed successfully."}},
    };
    for (const Case &c : cases) {
        const auto logs = complete(c.run);
        const QuarvelLogsDataModel &model = *logs->logsDataModel();
        EXPECT_EQ(model.status(), c.expected.status) << c.what;
        EXPECT_EQ(model.statusCode(), c.expected.code) << c.what;
        EXPECT_EQ(model.finalStatusStr(), c.expected.finalText) << c.what;
        EXPECT_EQ(model.opExtraData().contains(QStringLiteral("NOTE: Success* denotes")),
                  c.expected.status == QLatin1String("Success*"))
            << c.what;
    }
}

TEST_F(FinalStatus, TheUsersOwnLimitsDecideMostlySuccess)
{
    w.writeSettings(
        {{QStringLiteral("NotifyFaiulreValue"), 10}, {QStringLiteral("NotifySpecialFailureValue"), 1}});
    EXPECT_EQ(complete({0, 0, 0, 4, 100, 92, 8})->logsDataModel()->status(), QStringLiteral("Success*"));
    EXPECT_EQ(complete({0, 0, 0, 4, 100, 92, 8, 2})->logsDataModel()->status(), QStringLiteral("Failure"));
}

TEST_F(FinalStatus, CountTextsAndNotes)
{
    const auto logs = complete({0, 0, 0, 4, 12, 9, 1});
    const QuarvelLogsDataModel &model = *logs->logsDataModel();
    EXPECT_EQ(model.fileCountInfoStr(), QStringLiteral("\nFiles considered for backup: 12"
                                                       "\nFiles already present in your account: 0"
                                                       "\nFiles backed up now: 9  Size: 0 bytes"
                                                       "\nFiles failed to backup: 1"));

    // A storage account without deduplication that found files in sync gets the trash note.
    auto data = std::make_shared<QuarvelOperationDataModel>();
    data->setOperationNameForTrace(QStringLiteral("OnlineBackup"));
    auto user = std::make_shared<QuarvelUserData>();
    user->setUserName(w.user);
    QuarvelOperationLogsController sync;
    sync.initializeLogsInfoWithUserData(user, w.profile, {data, {}, {}});
    QuarvelCoreOperationStatsModel stats;
    stats.setFileCountConsideredForEngine(5);
    stats.setFileCountSuccessForEngine(3);
    stats.setFileCountSyncForEngine(2);
    data->setOperationCurrentState(4);
    sync.updateCompleteStatusInInLogFiles(
        0, {{QStringLiteral("operationData"),
             QVariantMap{{QStringLiteral("statsData"), QVariant::fromValue(stats)}}}});
    EXPECT_TRUE(sync.logsDataModel()->fileCountInfoStr().contains(
        QStringLiteral("Files already present* in your account: 2")));
    EXPECT_TRUE(sync.logsDataModel()->opExtraData().contains(QStringLiteral("If files are in Trash")));
}

TEST_F(FinalStatus, ACutOffCancellationNamesTheCutOffTimeInTheSummary)
{
    const QDateTime cutOff = QDateTime::currentDateTime();
    const QString details = w.home() + QStringLiteral("/.local/share/Quarvel/NotificationDetailsRoot.plist");
    QDir().mkpath(QFileInfo(details).absolutePath());
    ASSERT_TRUE(PropertyList::write(details, QVariantMap{{QStringLiteral("CutoffTimeKey"), cutOff}}));
    const auto logs = complete({0, 3, 1, 2, 10, 4});
    QFile summary(logs->logsDataModel()->pathForDetailsLogFile() + QStringLiteral(".summary"));
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(summary.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("Backup operation cancelled due to cut off time (")));
    EXPECT_TRUE(text.contains(logs->getCutOfTime()));
    EXPECT_FALSE(logs->getCutOfTime().isEmpty());
    EXPECT_FALSE(text.contains(logs->logsDataModel()->finalStatusStr()));
}

TEST_F(FinalStatus, ReasonsOfACancellation)
{
    const QStringList reasons{QStringLiteral("by the user"),
                              QString(),
                              QStringLiteral("due to low battery"),
                              QStringLiteral("since user clicked on Verify Now button"),
                              QStringLiteral("since exclude settings are modified"),
                              QStringLiteral("since backup set is changed during on going backup"),
                              QStringLiteral("by the user"),
                              QStringLiteral(""),
                              QStringLiteral("Device deleted from account"),
                              QStringLiteral("as user modified CPU optimization settings")};
    for (int type = 0; type < reasons.size(); ++type) {
        if (type == 1)
            continue; // the cut-off reason carries the time
        RunCase run{0, 3, type, 2, 1, 0};
        EXPECT_EQ(complete(run)->setReasonForCancel(), reasons.at(type)) << type;
    }
    EXPECT_EQ(complete({0, 3, 6, 2, 1, 0}, 2)->setReasonForCancel(),
              QStringLiteral("as interactive/scheduled backup is initiated"));
}

// The application shows a failed run's reason from its completion: every failure has one, also
// when no error record named it (a set of only missing items, files the engine could not send).
TEST_F(FinalStatus, EveryFailureTellsTheApplicationWhy)
{
    struct Case {
        const char *what;
        RunCase run;
        const char *reason;
    } cases[] = {
        {"a set whose items were not found", {0, 0, 0, 4, 0, 0, 0}, "There are no files to backup"},
        {"a restore of a file the engine could not restore", {2, 0, 0, 4, 1, 0, 1}, "1 file(s) could not be restored"},
        {"counts that did not add up", {0, 0, 0, 4, 10, 10, 0, 0, true}, "unexpected error"},
        {"an error record", {0, 2, 0, 3, 10, 4, 0, 0, false, 2}, "Unable to connect to the server"},
    };
    for (const Case &c : cases) {
        const auto application = std::make_shared<Application>();
        UserDS::userDsObject()->addEntryForUser(w.user, w.profile, application, true);
        complete(c.run);
        UserDS::userDsObject()->removeUserOnLogout(w.user, w.profile);
        QString reason;
        for (const QVariantMap &message : std::as_const(application->messages)) {
            const QVariantMap statistics = message.value("operationData").toMap().value("statsData").toMap();
            if (statistics.contains("fileCountConsideredForEngine"))
                reason = statistics.value("errorString").toString();
        }
        EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << c.what << ": " << reason.toStdString();
    }
}
