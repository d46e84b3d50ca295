#include "engine/remote/RemoteConnectionFormat.h"

#include <gtest/gtest.h>

namespace {

QString b64(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QByteArray headerValue(const RemoteConnectionFormat::Headers &headers, const QByteArray &name, bool *present)
{
    *present = false;
    for (const auto &[key, value] : headers) {
        if (key == name) {
            *present = true;
            return value;
        }
    }
    return {};
}

TEST(RemoteConnectionFormatTest, SessionUrlNamesTheParentOnlyWhenItDiffers)
{
    struct Case {
        const char *name;
        QString parent;
        QString accountPart;
    };
    const QString user = QStringLiteral("Alice");
    const QList<Case> cases{
        {"no parent", QString(), b64(QStringLiteral("alice"))},
        {"empty parent", QStringLiteral(""), b64(QStringLiteral("alice"))},
        {"parent equal to the user", QStringLiteral("ALICE"), b64(QStringLiteral("alice"))},
        {"other parent", QStringLiteral("Boss"), b64(QStringLiteral("boss")) + "/" + b64(QStringLiteral("alice"))},
    };
    for (const Case &c : cases) {
        const QString url = RemoteConnectionFormat::sessionSocketUrl(QStringLiteral("127.0.0.1"), QStringLiteral("8444"),
                                                                     user, c.parent, QStringLiteral("MID1"),
                                                                     QStringLiteral("prof"));
        EXPECT_EQ(url, QStringLiteral("wss://127.0.0.1:8444/ws/vornnotify/%1/%2/")
                           .arg(c.accountPart, b64(QStringLiteral("MID1_prof"))))
            << c.name;
    }
}

TEST(RemoteConnectionFormatTest, SlashesOfBase64SegmentsAreEscapedInPathsButNotInHeaders)
{
    // "??>" encodes to "Pz8+" and "???" to "Pz8/": a user name whose base64 holds a "/".
    const QString user = QStringLiteral("???");
    ASSERT_TRUE(b64(user).contains(QLatin1Char('/')));
    const QString url = RemoteConnectionFormat::sessionSocketUrl(QStringLiteral("h"), QStringLiteral("1"), user,
                                                                 QString(), QStringLiteral("m"), QStringLiteral("p"));
    EXPECT_TRUE(url.contains(QStringLiteral("Pz8") + RemoteConnectionFormat::pathEscape())) << url.toStdString();
    EXPECT_EQ(url.count(QLatin1Char('/')), 7) << url.toStdString();

    bool present = false;
    const auto headers = RemoteConnectionFormat::sessionHeaders(user, QString(), QStringLiteral("p"),
                                                                QStringLiteral("m"), QString());
    EXPECT_EQ(headerValue(headers, "cnameb64", &present), QByteArray("Pz8/"));
    EXPECT_TRUE(present);
    EXPECT_EQ(headerValue(headers, "anameb64", &present),
              (QStringLiteral("Pz8") + RemoteConnectionFormat::pathEscape()).toUtf8());
}

TEST(RemoteConnectionFormatTest, StoreUrlUsesTheParentAccountWhenNamed)
{
    EXPECT_EQ(RemoteConnectionFormat::storeSocketUrl(QStringLiteral("h"), QStringLiteral("443"), QStringLiteral("Kid"),
                                                     QStringLiteral("Boss")),
              QStringLiteral("wss://h:443/ws/vornnotifydb/%1/").arg(b64(QStringLiteral("boss"))));
    EXPECT_EQ(RemoteConnectionFormat::storeSocketUrl(QStringLiteral("h"), QStringLiteral("443"), QStringLiteral("Kid"),
                                                     QString(), true),
              QStringLiteral("wss://h:443/ws/vornnotifydb/%1/prop/").arg(b64(QStringLiteral("kid"))));
}

TEST(RemoteConnectionFormatTest, SessionHeadersFollowTheParentAndTheToken)
{
    struct Case {
        const char *name;
        QString parent;
        QString token;
        QByteArray aname;
        bool cnameb64;
        bool st;
    };
    const QList<Case> cases{
        {"missing parent, with token", QString(), QStringLiteral("tok"), "kid", true, true},
        {"empty parent, no token", QStringLiteral(""), QString(), "kid", false, false},
        {"parent equal to the user", QStringLiteral("Kid"), QStringLiteral("tok"), "kid", false, true},
        {"other parent", QStringLiteral("Boss"), QStringLiteral("tok"), "boss", true, true},
    };
    for (const Case &c : cases) {
        const auto headers = RemoteConnectionFormat::sessionHeaders(QStringLiteral("Kid"), c.parent,
                                                                    QStringLiteral("prof"), QStringLiteral("M1"), c.token);
        bool present = false;
        EXPECT_EQ(headerValue(headers, "client", &present), RemoteConnectionFormat::clientIdentifier().toUtf8()) << c.name;
        EXPECT_EQ(headerValue(headers, "cname", &present), QByteArray("kid")) << c.name;
        EXPECT_EQ(headerValue(headers, "aname", &present), c.aname) << c.name;
        EXPECT_EQ(headerValue(headers, "mid", &present), QByteArray("M1")) << c.name;
        headerValue(headers, "cnameb64", &present);
        EXPECT_EQ(present, c.cnameb64) << c.name;
        headerValue(headers, "st", &present);
        EXPECT_EQ(present, c.st) << c.name;
    }
}

TEST(RemoteConnectionFormatTest, PingIntervalIsTwoSecondsUnderTheTimeoutAndAtLeastThree)
{
    // The server's figure becomes a timer's milliseconds: nothing past a day, nothing not a number.
    const QList<QPair<double, double>> cases{{30, 28},   {5, 3},         {2, 3}, {1, 3}, {0, 3}, {4, 2},
                                             {1e300, 86400}, {qInf(), 3}, {qQNaN(), 3}};
    for (const auto &[timeout, interval] : cases)
        EXPECT_EQ(RemoteConnectionFormat::pingIntervalForTimeout(timeout), interval) << timeout;
}

} // namespace
