// What the web console learns of a running operation of the profile.
#include "tests/engine/operations/QuarvelOperationLogsControllerTestAccess.h"
#include "tests/engine/operations/OperationsTestSupport.h"

#include "common/platform/NotificationCenter.h"
#include "common/utility/urlEncode.h"
#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/UserDS.h"
#include "engine/operations/ProgressChannel.h"
#include "engine/operations/QuarvelFileProgressReport.h"
#include "engine/operations/QuarvelLogsDataModel.h"
#include "engine/operations/QuarvelOperationLogsController.h"
#include "engine/operations/QuarvelOperationMetaTypes.h"
#include "engine/operations/WebSocketChannel.h"
#include "engine/runner/QuarvelOperationDataModel.h"
#include "engine/runner/QuarvelUserData.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {
using namespace std::chrono_literals;

class FakeSocket : public WebSocketChannel {
public:
    void pushDataForChannel(const QString &channel, const QVariantMap &content) override
    {
        std::lock_guard lock(mLock);
        EXPECT_EQ(channel, QStringLiteral("progress"));
        mItems << content;
    }
    QList<QVariantMap> items() const
    {
        std::lock_guard lock(mLock);
        return mItems;
    }

private:
    mutable std::mutex mLock;
    QList<QVariantMap> mItems;
};

class FakeChannels : public ConnectedChannels {
public:
    void setStopOperation(bool) override {}
    bool shouldFollowPollingFlow() const override { return polling; }
    std::shared_ptr<WebSocketChannel> webSocketChannel() const override { return socket; }
    QList<std::shared_ptr<ProgressChannel>> progressChannels() const override { return channels; }
    QString serverTime() const override { return urlEncode::encryptServerTime(1700000000); }
    QString serverIP() const override { return QStringLiteral("127.0.0.1"); }
    QString macID() const override { return QStringLiteral("MAC1"); }
    void updateBackupStatusInDashboard(const QString &status, bool inProgress, bool) override
    {
        std::lock_guard lock(mLock);
        dashboard << QStringLiteral("%1 %2").arg(status).arg(inProgress);
    }
    QStringList dashboardCalls() const
    {
        std::lock_guard lock(mLock);
        return dashboard;
    }

    bool polling = false;
    std::shared_ptr<FakeSocket> socket = std::make_shared<FakeSocket>();
    QList<std::shared_ptr<ProgressChannel>> channels{std::make_shared<ProgressChannel>(),
                                                     std::make_shared<ProgressChannel>()};

private:
    mutable std::mutex mLock;
    QStringList dashboard;
};

QuarvelFileProgressReport progress(const QString &percentage)
{
    return QuarvelFileProgressReport(
        QVariantMap{{QStringLiteral("filename"), QStringLiteral("/data/a")},
                    {QStringLiteral("tansferMode"), QStringLiteral("[Incremental Backup]")},
                    {QStringLiteral("fileSizeInBytes"), 1234},
                    {QStringLiteral("Remotefilesize"), QStringLiteral("1.2 KB")},
                    {QStringLiteral("RemotePercentage"), percentage},
                    {QStringLiteral("RemoteCumulativeSize"), QStringLiteral("100")},
                    {QStringLiteral("RemoteTotalSize"), QStringLiteral("400")}});
}

// Waits for what the controller's own threads, or its clock, bring about.
bool eventually(const std::function<bool()> &condition)
{
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

QList<QVariantMap> withDescription(const QList<QVariantMap> &items, const QString &description)
{
    QList<QVariantMap> found;
    for (const QVariantMap &item : items)
        if (item.value(QStringLiteral("desc")).toString() == description)
            found << item;
    return found;
}

struct RemoteConsole : testing::Test {
    OperationWorld w;
    std::shared_ptr<FakeChannels> channels = std::make_shared<FakeChannels>();

    void SetUp() override { UserDS::userDsObject()->addConnChannel(channels, w.profile); }
    void TearDown() override { UserDS::userDsObject()->removeConnChannelsforProfile(w.profile); }

    std::unique_ptr<QuarvelOperationLogsController> start(int type = 0)
    {
        auto data = std::make_shared<QuarvelOperationDataModel>();
        data->setOperationType(type);
        data->setOperationDetailedType(type == 2 ? 2 : 0);
        data->setOperationNameForTrace(QuarvelOperationDataModel::nameOfOperationType(type));
        auto account = std::make_shared<QuarvelUserData>();
        account->setUserName(w.user);
        auto logs = std::make_unique<QuarvelOperationLogsController>();
        logs->setRemotePreparingInterval(30ms);
        logs->setRemoteProgressPeriod(100ms);
        logs->initializeLogsInfoWithUserData(account, w.profile, {data, {}, {}});
        logs->updateTaskStartStatusInLogFiles();
        return logs;
    }
};
} // namespace

TEST_F(RemoteConsole, WebSocketFlowPreparesThenPacesProgressThenStops)
{
    const auto logs = start();
    // A long period while the test looks at what goes within it.
    logs->setRemoteProgressPeriod(1h);
    ASSERT_TRUE(eventually([&] { return channels->socket->items().size() >= 2; }));
    for (const QVariantMap &item : channels->socket->items()) {
        EXPECT_EQ(item.value(QStringLiteral("desc")), QStringLiteral("MSG_PREP_FILE_LIST"));
        EXPECT_EQ(item.value(QStringLiteral("prgtype")), QStringLiteral("1"));
        EXPECT_EQ(item.value(QStringLiteral("bkpSetName")),
                  QStringLiteral("Default BackupSet_%1").arg(w.profile));
    }
    const auto progressItems = [&] { return withDescription(channels->socket->items(), QString()); };

    // Within the period since the start nothing goes; after it the first item stops the preparing.
    logs->sendRemoteOperationProgressWithData(progress(QStringLiteral("30")), false);
    EXPECT_TRUE(progressItems().isEmpty());
    constexpr auto period = 50ms;
    logs->setRemoteProgressPeriod(period);
    const auto periodPassed = [&] {
        return QuarvelOperationLogsControllerTestAccess::remoteProgressLastUpdateDate(*logs).msecsTo(
                   QDateTime::currentDateTimeUtc()) > period.count();
    };
    ASSERT_TRUE(eventually(periodPassed));
    logs->sendRemoteOperationProgressWithData(progress(QStringLiteral("30")), false);
    ASSERT_EQ(progressItems().size(), 1);
    const QVariantMap first = progressItems().first();
    EXPECT_EQ(first.value(QStringLiteral("type")), QStringLiteral("2"));
    EXPECT_EQ(first.value(QStringLiteral("fsize")), QStringLiteral("1234"));
    // Before the lists are complete the percentage shows 0 and holds nothing back.
    EXPECT_EQ(first.value(QStringLiteral("totpers")), QStringLiteral("0"));
    ASSERT_TRUE(eventually(periodPassed));
    logs->sendRemoteOperationProgressWithData(progress(QStringLiteral("20")), true);
    ASSERT_EQ(progressItems().size(), 2);
    EXPECT_EQ(progressItems().last().value(QStringLiteral("totpers")), QStringLiteral("20"));
    // Once it counts, a lower percentage is dropped.
    ASSERT_TRUE(eventually(periodPassed));
    logs->sendRemoteOperationProgressWithData(progress(QStringLiteral("10")), true);
    EXPECT_EQ(progressItems().size(), 2);

    logs->completeUpdatingRemoteProgressChannel();
    EXPECT_EQ(channels->socket->items().last().value(QStringLiteral("desc")), QStringLiteral("?stop"));
    EXPECT_TRUE(logs->stopUpdatingRemoteWithPreparingFileList());
}

TEST_F(RemoteConsole, PollingFlowQueuesItemsInEveryProgressChannel)
{
    channels->polling = true;
    const auto logs = start(2);
    for (const auto &channel : channels->channels) {
        ASSERT_TRUE(eventually([&] { return channel->requestQueue().count() >= 1; }));
        EXPECT_TRUE(channel->requestQueue().items().first().startsWith(
            QStringLiteral("<item desc=\"MSG_PREP_FILE_LIST\" fname=\"\" type=\"\"")));
        EXPECT_TRUE(channel->requestQueue().items().first().contains(QStringLiteral("opType=\"Restore\"")));
    }
    ASSERT_TRUE(eventually([&] {
        return QuarvelOperationLogsControllerTestAccess::remoteProgressLastUpdateDate(*logs).msecsTo(
                   QDateTime::currentDateTimeUtc()) > 100;
    }));
    logs->sendRemoteOperationProgressWithData(progress(QStringLiteral("40")), true);
    for (const auto &channel : channels->channels) {
        // The waiting preparing items made way for the first progress item.
        ASSERT_EQ(channel->requestQueue().count(), 1);
        const QString item = channel->requestQueue().items().first();
        EXPECT_TRUE(
            item.contains(QStringLiteral("fname=\"/data/a\" type=\"2\" fsize=\"1.2 KB\" cumsize=\"100\" "
                                         "totrfsize=\"400\"")))
            << qPrintable(item);
        EXPECT_TRUE(item.contains(QStringLiteral("totpers=\"40\"")));
        EXPECT_TRUE(item.contains(QStringLiteral("prgtype=\"3\"")));
    }
    logs->completeUpdatingRemoteProgressChannel();
    for (const auto &channel : channels->channels) {
        ASSERT_EQ(channel->requestQueue().count(), 1);
        EXPECT_TRUE(
            channel->requestQueue().items().first().startsWith(QStringLiteral("<item desc=\"?stop\"")));
    }
}

TEST_F(RemoteConsole, DashboardStatusOverTheWebSocket)
{
    const auto logs = start();
    logs->opDataModel()->setOperationCurrentState(4);
    QuarvelCoreOperationStatsModel stats;
    stats.setFileCountConsideredForEngine(1);
    stats.setFileCountSuccessForEngine(1);
    logs->updateCompleteStatusInInLogFiles(
        0, {{QStringLiteral("operationData"),
             QVariantMap{{QStringLiteral("statsData"), QVariant::fromValue(stats)}}}});
    EXPECT_EQ(channels->dashboardCalls(),
              QStringList({QStringLiteral("1700000000_3_0 1"), QStringLiteral("1700000000_0_0 0")}));
}

TEST_F(RemoteConsole, PollingDashboardPostsOnlyOverHttpsAndKeepsAFailedFinalStatus)
{
    channels->polling = true;
    const QString lastStatus = w.accountPath(QStringLiteral("LastBackupStatus"));
    std::mutex lock;
    QList<QuarvelOperationLogsController::DashboardPost> posts;
    QuarvelOperationLogsControllerTestAccess::setDashboardPoster(
        [&](const QuarvelOperationLogsController::DashboardPost &post,
            QuarvelOperationLogsController::DashboardReply reply) {
            {
                std::lock_guard guard(lock);
                posts << post;
            }
            reply(false, {});
        });
    const auto logs = start();
    QStringList statuses;
    const auto token = NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("logOperationStatus"), nullptr, [&](const Notification &n) {
            statuses << n.userInfo.value(QStringLiteral("Data"))
                            .toMap()
                            .value(QStringLiteral("Status"))
                            .toString();
        });
    logs->opDataModel()->setOperationCurrentState(3);
    QuarvelOperationErrorDataModel error;
    error.setErrorDescription(QStringLiteral("Connection Failed."));
    logs->updateCompleteStatusInInLogFiles(
        2, {{QStringLiteral("operationData"),
             QVariantMap{{QStringLiteral("statsData"), QVariant::fromValue(QuarvelCoreOperationStatsModel())},
                         {QStringLiteral("errorData"), QVariant::fromValue(error)}}}});
    NotificationCenter::defaultCenter().removeObserver(token);
    QuarvelOperationLogsControllerTestAccess::setDashboardPoster(nullptr);

    std::lock_guard guard(lock);
    ASSERT_EQ(posts.size(), 2);
    for (const auto &post : std::as_const(posts)) {
        EXPECT_EQ(post.url, QStringLiteral("https://127.0.0.1:443/push"));
        EXPECT_EQ(post.headers.value(QStringLiteral("Content-Type")),
                  QStringLiteral("application/x-www-form-urlencoded"));
        EXPECT_TRUE(post.body.startsWith("?cname=carolMAC1"));
        EXPECT_FALSE(post.body.contains("pw"));
    }
    const QString element = QStringLiteral("<item inprogress=\"0\" status=\"1\" time=\"1700000000\"/>");
    EXPECT_TRUE(posts.last().body.contains(urlEncode::encodePerRequirement(element).toUtf8()));
    QFile last(lastStatus);
    ASSERT_TRUE(last.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(last.readAll()), element);
    EXPECT_EQ(statuses, QStringList({QStringLiteral("1_0")}));
}
