#include "engine/legacy/LegacyStartPush.h"

#include "tests/engine/operations/QuarvelOperationLogsControllerTestAccess.h"
#include "tests/support/TestBundle.h"

#include "engine/foundation/ConnectedChannels.h"
#include "engine/foundation/UserDS.h"
#include "common/utility/urlEncode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace {

struct Session : ConnectedChannels {
    QString time = QStringLiteral("T0k3n");
    QString ip = QStringLiteral("127.0.0.1");
    void setStopOperation(bool) override {}
    QString serverTime() const override { return time; }
    QString serverIP() const override { return ip; }
    QString macID() const override { return QStringLiteral("MAC9"); }
};

} // namespace

TEST(LegacyStartPush, TheStartItemGoesToTheProfilesChannelOverHttps)
{
    Session session;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1765000000500, Qt::UTC);
    const auto post = LegacyStartPush::request(&session, "Ann.Lee", "work", now);
    ASSERT_TRUE(post);
    EXPECT_EQ(post->url, "https://127.0.0.1:443/push");
    ASSERT_TRUE(post->body.startsWith("?"));
    const QUrlQuery query(QString::fromUtf8(post->body.mid(1)));
    EXPECT_EQ(urlEncode::decodePerRequirement(query.queryItemValue("cname")), "ann.leeMAC9work_bkpstatus");
    EXPECT_EQ(urlEncode::decodePerRequirement(query.queryItemValue("content")),
              "<item inprogress=\"1\" status=\"0\" time=\"1765000000.500000\"/>");
    EXPECT_EQ(query.queryItemValue("con"), "1");
    EXPECT_EQ(query.queryItemValue("st"), "T0k3n");
    EXPECT_EQ(query.queryItemValue("ps"), "1");

    // No session, or one without its server time, gets no push.
    EXPECT_FALSE(LegacyStartPush::request(nullptr, "ann", "work", now));
    session.time.clear();
    EXPECT_FALSE(LegacyStartPush::request(&session, "ann", "work", now));
}

TEST(LegacyStartPush, AnAddressInTheClearIsNeverPosted)
{
    bool posted = false;
    QuarvelOperationLogsControllerTestAccess::setDashboardPoster(
        [&](const QuarvelOperationLogsController::DashboardPost &,
            QuarvelOperationLogsController::DashboardReply) { posted = true; });
    bool answered = false;
    bool ok = true;
    QuarvelOperationLogsController::postToDashboard({.url = "http://127.0.0.1:443/push"}, [&](bool good, const QByteArray &) {
        answered = true;
        ok = good;
    });
    EXPECT_FALSE(posted);
    EXPECT_TRUE(answered);
    EXPECT_FALSE(ok);
    QuarvelOperationLogsController::postToDashboard({.url = "https://127.0.0.1:443/push"}, {});
    EXPECT_TRUE(posted);
    QuarvelOperationLogsControllerTestAccess::setDashboardPoster(nullptr);
}

TEST(LegacyStartPush, TheEndItemCarriesTheJobsCodeOnTheSameChannel)
{
    Session session;
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1765000000000, Qt::UTC);
    for (const int code : {0, 1, 2}) {
        const auto post = LegacyStartPush::stopRequest(&session, "Ann", "work", code, now);
        ASSERT_TRUE(post);
        EXPECT_EQ(post->url, "https://127.0.0.1:443/push");
        const QUrlQuery query(QString::fromUtf8(post->body.mid(1)));
        EXPECT_EQ(urlEncode::decodePerRequirement(query.queryItemValue("cname")), "annMAC9work_bkpstatus");
        EXPECT_EQ(urlEncode::decodePerRequirement(query.queryItemValue("content")),
                  QString("<item inprogress=\"0\" status=\"%1\" time=\"1765000000.000000\"/>").arg(code));
    }
}

TEST(LegacyStartPush, AFinalStatusTheConsoleDidNotTakeWaitsInTheLastStatusFile)
{
    TestBundle bundle;
    auto session = std::make_shared<Session>();
    session->time = urlEncode::encryptServerTime(1765000000);
    const auto post = LegacyStartPush::finalRequest(session.get(), "ann", "work", 2);
    ASSERT_TRUE(post);
    const QString item = QString("<item inprogress=\"0\" status=\"2\" time=\"%1\"/>")
                             .arg(urlEncode::decrtyptServerTime(session->time));
    EXPECT_EQ(LegacyStartPush::content(*post), item) << "the session's own time";

    const QString statusFile = bundle.pathForKey("LastBackupStatus").replace("%@", "ann");
    QDir().mkpath(QFileInfo(statusFile).path());
    const QString me = QString::fromLocal8Bit(getpwuid(getuid())->pw_name);
    UserDS::userDsObject()->addConnChannel(session, me);
    QByteArray answer;
    QuarvelOperationLogsControllerTestAccess::setDashboardPoster(
        [&](const QuarvelOperationLogsController::DashboardPost &,
            QuarvelOperationLogsController::DashboardReply reply) { reply(true, answer); });
    LegacyStartPush::sendFinal("ann", me, 2);
    QFile kept(statusFile);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "an empty answer is no delivery";
    EXPECT_EQ(QString::fromUtf8(kept.readAll()), item);
    kept.close();
    answer = "ok";
    LegacyStartPush::sendFinal("ann", me, 0);
    EXPECT_FALSE(QFile::exists(statusFile)) << "a delivered status clears the waiting one";
    QuarvelOperationLogsControllerTestAccess::setDashboardPoster(nullptr);
    UserDS::userDsObject()->removeConnChannelsforProfile(me);
}

// A backup that filled its account is told at once as a failure with the local time, also to a
// session that has no server time yet; only a missing session gets nothing.
TEST(LegacyStartPush, AFullAccountIsToldAtOnceEvenWithoutTheServersTime)
{
    Session session;
    session.time.clear();
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1765000000250, Qt::UTC);
    const auto post = LegacyStartPush::overQuotaRequest(&session, "Ann", "work", now);
    ASSERT_TRUE(post);
    EXPECT_EQ(post->url, "https://127.0.0.1:443/push");
    const QUrlQuery query(QString::fromUtf8(post->body.mid(1)));
    EXPECT_EQ(urlEncode::decodePerRequirement(query.queryItemValue("cname")), "annMAC9work_bkpstatus");
    EXPECT_EQ(LegacyStartPush::content(*post), "<item inprogress=\"0\" status=\"1\" time=\"1765000000.250000\"/>");
    EXPECT_FALSE(LegacyStartPush::overQuotaRequest(nullptr, "Ann", "work", now));
}
