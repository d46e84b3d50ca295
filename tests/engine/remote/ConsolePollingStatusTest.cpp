#include "tests/support/TestBundle.h"
#include "engine/remote/ConsoleDashboard.h"
#include "engine/remote/ConsolePollingStatus.h"
#include "engine/remote/RemoteEngineServices.h"
#include "common/utility/urlEncode.h"
#include "tests/engine/remote/ConsolePollingStatusTestAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace {

class AdoptRecorder : public RemoteEngineServices {
public:
    void receivedCoreOperationMessageWithDetails(const QVariantMap &) override {}
    void sendToProfile(const QVariantMap &, int, const QString &, const QString &, bool) override {}
    bool isNetworkReachable() const override { return true; }
    void stopAllOperationOnMachineAdopt(const QString &account, const QString &deviceId) override
    {
        stopped.append(account + QLatin1Char('/') + deviceId);
    }
    QStringList stopped;
};

// The server's side: the replies to give, oldest first (none left: no answer), and what was sent.
struct Server {
    std::deque<std::optional<QByteArray>> replies;
    QList<QPair<QString, QUrlQuery>> sent;
    QStringList urls;
    QList<bool> closed; // each request's "Connection: close"

    ConsolePollingStatus::Post post()
    {
        return
            [this](const QString &url, const QString &body, int *, bool close) -> std::optional<QByteArray> {
                sent.append({QUrl(url).path(), QUrlQuery(body.mid(1))});
                urls.append(url);
                closed.append(close);
                if (replies.empty())
                    return std::nullopt;
                const std::optional<QByteArray> next = std::move(replies.front());
                replies.pop_front();
                if (!next)
                    return std::nullopt;
                return *next;
            };
    }
    QList<QUrlQuery> to(const QString &path) const
    {
        QList<QUrlQuery> list;
        for (const auto &[where, query] : sent)
            if (where == path)
                list.append(query);
        return list;
    }
};

class ConsolePollingStatusTest : public ::testing::Test {
protected:
    std::unique_ptr<ConsolePollingStatus> status(qint64 serverSeconds = 1700000000)
    {
        auto made = std::make_unique<ConsolePollingStatus>(ConsolePollingStatus::Target{QStringLiteral("Ann"), QStringLiteral("p1"), QStringLiteral("MID"), QStringLiteral("127.0.0.1"),
                                   QStringLiteral("443"), urlEncode::encryptServerTime(serverSeconds)});
        made->setPost(server.post());
        return made;
    }
    static QString value(const QUrlQuery &query, const char *key) { return query.queryItemValue(key, QUrl::FullyDecoded); }

    TestBundle bundle;
    Server server;
};

TEST_F(ConsolePollingStatusTest, AWaitingBackupStatusLeavesItsFileOnlyOnceTheServerTookIt)
{
    const QString file = ConsoleDashboard::retryFilePath(QStringLiteral("Ann"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("<item inprogress=\"0\" status=\"1\" time=\"1700000000\"/>");
    out.close();

    auto pusher = status();
    EXPECT_FALSE(pusher->updateLastBackupStatusToServer()); // no answer
    EXPECT_TRUE(QFile::exists(file));
    server.replies.push_back(QByteArray(R"({"type":"ok"})"));
    EXPECT_TRUE(pusher->updateLastBackupStatusToServer());
    EXPECT_FALSE(QFile::exists(file));
    const QUrlQuery last = server.to("/push").last();
    EXPECT_EQ(value(last, "cname"), QStringLiteral("annMIDp1_bkpstatus"));
    EXPECT_EQ(urlEncode::decodePerRequirement(value(last, "content")),
              QStringLiteral("<item inprogress=\"0\" status=\"1\" time=\"1700000000\"/>"));
    EXPECT_EQ(value(last, "ps"), QStringLiteral("1"));
    EXPECT_FALSE(pusher->updateLastBackupStatusToServer()); // nothing waits any more
    EXPECT_EQ(server.to("/push").size(), 2);
}

TEST_F(ConsolePollingStatusTest, TheEmptyStatusGoesToTheBackupStatusChannelOnAClosedConnection)
{
    // The status server is on 443 whatever port the session's other requests use.
    auto pusher = std::make_unique<ConsolePollingStatus>(ConsolePollingStatus::Target{
        "Ann", "p1", "MID", "127.0.0.1", "8443", urlEncode::encryptServerTime(1700000000)});
    pusher->setPost(server.post());
    EXPECT_FALSE(pusher->updateStatusServer()); // no answer
    server.replies.push_back(QByteArray(R"({"type":"ok"})"));
    EXPECT_TRUE(pusher->updateStatusServer());
    ASSERT_EQ(server.to("/push").size(), 2);
    const QUrlQuery sent = server.to("/push").last();
    EXPECT_EQ(server.urls.last(), QStringLiteral("https://127.0.0.1:443/push"));
    EXPECT_EQ(server.closed, (QList<bool>{true, true}));
    EXPECT_EQ(value(sent, "cname"), QStringLiteral("annMIDp1_bkpstatus"));
    EXPECT_EQ(urlEncode::decodePerRequirement(value(sent, "content")),
              QStringLiteral("<item inprogress=\"\" status=\"\" time=\"\"/>"));
    EXPECT_EQ(value(sent, "ps"), QStringLiteral("1"));
    EXPECT_EQ(value(sent, "st"), urlEncode::encryptServerTime(1700000000));
}

TEST_F(ConsolePollingStatusTest, TheFinalStopItemNamesTheOperationAndItsProgressType)
{
    EXPECT_EQ(ConsolePollingStatus::finalStopItem("Restore", "ann", "3"),
              QStringLiteral("<item desc=\"?fullstop\" fname=\"\" type=\"\" fsize=\"\" cumsize=\"\" totrfsize=\"\" trfrate=\"\" "
                             "totpers=\"\" telapse=\"\" tleft=\"\" bckstart=\"0\" opType=\"Restore\" username=\"ann\" prgtype=\"3\" />"));
    server.replies.push_back(QByteArray("{}"));
    EXPECT_TRUE(status()->stopProgressWeb("Backup", "1", "B7"));
    EXPECT_EQ(value(server.to("/push").last(), "cname"), QStringLiteral("annMIDp1B7_progress"));
}

TEST_F(ConsolePollingStatusTest, TheDevicePushRetriesOnlyUnansweredRequestsAndAtMostFiveTimes)
{
    ConsolePollingStatusTestAccess::setDevicePushPause(std::chrono::milliseconds(1));
    const QVariantMap details{{"device_id", "D1"}, {"uid", "OLD"}, {"Profile", "old"}, {"dtime", "1699990000"}};
    auto pusher = status();
    // Two unanswered requests, then stored.
    server.replies = {std::nullopt, std::nullopt, QByteArray(R"({"870a8a4e":"content stored"})")};
    EXPECT_TRUE(pusher->pushDeviceInfoOnMachineAdopt(details));
    ASSERT_EQ(server.to("/cbpush").size(), 3);
    const QUrlQuery first = server.to("/cbpush").first();
    EXPECT_EQ(value(first, "did"), QStringLiteral("0r4tD16m9p"));
    EXPECT_EQ(value(first, "cname"), QStringLiteral("ann_browser"));
    EXPECT_EQ(value(first, "mid"), QStringLiteral("OLD"));
    EXPECT_EQ(value(first, "dtime"), QStringLiteral("1699990000"));
    // An answer that is not "content stored" ends the push at once.
    server.replies = {QByteArray(R"([{"type":"noop"}])")};
    EXPECT_FALSE(pusher->pushDeviceInfoOnMachineAdopt(details));
    EXPECT_EQ(server.to("/cbpush").size(), 4);
    // Never answered: five requests, then it gives up.
    server.replies.clear();
    EXPECT_FALSE(pusher->pushDeviceInfoOnMachineAdopt(details));
    EXPECT_EQ(server.to("/cbpush").size(), 9);
    ConsolePollingStatusTestAccess::setDevicePushPause(std::chrono::seconds(180));
}

TEST_F(ConsolePollingStatusTest, DeviceEntriesOfThisComputerOrTwoDaysOldAreRemovedAndThisOneStopsTheAccount)
{
    auto services = std::make_shared<AdoptRecorder>();
    RemoteEngineServices::install(services);
    for (int i = 0; i < 4; ++i)
        server.replies.push_back(QByteArray(R"({"type":"ok"})"));
    const qint64 now = 1700000000;
    auto checker = status(now);
    checker->checkForDeviceInfo({QVariantMap{{"did", "MINE"}, {"pname", "p9"}, {"mid", "M9"}},
                                QVariantMap{{"did", "FRESH"}, {"dtime", QString::number(now - 172799)}},
                                QVariantMap{{"did", "OLD"}, {"dtime", QString::number(now - 172800)}},
                                QVariantMap{{"did", "NOTIME"}}},
                               QStringLiteral("MINE"));
    QStringList removed;
    for (const QUrlQuery &query : server.to("/cbpush")) {
        EXPECT_EQ(value(query, "rm"), QStringLiteral("1"));
        removed.append(value(query, "did"));
    }
    EXPECT_EQ(removed, (QStringList{"MINE", "OLD"}));
    EXPECT_EQ(value(server.to("/cbpush").first(), "pname"), QStringLiteral("p9"));
    EXPECT_EQ(services->stopped, QStringList{"Ann/MINE"});
    RemoteEngineServices::install(nullptr);
}

} // namespace
