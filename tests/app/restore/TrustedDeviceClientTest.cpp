#include "common/platform/BuiltInSecrets.h"
#include "app/restore/TrustedDeviceClient.h"
#include "common/utility/ZPUtilityBase.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using Check = TrustedDeviceClient::Check;
using Verify = TrustedDeviceClient::Verify;

const QString kKey = QStringLiteral("0123456789abcdef");

QByteArray decrypt(const QString &field, const QByteArray &random, const QString &key)
{
    QByteArray text = field.toLatin1();
    text.replace("\r\n", "");
    const QString iv = QString::fromLatin1(random.toBase64()).left(16);
    return ZPUtilityBase::AES128Operation(1, QByteArray::fromBase64(text), key, iv).value_or("<failed>");
}

TEST(TrustedDeviceClientTest, ProtectedFieldIsRandomBlockThenValueInCrLfLines)
{
    const QByteArray random = QByteArray::fromHex("00112233445566778899aabbccddeeff");
    const struct { QString value; int lines; } cases[] = {
        {"", 1},                          // one block of R and one of padding: 44 characters
        {QString(15, 'a'), 1},            // 32 bytes of cipher text
        {QString(31, 'a'), 1},            // 48 bytes: 64 characters, still one line
        {QString(32, 'a'), 2},            // 64 bytes: 88 characters, a line break
        {QString::fromUtf8("pässwörd-ünïcode-✓-long-enough-to-wrap"), 2},
        {QString(200, 'x'), 5},
    };
    for (const auto &c : cases) {
        const QString field = TrustedDeviceClient::protect(random, c.value, kKey);
        const QStringList lines = field.split("\r\n");
        EXPECT_EQ(lines.size(), c.lines) << qPrintable(c.value);
        for (qsizetype i = 0; i + 1 < lines.size(); ++i)
            EXPECT_EQ(lines[i].size(), 64);
        EXPECT_FALSE(field.endsWith("\n"));
        EXPECT_FALSE(field.contains(QRegularExpression("[^\\r]\\n")));
        EXPECT_EQ(decrypt(field, random, kKey), random + c.value.toUtf8()) << qPrintable(c.value);
    }
}

TEST(TrustedDeviceClientTest, BodyProtectsBothFieldsWithOneRandomAndKeepsExtrasPlain)
{
    TrustedDeviceClient client("bob@example.com", "a password of thirty-two bytes!!");
    const QByteArray random = ZPUtilityBase::randomDataOfLength(16);
    const QJsonObject body =
        QJsonDocument::fromJson(client.requestBody(random, {{"resend", "false"}, {"otp", "012345"}})).object();
    const QString key = BuiltInSecrets::accountServerJsonKey();
    ASSERT_EQ(key.toUtf8().size(), 16);
    EXPECT_EQ(decrypt(body["username"].toString(), random, key), random + "bob@example.com");
    EXPECT_EQ(decrypt(body["password"].toString(), random, key), random + "a password of thirty-two bytes!!");
    EXPECT_TRUE(body["password"].toString().contains("\r\n"));
    EXPECT_EQ(body["resend"], QJsonValue("false")); // text, not a JSON boolean
    EXPECT_EQ(body["otp"], QJsonValue("012345"));
    EXPECT_FALSE(body.contains("iv"));
}

TEST(TrustedDeviceClientTest, ReplyTables)
{
    const struct { const char *reply; Check check; } checks[] = {
        {R"({"message":"SUCCESS","desc":{"is_trusted":true}})", Check::Trusted},
        {R"({"message":"ERROR","desc":{"is_trusted":false}})", Check::NotTrusted},
        {R"({"message":"SUCCESS","desc":{"is_trusted":false}})", Check::Failure},
        {R"({"message":"ERROR","desc":{"is_trusted":true}})", Check::Failure},
        {R"({"message":"SUCCESS","desc":"trusted"})", Check::Failure},
        {R"({"message":"SUCCESS","desc":{}})", Check::Failure},
        {R"({"message":"SUCCESS","desc":{"is_trusted":"true"}})", Check::Failure},
        {R"({"message":"OK","desc":{"is_trusted":true}})", Check::Failure},
        {"[1,2]", Check::Failure},
        {"<html>", Check::Failure},
        {"", Check::Failure},
    };
    for (const auto &c : checks)
        EXPECT_EQ(TrustedDeviceClient::checkOutcome(c.reply), c.check) << c.reply;

    const auto sent = TrustedDeviceClient::sendOutcome(R"({"message":"SUCCESS","email":"b***@example.com"})");
    EXPECT_TRUE(sent.sent);
    EXPECT_EQ(sent.email, "b***@example.com");
    EXPECT_TRUE(TrustedDeviceClient::sendOutcome(R"({"message":"SUCCESS"})").sent);
    for (const char *reply : {R"({"message":"ERROR","email":"x@y"})", R"({"message":"success"})", "", "null"}) {
        EXPECT_FALSE(TrustedDeviceClient::sendOutcome(reply).sent) << reply;
        EXPECT_TRUE(TrustedDeviceClient::sendOutcome(reply).email.isEmpty()) << reply;
    }

    const struct { const char *reply; Verify verify; } verifies[] = {
        {R"({"message":"SUCCESS"})", Verify::Accepted},
        {R"({"message":"ERROR","desc":"INVALID_OTP"})", Verify::InvalidCode},
        {R"({"message":"ERROR","desc":"EXPIRED"})", Verify::NotValidated},
        {R"({"message":"FAILED","desc":"INVALID_OTP"})", Verify::NotValidated},
        {"not json", Verify::NotValidated},
    };
    for (const auto &c : verifies)
        EXPECT_EQ(TrustedDeviceClient::verifyOutcome(c.reply), c.verify) << c.reply;
}

} // namespace
