#include "tests/engine/remote/ConsoleFixture.h"
#include "common/platform/SerialQueue.h"
#include "engine/remote/RemoteConnectionFormat.h"
#include "engine/remote/RemoteLoginToken.h"
#include "engine/remote/SettingsStoreTransport.h"
#include "common/utility/urlEncode.h"
#include "engine/remote/StoreRequestRecord.h"
#include "tests/engine/remote/SettingsStoreTransportTestAccess.h"
#include "tests/engine/remote/RemoteLoginTokenTestAccess.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kTokenScript = QStringLiteral("/quarvel/viewjsp/RemoteLogin.jsp");

QVariantMap addressing()
{
    return {{QStringLiteral("cname"), QStringLiteral("c")},
            {QStringLiteral("aname"), QStringLiteral("a")},
            {QStringLiteral("pname"), QStringLiteral("p")},
            {QStringLiteral("mid"), QStringLiteral("m")}};
}

TEST(SettingsStoreRecordTest, ContentRowsAndReadModeFollowTheRequestKind)
{
    struct Case {
        const char *name;
        QVariantMap extra;
        QString channelType;
        QVariantList rows;
        bool hasOperation;
    };
    const QVariantMap row{{QStringLiteral("k"), QStringLiteral("v")}};
    const Case cases[] = {
        {"only addressing keys: one empty row", {}, QStringLiteral("insert"), {QVariantMap()}, false},
        {"the caller's read mode stays in the row",
         {{QStringLiteral("operation"), QStringLiteral("pkey")}},
         QStringLiteral("read"),
         {QVariantMap{{QStringLiteral("operation"), QStringLiteral("pkey")}}},
         true},
        {"a content dictionary becomes one row", {{QStringLiteral("content"), row}}, QStringLiteral("insert"), {row}, false},
        {"a content list stays", {{QStringLiteral("content"), QVariantList{row, row}}}, QStringLiteral("insert"), {row, row}, false},
        {"no read mode unless exactly read", {}, QStringLiteral("Read"), {QVariantMap()}, false},
    };
    for (const Case &c : cases) {
        QVariantMap content = addressing();
        for (auto it = c.extra.cbegin(); it != c.extra.cend(); ++it)
            content.insert(it.key(), it.value());
        const QVariantMap record = StoreRequestRecord::build(content, QStringLiteral("settings"),
                                                             c.channelType, QStringLiteral("pkey"));
        EXPECT_EQ(record.value(QStringLiteral("content")).toList(), c.rows) << c.name;
        EXPECT_EQ(record.contains(QStringLiteral("operation")), c.hasOperation) << c.name;
        EXPECT_EQ(record.value(QStringLiteral("cname")).toString(), QStringLiteral("c")) << c.name;
        EXPECT_EQ(record.value(QStringLiteral("mid")).toString(), QStringLiteral("m")) << c.name;
        EXPECT_EQ(record.value(QStringLiteral("table")).toString(), QStringLiteral("settings")) << c.name;
    }
    // The REST body carries the record in base64 after the endpoint.
    const QString body = SettingsStoreTransport::restBody(addressing(), QStringLiteral("ZW5k"), QStringLiteral("logs"),
                                                          QStringLiteral("insert"), QString());
    ASSERT_TRUE(body.startsWith(QStringLiteral("?endpoint=ZW5k&data=")));
    const auto json = urlEncode::base64DecodeString(body.mid(QStringLiteral("?endpoint=ZW5k&data=").size()));
    ASSERT_TRUE(json);
    EXPECT_EQ(QJsonDocument::fromJson(*json).object().value(QStringLiteral("table")).toString(), QStringLiteral("logs"));
}

class SettingsStoreTransportTest : public SignedInConsoleFixture {
protected:
    void SetUp() override
    {
        SignedInConsoleFixture::SetUp();
        SettingsStoreTransportTestAccess::setPauses(std::chrono::milliseconds(10),
                                                    std::chrono::milliseconds(10));
        RemoteLoginTokenTestAccess::setRetryPause(std::chrono::milliseconds(10));
        RemoteLoginToken::clearFetchTimes();
    }
    void TearDown() override
    {
        SettingsStoreTransportTestAccess::setPauses(std::chrono::seconds(2), std::chrono::seconds(120));
        RemoteLoginTokenTestAccess::setRetryPause(std::chrono::seconds(120));
        SignedInConsoleFixture::TearDown();
    }
    QString url() const
    {
        return RemoteConnectionFormat::storeSocketUrl(QStringLiteral("127.0.0.1"), RemoteConnectionFormat::serverPort(),
                                                      QLatin1String(kUser), QString());
    }
    QVariantMap content(const QVariantMap &row) const
    {
        return {{QStringLiteral("cname"), QLatin1String(kUser)},
                {QStringLiteral("aname"), QLatin1String(kUser)},
                {QStringLiteral("pname"), profile},
                {QStringLiteral("mid"), QStringLiteral("MID1")},
                {QStringLiteral("content"), QVariantList{row}}};
    }
};

TEST_F(SettingsStoreTransportTest, WithoutATokenThreeTriesConnectNowhere)
{
    EXPECT_FALSE(SettingsStoreTransport::writeToDB(url(), content({}), QStringLiteral("settings"), QString(), 0));
    EXPECT_FALSE(SettingsStoreTransport::readFromDB(url(), content({}), QStringLiteral("settings"), QString(), 0));
    EXPECT_TRUE(console->journal(QStringLiteral("store-requests.jsonl")).isEmpty());
}

TEST_F(SettingsStoreTransportTest, AWriteStoresItsRowAndAReadFindsIt)
{
    const QString token = urlEncode::encryptServerTime(QDateTime::currentSecsSinceEpoch());
    const auto written = SettingsStoreTransport::writeToDB(url(), content({{QStringLiteral("chk_cdp"), QStringLiteral("1")}}),
                                                           QStringLiteral("settings"), token, true);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->value(QStringLiteral("status")).toString(), QStringLiteral("success"));
    QVariantMap query = content({});
    query.remove(QStringLiteral("content"));
    query.insert(QStringLiteral("operation"), QStringLiteral("pkey"));
    const auto read = SettingsStoreTransport::readFromDB(url(), query, QStringLiteral("settings"), token, true);
    ASSERT_TRUE(read);
    const QVariantList rows = read->value(QStringLiteral("content")).toList();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().toMap().value(QStringLiteral("chk_cdp")).toString(), QStringLiteral("1"));
}

TEST_F(SettingsStoreTransportTest, ARefusedTokenIsRenewedOnceAndTheWriteGoesThrough)
{
    signIn(QStringLiteral("127.0.0.1"));
    ASSERT_EQ(console->run({QStringLiteral("--revoke")}), 0);
    const QString old = urlEncode::encryptServerTime(1600000000);
    const auto written = SettingsStoreTransport::writeToDB(url(), content({{QStringLiteral("k"), QStringLiteral("v")}}),
                                                           QStringLiteral("settings"), old, 0);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->value(QStringLiteral("status")).toString(), QStringLiteral("success"));
    EXPECT_EQ(journalCount(kTokenScript), 1);
    EXPECT_TRUE(RemoteLoginTokenTestAccess::lastFetch(QLatin1String(kUser), profile).isValid());
}

TEST_F(SettingsStoreTransportTest, TokenFetchesAreLimitedPerProfileAndRetriedWhileEmpty)
{
    signIn(QStringLiteral("127.0.0.1"));
    const auto first = RemoteLoginToken::fetchWithRetry(QLatin1String(kUser), profile);
    EXPECT_FALSE(RemoteLoginToken::tokenOf(first).isEmpty());
    // Within 120 s nothing is asked: three tries give nothing and the service saw one request.
    EXPECT_FALSE(RemoteLoginToken::fetchWithRetry(QLatin1String(kUser), profile));
    EXPECT_EQ(journalCount(kTokenScript), 1);
    // A deleted computer forgets the times; a refused password gives no token (three requests).
    RemoteLoginToken::clearFetchTimes();
    signIn(QStringLiteral("127.0.0.1"), true, {{QStringLiteral("Password"), encryptedString(QStringLiteral("wrong"))}});
    const auto refused = RemoteLoginToken::fetch(QLatin1String(kUser), profile);
    EXPECT_TRUE(RemoteLoginToken::tokenOf(refused).isEmpty());
    EXPECT_EQ(journalCount(kTokenScript), 2);
}

} // namespace

namespace {

// The contents the console's polling server took on a channel, in the order they landed.
QStringList landedPushes(const ConsoleStandin &console, const QString &channel)
{
    QStringList contents;
    for (const QVariantMap &entry : console.journal(QStringLiteral("polling.jsonl")))
        if (entry.value(QStringLiteral("path")).toString() == QLatin1String("/push") &&
            entry.value(QStringLiteral("cname")).toString() == channel)
            contents.append(entry.value(QStringLiteral("content")).toString());
    return contents;
}

} // namespace

// A polling push whose first try fails is tried again before any later push goes: the console
// keeps the newer value, not the older one that landed last. The retry pause is longer than the
// next push's own trip, so a retry that let the next push pass would land after it.
TEST_F(SettingsStoreTransportTest, APushTriedAgainAfterAFailureStillLandsBeforeTheNextOne)
{
    SettingsStoreTransportTestAccess::setPauses(std::chrono::milliseconds(400),
                                                std::chrono::milliseconds(10));
    service.addFault({{QStringLiteral("op"), QStringLiteral("webapi")},
                      {QStringLiteral("path"), QStringLiteral("/push")},
                      {QStringLiteral("action"), QStringLiteral("drop")},
                      {QStringLiteral("count"), 1}});
    const QString token = urlEncode::encryptServerTime(QDateTime::currentSecsSinceEpoch());
    const QString port = QString::number(service.port());
    const QString channel = QStringLiteral("consoleuserMID1_setting");
    for (const char *content : {"older", "newer", "newest"})
        SettingsStoreTransport::writeToServer(QStringLiteral("127.0.0.1"), port, channel, QLatin1String(content), token, 0);

    ASSERT_TRUE(ConsoleStandin::waitFor([&] { return landedPushes(*console, channel).size() == 3; }))
        << landedPushes(*console, channel).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(landedPushes(*console, channel), (QStringList{QStringLiteral("older"), QStringLiteral("newer"), QStringLiteral("newest")}));
    EXPECT_EQ(journalCount(QStringLiteral("/push")), 4) << "the first push failed once and was tried again";

    // Without a token nothing goes, and nothing waits in the queue for it.
    SettingsStoreTransport::writeToServer(QStringLiteral("127.0.0.1"), port, channel, QStringLiteral("late"), QString(), 0);
    SettingsStoreTransport::inOrder().sync([] {});
    EXPECT_EQ(journalCount(QStringLiteral("/push")), 4);
}
