#include "common/utility/ChannelParams.h"

#include <gtest/gtest.h>

TEST(ChannelParams, EachInitialiserLeavesItsOwnFieldsNullAndFieldsAreCopies)
{
    const ChannelParams browser(QStringLiteral("carol"), QStringLiteral("alice"), QStringLiteral("127.0.0.1"),
                                QStringLiteral("443"), QStringLiteral("m1"), QStringLiteral("Mac"),
                                QStringLiteral("b7"), QStringLiteral("console.test"));
    EXPECT_TRUE(browser.password().isNull());
    EXPECT_TRUE(browser.parentName().isNull());
    EXPECT_EQ(browser.browserID(), QStringLiteral("b7"));

    const ChannelParams socket = ChannelParams::forSessionSocket(
        QStringLiteral("carol"), QStringLiteral("pw"), QStringLiteral("alice"), QStringLiteral("127.0.0.1"),
        QStringLiteral("443"), QStringLiteral("m1"), QStringLiteral("Mac"), QStringLiteral("parent"),
        QString());
    EXPECT_TRUE(socket.browserID().isNull());
    EXPECT_TRUE(socket.serverDomainName().isNull());
    EXPECT_EQ(socket.parentName(), QStringLiteral("parent"));

    QString name = QStringLiteral("dave");
    ChannelParams params;
    params.setUserName(name);
    name.append(QStringLiteral("-changed"));
    EXPECT_EQ(params.userName(), QStringLiteral("dave"));

    const ConnectionParams connection;
    EXPECT_TRUE(connection.IP.isNull());
    EXPECT_FALSE(connection.TLS);
}
