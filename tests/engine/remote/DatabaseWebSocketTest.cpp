#include "tests/engine/remote/ConsoleFixture.h"
#include "engine/remote/DBReadWriteWebSocketConnection.h"
#include "engine/remote/RemoteConnectionFormat.h"
#include "common/utility/urlEncode.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QVariantMap identity()
{
    return {{QStringLiteral("cname"), QStringLiteral("consoleuser")},
            {QStringLiteral("aname"), QStringLiteral("consoleuser")},
            {QStringLiteral("pname"), QStringLiteral("prof")},
            {QStringLiteral("mid"), QStringLiteral("MID9")}};
}

QVariantMap decoded(const std::optional<QString> &reply)
{
    if (!reply)
        return {};
    return QJsonDocument::fromJson(urlEncode::base64DecodeString(*reply).value_or(QByteArray())).object().toVariantMap();
}

TEST(DatabaseRequestTest, RequestsCarryTheirKindsFields)
{
    DBReadWriteWebSocketConnection insert;
    insert.setOperationType(DBReadWriteWebSocketConnection::Insert);
    insert.setDbTableName(QStringLiteral("settings"));
    QVariantMap content = identity();
    content.insert(QStringLiteral("content"), QVariantMap{{QStringLiteral("chk_cdp"), QStringLiteral("1")}});
    insert.setContent(content);
    const QVariantMap inserted = insert.requestObject();
    EXPECT_EQ(inserted.value(QStringLiteral("channeltype")).toString(), QStringLiteral("insert"));
    EXPECT_EQ(inserted.value(QStringLiteral("content")).toList().size(), 1); // one row made a list
    EXPECT_EQ(inserted.value(QStringLiteral("mid")).toString(), QStringLiteral("MID9"));

    DBReadWriteWebSocketConnection read;
    read.setOperationType(DBReadWriteWebSocketConnection::Read);
    read.setDbTableName(QStringLiteral("settings"));
    QVariantMap query = identity();
    query.insert(QStringLiteral("operation"), QStringLiteral("getsettings"));
    query.insert(QStringLiteral("extra"), QStringLiteral("kept"));
    read.setContent(query);
    const QVariantMap asked = read.requestObject();
    // A read carries the rest of its dictionary as its one row, read mode included.
    EXPECT_EQ(asked.value(QStringLiteral("content")).toList(),
              (QVariantList{QVariantMap{{QStringLiteral("operation"), QStringLiteral("getsettings")},
                                        {QStringLiteral("extra"), QStringLiteral("kept")}}}));
    EXPECT_FALSE(asked.contains(QStringLiteral("extra")));
    EXPECT_EQ(asked.value(QStringLiteral("operation")).toString(), QStringLiteral("getsettings"));
}

class DatabaseWebSocketTest : public ConsoleFixture {
protected:
    QString url() const
    {
        return RemoteConnectionFormat::storeSocketUrl(QStringLiteral("127.0.0.1"), RemoteConnectionFormat::serverPort(),
                                                      QLatin1String(kUser), QString());
    }
    QString token() const { return urlEncode::encryptServerTime(QDateTime::currentSecsSinceEpoch()); }
};

TEST_F(DatabaseWebSocketTest, InsertedRowsAreReadBackAndARefusedTokenGives4009)
{
    DBReadWriteWebSocketConnection insert;
    insert.setOperationType(DBReadWriteWebSocketConnection::Insert);
    insert.setDbTableName(QStringLiteral("settings"));
    QVariantMap content = identity();
    content.insert(QStringLiteral("content"), QVariantList{QVariantMap{{QStringLiteral("chk_cdp"), QStringLiteral("1")}},
                                                           QVariantMap{{QStringLiteral("txt_mpc"), QStringLiteral("Mac")}}});
    insert.setContent(content);
    URLError error;
    const auto inserted = insert.sendSynchronousRequestWithURL(url(), token(), &error);
    ASSERT_TRUE(inserted.has_value()) << error.localizedDescription().toStdString();
    EXPECT_EQ(decoded(inserted).value(QStringLiteral("status")).toString(), QStringLiteral("success"));
    EXPECT_EQ(insert.pingIntervalForDB(), 2); // the server's timeout message came first

    DBReadWriteWebSocketConnection read;
    read.setOperationType(DBReadWriteWebSocketConnection::Read);
    read.setDbTableName(QStringLiteral("settings"));
    QVariantMap query = identity();
    query.insert(QStringLiteral("operation"), QStringLiteral("getsettings"));
    read.setContent(query);
    const QVariantList rows = decoded(read.sendSynchronousRequestWithURL(url(), token())).value(QStringLiteral("content")).toList();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(1).toMap().value(QStringLiteral("txt_mpc")).toString(), QStringLiteral("Mac"));

    ASSERT_EQ(console->run({QStringLiteral("--revoke"), QStringLiteral("--wait"), QStringLiteral("1")}), 0);
    DBReadWriteWebSocketConnection refused;
    refused.setOperationType(DBReadWriteWebSocketConnection::Read);
    refused.setDbTableName(QStringLiteral("settings"));
    refused.setContent(query);
    URLError refusal;
    EXPECT_FALSE(refused.sendSynchronousRequestWithURL(url(), urlEncode::encryptServerTime(1600000000), &refusal));
    EXPECT_EQ(refusal.code(), 4009);
}

TEST_F(DatabaseWebSocketTest, AnAdoptRequestCarriesTheIdentificationHeadersOnly)
{
    DBReadWriteWebSocketConnection adopt;
    adopt.setOperationType(DBReadWriteWebSocketConnection::Adopt);
    adopt.setContent({{QStringLiteral("device_id"), QStringLiteral("DEV1")}});
    const auto reply = adopt.sendSynchronousRequestWithURL(
        url(), token(),
        {{QStringLiteral("cname"), QStringLiteral("consoleuser")},
         {QStringLiteral("pname"), QStringLiteral("prof")},
         {QStringLiteral("aname"), QStringLiteral("consoleuser")},
         {QStringLiteral("deviceID"), QStringLiteral("DEV1")}});
    ASSERT_TRUE(reply.has_value());
    const QList<QVariantMap> requests = console->journal(QStringLiteral("store-requests.jsonl"));
    ASSERT_EQ(requests.size(), 1);
    const QVariantMap request = requests.first().value(QStringLiteral("request")).toMap();
    EXPECT_EQ(request.value(QStringLiteral("channeltype")).toString(), QStringLiteral("adopt"));
    EXPECT_EQ(request.value(QStringLiteral("content")).toList().size(), 1);
}

} // namespace
