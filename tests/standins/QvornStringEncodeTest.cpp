#include "standins/qvornutil/QvornStringEncode.h"
#include "standins/qvornutil/QvornSecret.h"

#include "common/platform/BuiltInSecrets.h"
#include "common/utility/urlEncode.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString clientForm(const QString &text)
{
    return BuiltInSecrets::transferEngineStringPrefix() + urlEncode::encodePerRequirementForCLUEncoding(text);
}

} // namespace

// The engine decodes exactly what the client's encoder makes, and refuses anything else.
TEST(QvornStringEncode, DecodesTheClientsFormAndRefusesOthers)
{
    EXPECT_EQ(QvornStringEncode::prefix(), BuiltInSecrets::transferEngineStringPrefix());
    for (const QString &plain :
         {QStringLiteral("p"), QStringLiteral("four"), QStringLiteral("pässwörd with spaces"),
          QStringLiteral("line\nbreak"), QString(300, QLatin1Char('k'))}) {
        QString decoded;
        QString error;
        EXPECT_TRUE(QvornStringEncode::decode(clientForm(plain), &decoded, &error)) << error.toStdString();
        EXPECT_EQ(decoded, plain);
    }
    const QString good = clientForm(QStringLiteral("secret"));
    const QString body = good.mid(10);
    struct Case {
        const char *name;
        QString input;
    };
    for (const Case &c :
         {Case{"no prefix", body}, Case{"another prefix", QStringLiteral("AAAAAAAAAA") + body},
          Case{"prefix alone", good.left(10)}, Case{"not base64", good.left(10) + "!!!"},
          Case{"keyless channel form", good.left(10) + urlEncode::encodePerRequirement("secret")},
          Case{"cut short", good.left(good.size() - 4)}}) {
        SCOPED_TRACE(c.name);
        QString decoded;
        QString error;
        EXPECT_FALSE(QvornStringEncode::decode(c.input, &decoded, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(QvornStringEncode, WritesTheSecretFileFormOwnerOnly)
{
    QTemporaryDir dir;
    const QString out = dir.filePath("answer");
    ASSERT_EQ(QvornStringEncode::run(clientForm(QStringLiteral("s3cr=t")), out), 0);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString answer = QString::fromUtf8(file.readAll());
    EXPECT_EQ(answer, QvornSecret::encode(QStringLiteral("s3cr=t")));
    EXPECT_EQ(QvornSecret::decode(answer), QStringLiteral("s3cr=t"));
    EXPECT_EQ(file.permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());

    EXPECT_EQ(QvornStringEncode::run(QStringLiteral("nothing of the form"), dir.filePath("refused")), 1);
    EXPECT_FALSE(QFile::exists(dir.filePath("refused")));
}
